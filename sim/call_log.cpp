/*
 * Builds one text line per call and stores it. A CallLine appends in the order its methods are
 * called and does not check that order, so the caller must give the arguments, then Result, then
 * the out-values or Injected. CallLog::Append takes the finished text and adds the newline.
 */
#include "call_log.h"

#include <array>
#include <charconv>

namespace qmx::sim {

std::string FormatVolts(double volts) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), volts);
  return std::string(buffer.data(), result.ptr);
}

namespace {

// The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run out
// of room.
void AppendInteger(std::string& text, std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  text.append(buffer.data(), result.ptr);
}

}  // namespace

CallLine::CallLine(bool active, std::string_view name) : active_(active) {
  if (active_) text_ = name;
}

void CallLine::Key(std::string_view key) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
}

void CallLine::Arg(std::string_view key, std::int64_t value) {
  if (!active_) return;
  Key(key);
  AppendInteger(text_, value);
}

void CallLine::ArgVolts(std::string_view key, double volts) {
  if (!active_) return;
  Key(key);
  text_ += FormatVolts(volts);
}

void CallLine::ArgVoltsList(std::string_view key, const double* volts, std::int32_t count, bool readable) {
  if (!active_) return;
  Key(key);
  if (volts == nullptr) {
    text_ += "null";
    return;
  }
  // The pointer must not be followed here, even though it is not null.
  if (!readable) {
    text_ += "unread";
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (i > 0) text_ += ',';
    text_ += FormatVolts(volts[i]);
  }
}

void CallLine::Result(std::int32_t code) {
  if (!active_) return;
  text_ += " -> ";
  AppendInteger(text_, code);
}

void CallLine::Injected() {
  if (active_) text_ += " injected";
}

void CallLine::Out(std::string_view key, std::int64_t value) { Arg(key, value); }

CallLog::~CallLog() {
  if (file_ != nullptr && file_ != stderr) std::fclose(file_);
}

void CallLog::Append(const std::string& line) {
  if (!enabled_) return;
  // The 1 is for the newline. A line that does not fit is left out of memory whole but still goes
  // to the file, and a shorter one may fit later.
  if (memory_.size() + line.size() + 1 <= kMaxMemoryBytes) {
    memory_ += line;
    memory_ += '\n';
  }
  if (file_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    // Flushed per line: the log must survive a program that ends abruptly.
    std::fflush(file_);
  }
}

}  // namespace qmx::sim
