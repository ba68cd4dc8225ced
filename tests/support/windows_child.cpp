#include "tests/support/windows_child.h"

#include <cstdio>

namespace qmx::test {

namespace {

// Under Wine a new process now and then dies inside Wine's own start-up,
// before its first instruction of Windows code: CreateProcess waits for that
// start-up there and reports it as ERROR_INTERNAL_ERROR. Windows reports a
// program that cannot start with other codes, so that one alone is tried
// again, a few times.
constexpr int kStartAttempts = 3;

}  // namespace

DWORD StartChildProcess(const std::wstring& program, const std::wstring& commandLine, const std::wstring& environment,
                        DWORD flags, const ChildStdHandles& handles, PROCESS_INFORMATION& started) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.in;
  startup.hStdOutput = handles.out;
  startup.hStdError = handles.err;
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into both buffers: each try has its own.
    std::wstring line = commandLine;
    std::wstring block = environment;
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                         block.data(), nullptr, &startup, &started)) {
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) return error;
    std::fprintf(stderr, "%ls died in its start-up (error %lu, try %d of %d); starting it again\n", program.c_str(),
                 static_cast<unsigned long>(error), attempt, kStartAttempts);
  }
}

}  // namespace qmx::test
