#pragma once

#include <cstdint>

namespace qmx {

// A rectangle in client pixels. Whether right and bottom are inclusive is
// said where a rectangle is produced; a control placement is one past its
// last pixel, a drawing rectangle of the graph is inclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace qmx
