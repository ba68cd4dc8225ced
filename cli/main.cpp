// qmx42r: the command line for QMX42R units.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "platform/wide_text.h"
#endif

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/terminal.h"

namespace {

#ifdef _WIN32
// Windows hands main() its arguments in the system's ANSI code page, which
// cannot hold every file name (a Japanese folder on a Western system); the
// tool's texts are UTF-8, so they are taken from the wide command line.
bool Utf8Arguments(std::vector<std::string>& arguments) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    std::string text;
    ok = qmx::WideToUtf8(wide[i], text);
    arguments.push_back(std::move(text));
  }
  ::LocalFree(wide);
  return ok;
}
#endif

int Run(int argc, char** argv) {
#ifdef _WIN32
  std::vector<std::string> arguments;
  if (!Utf8Arguments(arguments)) {
    return qmx::cli::ReportFailure(argc, argv, qmx::cli::CommandError::Usage("the command line is not valid text"));
  }
  std::vector<char*> utf8;
  for (std::string& argument : arguments) utf8.push_back(argument.data());
  utf8.push_back(nullptr);
  (void)argc;
  (void)argv;
  return qmx::cli::RunCommandLine(static_cast<int>(arguments.size()), utf8.data());
#else
  return qmx::cli::RunCommandLine(argc, argv);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  qmx::cli::PrepareConsole();
  std::string what;
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& e) {
    what = std::string("unexpected error: ") + e.what();
  }
  // Reporting may itself run out of memory: then only the exit code says it.
  try {
    return qmx::cli::ReportFailure(argc, argv, {qmx::cli::kExitInternal, what, {}, std::nullopt});
  } catch (...) {
    return qmx::cli::kExitInternal;
  }
}
