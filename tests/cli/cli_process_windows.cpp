// Runs `qmx42r` on Windows: CreateProcess on pipes, a UTF-16 command line
// and environment, Ctrl-C as the console's Ctrl+Break to the child's own
// process group, a kill as TerminateProcess.
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/wide_text.h"
#include "tests/cli/cli_process.h"
#include "tests/cli/cli_process_detail.h"
#include "tests/support/windows_child.h"

namespace qmx::test {

namespace {

using Clock = std::chrono::steady_clock;

// The exit code a killed child is given; a program of ours never uses it.
constexpr UINT kKilledExitCode = 0xC000013Au;

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The C runtime writes a console program's text with "\r\n" line ends, as
// Windows programs do; the tests compare text with "\n". A lone "\r" (the
// progress line going back to its start) stays.
std::string WithNewlineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  EXPECT_TRUE(Utf8ToWide(text, wide)) << "not UTF-8: " << text;
  return wide;
}

// Reads a pipe to its end on a thread of its own (anonymous pipes cannot be
// polled), keeping what arrived for the test's thread.
class PipeReader {
 public:
  explicit PipeReader(HANDLE pipe) : pipe_(pipe), thread_([this] { Read(); }) {}
  ~PipeReader() {
    Finish();
    ::CloseHandle(pipe_);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return WithNewlineEnds(text_);
  }

  // Everything, once the pipe has ended (its last writer has gone).
  std::string Finish() {
    if (thread_.joinable()) thread_.join();
    return WithNewlineEnds(text_);
  }

 private:
  void Read() {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe_, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(buffer, n);
    }
  }

  HANDLE pipe_;
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

// A pipe whose writing end the child inherits; the reading end stays here.
bool ChildPipe(HANDLE& read, HANDLE& write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

CliResult RunCli(const CliRun& run, const InterruptWhen& interruptWhen) {
  CliResult result;
  const std::string logPath = detail::NewLogPath();

  std::wstring environment;
  for (const std::string& entry : detail::ChildEnvironment(run, logPath)) {
    environment += Wide(entry);
    environment.push_back(L'\0');
  }
  environment.push_back(L'\0');
  const std::wstring program = Wide(detail::ProgramOf(run));
  std::wstring commandLine = Quoted(program);
  for (const std::string& arg : run.args) commandLine += L" " + Quoted(Wide(arg));

  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errRead = nullptr;
  HANDLE errWrite = nullptr;
  if (!ChildPipe(outRead, outWrite) || !ChildPipe(errRead, errWrite)) {
    ADD_FAILURE() << "no pipe: error " << ::GetLastError();
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::wstring input = run.stdinPath.empty() ? std::wstring(L"NUL") : Wide(run.stdinPath);
  HANDLE in = ::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);

  PROCESS_INFORMATION process{};
  const Clock::time_point start = Clock::now();
  // A process group of its own, so that Ctrl+Break reaches the child alone.
  const DWORD startError =
      StartChildProcess(program, commandLine, environment, CREATE_NEW_PROCESS_GROUP, {in, outWrite, errWrite}, process);
  // Only the child holds the writing ends now, so the pipes end with it.
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (startError != 0) {
    // A child that died in its start-up may have said why on its error
    // output; nothing else holds that pipe now.
    std::string said;
    char buffer[4096];
    DWORD n = 0;
    while (::PeekNamedPipe(errRead, nullptr, 0, nullptr, &n, nullptr) && n > 0 &&
           ::ReadFile(errRead, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      said.append(buffer, n);
    }
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    ADD_FAILURE() << "could not start " << detail::ProgramOf(run) << ": error " << startError
                  << (said.empty() ? "" : ", having written:\n") << said;
    return result;
  }
  ::CloseHandle(process.hThread);

  bool killed = false;
  {
    PipeReader out(outRead);
    PipeReader err(errRead);
    bool interrupted = false;
    std::size_t seen = 0;
    const auto deadline = start + detail::kChildTimeout;
    while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "qmx42r did not finish in time";
        ::TerminateProcess(process.hProcess, kKilledExitCode);
        break;
      }
      if (interrupted || !interruptWhen) continue;
      const std::string soFar = out.Text();
      if (soFar.size() == seen) continue;
      seen = soFar.size();
      if (const int signal = interruptWhen(soFar); signal != 0) {
        interrupted = true;
        if (signal == kKill) {
          killed = ::TerminateProcess(process.hProcess, kKilledExitCode) != 0;
        } else if (signal == kCtrlC) {
          EXPECT_TRUE(::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId))
              << "Ctrl+Break not sent: error " << ::GetLastError();
        } else {
          ADD_FAILURE() << "no such interruption on Windows: " << signal;
        }
      }
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    result.out = out.Finish();
    result.err = err.Finish();
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  if (killed && code == kKilledExitCode) {
    result.signal = kKill;
  } else {
    result.exitCode = static_cast<int>(code);
  }
  result.log = detail::ReadLog(logPath);
  return result;
}

}  // namespace qmx::test
