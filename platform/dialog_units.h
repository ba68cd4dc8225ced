#pragma once

#include "platform/dialog_template.h"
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

// The base units a dialog's font gives: average character width and height.
struct DialogBaseUnits {
  int x = 6;
  int y = 12;
};

// The client area of a dialog laid out with these base units.
inline Rect DialogClientRect(const DialogTemplate& dialog, DialogBaseUnits units) {
  return DialogUnitsToPixels(0, 0, dialog.width, dialog.height, units.x, units.y);
}

// Where the template puts control `id`, right and bottom one past the last
// pixel; an empty rectangle for an id the template lacks. Ids are unique in a
// template; were one repeated, its last row would count, as it does for the
// window's lookup by id. The window places hidden frames and edits exactly
// here; other kinds may be fitted to their contents.
inline Rect TemplateControlRect(const DialogTemplate& dialog, int id, DialogBaseUnits units) {
  Rect placement{};
  for (const ControlTemplate& row : dialog.controls) {
    if (row.id == id) placement = DialogUnitsToPixels(row.x, row.y, row.width, row.height, units.x, units.y);
  }
  return placement;
}

}  // namespace qmx
