#include "process_identity.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qmx::sim {

#if defined(_WIN32)

namespace {

std::uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A boot is known by its start on the wall clock in seconds, worked out as now
// minus the time since boot; the two readings drift apart by a little, and
// setting the clock moves it, so boots are compared with some slack.
constexpr std::int64_t kBootSlackSeconds = 120;

std::int64_t BootSecondsOf(const BootId& id) {
  std::int64_t seconds = 0;
  std::memcpy(&seconds, id.data(), sizeof seconds);
  return seconds;
}

}  // namespace

ProcessIdentity CurrentProcess() {
  ProcessIdentity self;
  self.pid = static_cast<std::int64_t>(GetCurrentProcessId());
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) self.start = FileTimeValue(created);
  return self;
}

bool ProcessRunning(const ProcessIdentity& process) {
  if (process.pid <= 0 || process.pid > 0xFFFFFFFFll) return false;
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.pid));
  if (handle == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  bool running = true;
  DWORD exitCode = 0;
  if (GetExitCodeProcess(handle, &exitCode) && exitCode != STILL_ACTIVE) running = false;
  FILETIME created, exited, kernel, user;
  if (running && process.start != 0 && GetProcessTimes(handle, &created, &exited, &kernel, &user) &&
      FileTimeValue(created) != process.start) {
    running = false;
  }
  CloseHandle(handle);
  return running;
}

BootId CurrentBootId() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::int64_t nowSeconds = static_cast<std::int64_t>(FileTimeValue(now) / 10'000'000u);
  const std::int64_t bootSeconds = nowSeconds - MonotonicNanoseconds() / 1'000'000'000;
  BootId id{};
  std::memcpy(id.data(), &bootSeconds, sizeof bootSeconds);
  return id;
}

bool SameBoot(const BootId& a, const BootId& b) {
  const std::int64_t difference = BootSecondsOf(a) - BootSecondsOf(b);
  return difference >= -kBootSlackSeconds && difference <= kBootSlackSeconds;
}

std::int64_t MonotonicNanoseconds() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const std::int64_t perSecond = frequency.QuadPart;
  const std::int64_t ticks = counter.QuadPart;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return ticks / perSecond * 1'000'000'000 + ticks % perSecond * 1'000'000'000 / perSecond;
}

#else

namespace {

// Reads a small file of /proc whole; false when it cannot be opened (errno
// says why).
bool ReadSmallFile(const char* path, std::string& text) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  text.clear();
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

// The state letter and the start time of /proc/<pid>/stat. The command name
// in parentheses may hold blanks and parentheses itself, so the fields are
// counted from the last ')'.
bool ParseStat(std::string_view text, char& state, std::uint64_t& start) {
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string_view rest = text.substr(close + 1);
  // Fields after the name: state is the 1st, starttime the 20th.
  for (int field = 1; field <= 20; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (value.empty()) return false;
    if (field == 1) state = value.front();
    if (field == 20) {
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
      return ec == std::errc{} && ptr == value.data() + value.size();
    }
    rest.remove_prefix(end);
  }
  return false;
}

}  // namespace

ProcessIdentity CurrentProcess() {
  ProcessIdentity self;
  self.pid = getpid();
  std::string text;
  char state = 0;
  std::uint64_t start = 0;
  if (ReadSmallFile("/proc/self/stat", text) && ParseStat(text, state, start)) self.start = start;
  return self;
}

bool ProcessRunning(const ProcessIdentity& process) {
  if (process.pid <= 0 || process.pid > 0x7FFFFFFF) return false;
  const pid_t pid = static_cast<pid_t>(process.pid);
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::string text;
  if (!ReadSmallFile(path.c_str(), text)) return errno != ENOENT;
  char state = 0;
  std::uint64_t start = 0;
  if (!ParseStat(text, state, start)) return true;
  // A process that has exited but is not reaped yet (Z) never closes anything.
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  return process.start == 0 || start == process.start;
}

BootId CurrentBootId() {
  BootId id{};
  std::string text;
  if (!ReadSmallFile("/proc/sys/kernel/random/boot_id", text)) return id;
  // 36 characters: 32 hex digits and four dashes.
  std::size_t digit = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (value < 0 || digit >= 32) continue;
    id[digit / 2] = static_cast<std::uint8_t>(id[digit / 2] | (digit % 2 == 0 ? value << 4 : value));
    ++digit;
  }
  return digit == 32 ? id : BootId{};
}

bool SameBoot(const BootId& a, const BootId& b) { return a == b; }

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

#endif

}  // namespace qmx::sim
