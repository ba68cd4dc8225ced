// qmx42r: the command line for QMX42R units.
#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  qmx::cli::PrepareConsole();
  try {
    return qmx::cli::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("qmx42r: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qmx42r: %s\n", e.what());
  }
  return qmx::cli::kExitRefused;
}
