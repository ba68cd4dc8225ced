#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qmx {

// The position of an up-down control, its range and its acceleration while
// an arrow is held. Kept free of any toolkit so that the acceleration can be
// tested with a clock the test moves by hand.
class UpDownModel {
 public:
  using Clock = std::function<std::chrono::milliseconds()>;

  // How far one repeat moves the position once the arrow has been held for
  // at least `after`.
  struct Stage {
    std::chrono::milliseconds after;
    int step;
  };
  // 1 per repeat at first, 100 after 5 s, 1000 after 10 s.
  static constexpr std::array<Stage, 3> kStages = {{
      {std::chrono::milliseconds(0), 1},
      {std::chrono::milliseconds(5000), 100},
      {std::chrono::milliseconds(10000), 1000},
  }};

  // A steady clock in milliseconds, the default.
  static std::chrono::milliseconds SteadyNow();

  explicit UpDownModel(Clock clock = &UpDownModel::SteadyNow);

  void SetRange(int low, int high);
  int Low() const { return low_; }
  int High() const { return high_; }
  // Clamped into the range.
  void SetPos(int pos);
  int Pos() const { return pos_; }

  // An arrow goes down (direction +1 up, -1 down): the position moves by one
  // step at once. Returns whether it changed.
  bool Press(int direction);
  // The held arrow repeats: the position moves by the step its holding time
  // has reached, and stops at the ends of the range.
  bool Repeat();
  void Release();
  bool Held() const { return direction_ != 0; }
  // The step a repeat would move by now.
  int CurrentStep() const;

  // The buddy's text for a position: decimal digits, no separators.
  static std::string FormatPos(int pos);
  // The buddy's text read back as a position: only a whole decimal number
  // inside [low, high] counts; anything else gives nothing.
  static std::optional<int> ParsePos(std::string_view text, int low, int high);

 private:
  bool Move(int step);

  Clock clock_;
  int low_ = 0;
  int high_ = 100;
  int pos_ = 0;
  int direction_ = 0;
  std::chrono::milliseconds pressedAt_{0};
};

}  // namespace qmx
