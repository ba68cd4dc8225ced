#include "platform/qt/font_configuration_warm_up.h"

#if defined(QMX42R_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace qmx {

FontConfigurationWarmUp::FontConfigurationWarmUp() {
#if defined(QMX42R_HAVE_FONTCONFIG)
  // FcInit() loads the default configuration once per process; a later call
  // (Qt's, when it fills its font database) finds it and returns at once.
  // Its loading is safe against a concurrent call on another thread.
  thread_ = std::thread([] { FcInit(); });
#endif
}

FontConfigurationWarmUp::~FontConfigurationWarmUp() { Wait(); }

void FontConfigurationWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace qmx
