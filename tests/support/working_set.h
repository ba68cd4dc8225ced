#pragma once

// The memory of this process that the system holds in RAM for it.

namespace qmx::test {

// The process's working set on Windows, in bytes; 0 elsewhere. (Under Wine
// /proc/self/status describes the Unix process, Wine's own memory included.)
long long WindowsWorkingSetBytes();

}  // namespace qmx::test
