#pragma once

#include <array>
#include <cstdint>

namespace qmx::sim {

// A running process, told apart from a later one that is given the same id:
// on Linux its start time in clock ticks after boot (from /proc/<pid>/stat),
// on Windows its creation time. `start` is 0 where the system does not say.
struct ProcessIdentity {
  std::int64_t pid = 0;
  std::uint64_t start = 0;
};

ProcessIdentity CurrentProcess();

// False when the process is known to have ended: no process has its id any
// more, the one that has it started at another time, or it has exited and
// only waits to be reaped. True when it runs or when the system will not
// tell (another user's process that cannot be looked at).
bool ProcessRunning(const ProcessIdentity& process);

// What tells one boot of the machine from the next, so that monotonic times
// kept from an earlier boot are not mistaken for this one's.
using BootId = std::array<std::uint8_t, 16>;
BootId CurrentBootId();
bool SameBoot(const BootId& a, const BootId& b);

// The system-wide monotonic clock in nanoseconds: the same reading in every
// process of one boot.
std::int64_t MonotonicNanoseconds();

}  // namespace qmx::sim
