// Calls PlotStepFile from a process that has no Qt application object, as
// the command line does, and prints what it returned and how the C library
// formats a number afterwards.
//   qmx42r_test_plot_headless STEPFILE OUT.png MODE STEPTIME [core]
// With "core", a bare core application object exists during the call.
#include <QCoreApplication>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/step_file_plot.h"

namespace {

int Number(const char* text) {
  int value = 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s STEPFILE OUT.png MODE STEPTIME [core]\n", argv[0]);
    return 2;
  }
  int coreArgc = 1;
  std::unique_ptr<QCoreApplication> core;
  if (argc > 5 && std::strcmp(argv[5], "core") == 0) core = std::make_unique<QCoreApplication>(coreArgc, argv);

  const qmx::cli::PlotResult r = qmx::cli::PlotStepFile(qmx::cli::PlotRequest{argv[1], argv[2], Number(argv[4]), Number(argv[3])});
  // Deliberately through the C library's locale: it must be the caller's.
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", 2.5);
  const char* locale = std::setlocale(LC_ALL, nullptr);
  std::printf("error=%d steps=%d locale=%s number=%s\nmessage=%s\n", static_cast<int>(r.error),
              static_cast<int>(r.stepCount), locale != nullptr ? locale : "?", number, r.message.c_str());
  return 0;
}
