#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qmx::sim {

// Shortest text that reads back as exactly the same double ("0.1", "-2.5",
// "1e-05", "nan", "inf"); never through the C locale.
std::string FormatVolts(double volts);

// One line of the call log, built while a call runs:
//   NAME [arg=value ...] -> CODE [out=value ...]
// Arguments in the entry point's order; out-values only after code 0; the
// word "injected" instead of out-values when a fault replaced the call. When
// the log is off nothing is built.
class CallLine {
 public:
  CallLine(bool active, std::string_view name);

  void Arg(std::string_view key, std::int64_t value);
  void ArgVolts(std::string_view key, double volts);
  // The values a call was given: "null" for no pointer, "unread" when the
  // count says there is nothing the call may read.
  void ArgVoltsList(std::string_view key, const double* volts, std::int32_t count, bool readable);
  void Result(std::int32_t code);
  void Injected();
  void Out(std::string_view key, std::int64_t value);

  bool Active() const { return active_; }
  const std::string& Text() const { return text_; }

 private:
  void Key(std::string_view key);

  bool active_;
  std::string text_;
};

// The log itself: kept in memory (up to a bound, so that a long session with
// the log on cannot exhaust memory) and written through to a file if one is
// given.
class CallLog {
 public:
  static constexpr std::size_t kMaxMemoryBytes = 64u << 20;

  CallLog() = default;
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Takes the file over (closed at the end unless it is stderr).
  void SetFile(std::FILE* file) { file_ = file; }
  void Enable(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  void Clear() { memory_.clear(); }
  void Append(const std::string& line);
  const std::string& Memory() const { return memory_; }

 private:
  bool enabled_ = false;
  std::string memory_;
  std::FILE* file_ = nullptr;
};

}  // namespace qmx::sim
