#pragma once

#include "platform/geometry.h"

namespace qmx {

// Dialog units to pixels with the dialog font's base units (average character
// width and character height): x pixels = x * baseX / 4, y pixels = y * baseY / 8,
// rounded half away from zero. Returns right and bottom one past the last pixel.
constexpr int MulDivRound(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>((product >= 0 ? product + half : product - half) / denominator);
}

constexpr Rect DialogUnitsToPixels(int x, int y, int width, int height, int baseX, int baseY) {
  return Rect{MulDivRound(x, baseX, 4), MulDivRound(y, baseY, 8), MulDivRound(x + width, baseX, 4),
              MulDivRound(y + height, baseY, 8)};
}

}  // namespace qmx
