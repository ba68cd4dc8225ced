/*
 * Keeps a position inside a range and moves it by steps that grow while an arrow is held. Press
 * records the direction and the time and moves by one; each Repeat moves by the step CurrentStep
 * finds for the time since then, until Release sets the direction to 0. Both move through Move,
 * which clamps and reports whether anything changed.
 */
#include "platform/qt/up_down_model.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

namespace qmx {

std::chrono::milliseconds UpDownModel::SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

UpDownModel::UpDownModel(Clock clock) : clock_(std::move(clock)) {}

void UpDownModel::SetRange(int low, int high) {
  // Ends given in reverse are swapped, so low_ <= high_ holds, as std::clamp requires.
  low_ = std::min(low, high);
  high_ = std::max(low, high);
  pos_ = std::clamp(pos_, low_, high_);
}

void UpDownModel::SetPos(int pos) { pos_ = std::clamp(pos, low_, high_); }

bool UpDownModel::Press(int direction) {
  direction_ = direction >= 0 ? 1 : -1;
  pressedAt_ = clock_();
  return Move(1);
}

bool UpDownModel::Repeat() {
  if (direction_ == 0) return false;
  return Move(CurrentStep());
}

void UpDownModel::Release() { direction_ = 0; }

int UpDownModel::CurrentStep() const {
  if (direction_ == 0) return kStages.front().step;
  const std::chrono::milliseconds held = clock_() - pressedAt_;
  int step = kStages.front().step;
  // Relies on the stages being in ascending order, as the last one reached wins: 7000 ms passes 0
  // and 5000 but not 10000, giving 100.
  for (const Stage& stage : kStages) {
    if (held >= stage.after) step = stage.step;
  }
  return step;
}

bool UpDownModel::Move(int step) {
  // 64 bits: a position near the top plus a large step must not overflow.
  const std::int64_t target = static_cast<std::int64_t>(pos_) + static_cast<std::int64_t>(direction_) * step;
  // With a top of 100, 95 plus 100 becomes 100 and counts as a change; the next repeat does not.
  const int next = static_cast<int>(std::clamp<std::int64_t>(target, low_, high_));
  const bool changed = next != pos_;
  pos_ = next;
  return changed;
}

std::string UpDownModel::FormatPos(int pos) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, pos);
  return std::string(buffer, result.ptr);
}

std::optional<int> UpDownModel::ParsePos(std::string_view text, int low, int high) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto result = std::from_chars(first, last, value);
  // "12a" stops short of the end, and an empty text, a leading space or a plus sign is an error to
  // from_chars.
  if (result.ec != std::errc() || result.ptr != last || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace qmx
