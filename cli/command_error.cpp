#include "cli/command_error.h"

#include "device/result_text.h"

namespace qmx::cli {

CommandError CommandError::Refused(std::string call, std::int32_t code) {
  return {kExitRefused, ResultText(code), std::move(call), code};
}

}  // namespace qmx::cli
