/*
 * Prepares what a child run needs before it starts and collects the call log afterwards.
 * ChildEnvironment copies the test process's variables into a map, edits that map through Erase,
 * Set and Get, and flattens it into NAME=VALUE strings. The order of the edits matters: the run's
 * own variables are applied last, so they win over the log path and the library path. Logs and
 * test files share one temporary folder per process, and each platform branch supplies the same
 * helper names, so the code after them needs few branches of its own.
 */
#include "tests/cli/cli_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/cli/cli_process_detail.h"
#include "tests/support/loaded_library.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <unistd.h>

extern char** environ;
#endif

namespace qmx::test {

namespace {

// The test process's own folder, removed when the process ends.
std::string CliTempFolder() {
  // Built once, on the first call, even when several threads arrive together; later calls reuse
  // the folder.
  static const TempFolder folder("qmx42r-cli-test");
  EXPECT_FALSE(folder.Path().empty()) << "no temporary folder";
  return folder.Path().string();
}

#ifdef _WIN32

// Variable names are not case-sensitive on Windows (PATH may be "Path").
bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal would otherwise read past a shorter b. The
  // casts matter because toupper is undefined for the negative values that a signed char gives
  // bytes above 0x7F.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}
constexpr const char* kLibraryPathVariable = "PATH";
constexpr char kPathSeparator = ';';

std::map<std::string, std::string> OwnEnvironment() {
  std::map<std::string, std::string> env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return env;
  // The block is a run of null-terminated strings closed by an empty one, so the step is the
  // entry's length plus its terminator.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::string text;
    if (!WideToUtf8(entry, text)) continue;
    // Names may start with '=' (the drives' current folders).
    const auto eq = text.find('=', 1);
    if (eq == std::string::npos) continue;
    // "=C:=C:\dir" is split at index 3, into the name "=C:" and the value "C:\dir".
    env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

// Another folder's entries on a search path: the same folder may be written
// with either slash and in any case.
bool SameFolder(std::string a, std::string b) {
  std::replace(a.begin(), a.end(), '/', '\\');
  std::replace(b.begin(), b.end(), '/', '\\');
  while (!a.empty() && a.back() == '\\') a.pop_back();
  while (!b.empty() && b.back() == '\\') b.pop_back();
  return SameName(a, b);
}

#else

bool SameName(const std::string& a, const std::string& b) { return a == b; }
constexpr const char* kLibraryPathVariable = "LD_LIBRARY_PATH";
constexpr char kPathSeparator = ':';

std::map<std::string, std::string> OwnEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c".
    const auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

bool SameFolder(const std::string& a, const std::string& b) { return a == b; }

#endif

// Compares each key through SameName instead of erasing by key, since on Windows the map may hold
// the name in another case.
void Erase(std::map<std::string, std::string>& env, const std::string& name) {
  for (auto it = env.begin(); it != env.end();) {
    it = SameName(it->first, name) ? env.erase(it) : std::next(it);
  }
}

void Set(std::map<std::string, std::string>& env, const std::string& name, const std::string& value) {
  // Without this, setting PATH beside an inherited "Path" would leave the child two entries for
  // one variable.
  Erase(env, name);
  env[name] = value;
}

std::string Get(const std::map<std::string, std::string>& env, const std::string& name) {
  for (const auto& [key, value] : env) {
    if (SameName(key, name)) return value;
  }
  return std::string();
}

unsigned long ProcessId() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

}  // namespace

namespace detail {

std::string NewLogPath() {
  // Commands may be run from several threads at once.
  static std::atomic<int> counter{0};
  // The atomic increment and its result are one step, so two threads cannot get the same number.
  return CliTempFolder() + "/calls-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter) + ".log";
}

std::vector<std::string> ReadLog(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // A log that was never created, or is empty, inserts nothing, and the result is an empty list.
  text << in.rdbuf();
  // Closed before the removal because Windows does not normally delete a file that is still open.
  in.close();
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return SplitLines(text.str());
}

std::vector<std::string> ChildEnvironment(const CliRun& run, const std::string& logPath) {
  std::map<std::string, std::string> env = OwnEnvironment();
  for (auto it = env.begin(); it != env.end();) {
    it = it->first.rfind("QMX42R_SIM_", 0) == 0 ? env.erase(it) : std::next(it);
  }
  for (const auto& [name, value] : run.sim) Set(env, name, value);
  // Set after the run's sim settings, so that a log path given there is replaced by the one
  // ReadLog opens.
  Set(env, "QMX42R_SIM_LOG", logPath);
  // The library folder comes first, and the simulated units' own folder is
  // nowhere else on the path: a run with a folder of its own finds only what
  // that folder holds.
  const std::string libraries = run.libraryDir.empty() ? std::string(QMX42R_TEST_SIM_DIR) : run.libraryDir;
  std::string path = libraries;
  std::istringstream old(Get(env, kLibraryPathVariable));
  std::string entry;
  while (std::getline(old, entry, kPathSeparator)) {
    // Empty entries are dropped because the Linux loader takes them as the current folder. With
    // "/x" first and an old path of "/sim::/usr/lib", where /sim is the simulated units' folder,
    // the result is "/x:/usr/lib".
    if (!entry.empty() && !SameFolder(entry, QMX42R_TEST_SIM_DIR)) path += kPathSeparator + entry;
  }
  Set(env, kLibraryPathVariable, path);
  // A library path variable given here replaces the whole path built above, with nothing merged.
  for (const auto& [name, value] : run.env) {
    if (value.empty()) {
      Erase(env, name);
    } else {
      Set(env, name, value);
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : env) list.push_back(name + "=" + value);
  return list;
}

std::string ProgramOf(const CliRun& run) { return run.program.empty() ? std::string(QMX42R_TEST_CLI) : run.program; }

}  // namespace detail

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  // A final line end adds no extra line, but blank lines inside are kept: "a\r\n\nb\n" gives "a",
  // "" and "b".
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string TemporaryFile(const std::string& name, const std::string& content) {
  const std::string path = CliTempFolder() + "/" + name;
  // The temporary stream is flushed and closed at the end of this statement, so a child can read
  // the file at once. Binary mode keeps "\n" as written on Windows, and an earlier file of the
  // same name is overwritten.
  std::ofstream(FromUtf8(path), std::ios::binary) << content;
  return path;
}

}  // namespace qmx::test
