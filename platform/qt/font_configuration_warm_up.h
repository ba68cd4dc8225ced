#pragma once

#include <thread>

namespace qmx {

// Reads the system's font configuration on a second thread.
//
// Where Qt finds its fonts through fontconfig, the first text a program
// measures makes fontconfig parse every configuration file and font cache:
// most of the start-up work the window adds to that of an empty Qt window,
// all of it on the main thread while nothing else can go on. It needs
// nothing from Qt, so the tool starts it here before connecting to the window
// system, and Qt later finds the configuration loaded. Where fontconfig is
// not used (Windows), this does nothing.
class FontConfigurationWarmUp {
 public:
  FontConfigurationWarmUp();
  ~FontConfigurationWarmUp();
  FontConfigurationWarmUp(const FontConfigurationWarmUp&) = delete;
  FontConfigurationWarmUp& operator=(const FontConfigurationWarmUp&) = delete;

  // Returns once the configuration is loaded. Waiting costs no more than
  // loading it on this thread would; loading it twice at once would.
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace qmx
