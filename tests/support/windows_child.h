#pragma once

// Starting a program as a test's child process on Windows.

#include <windows.h>

#include <string>

namespace qmx::test {

// The child's standard input, output and error: inheritable handles.
struct ChildStdHandles {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

// CreateProcessW of `program` with `commandLine` (the program's own name
// first, quoted as its C runtime reads it back), `environment` a UTF-16
// block ending in two NULs, and `flags` added to CREATE_UNICODE_ENVIRONMENT.
// Returns 0 with `started` filled in, or the system's error code.
DWORD StartChildProcess(const std::wstring& program, const std::wstring& commandLine, const std::wstring& environment,
                        DWORD flags, const ChildStdHandles& handles, PROCESS_INFORMATION& started);

}  // namespace qmx::test
