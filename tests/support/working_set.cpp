/*
 * Asks Windows for the bytes of this process resident in RAM; a failed query gives 0, like any
 * other platform.
 */
#include "tests/support/working_set.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

namespace qmx::test {

long long WindowsWorkingSetBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
    return static_cast<long long>(counters.WorkingSetSize);
  }
#endif
  return 0;
}

}  // namespace qmx::test
