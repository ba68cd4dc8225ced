#pragma once

#include "platform/geometry.h"
#include "platform/surface.h"

namespace qmx {

// Line and box primitives of the graph. The line primitives draw with
// whatever pen is selected; DrawBoxOutline brings its own pen and puts the
// previous one back.

// From (x1, y1) towards (x2, y2); the end point itself is not drawn.
void DrawSegment(Surface& surface, int x1, int y1, int x2, int y2);
// Columns x1 to x2 of row y, both included.
void DrawHLine(Surface& surface, int x1, int x2, int y);
// Rows y1 to y2 of column x, both included.
void DrawVLine(Surface& surface, int x, int y1, int y2);
// Columns left to right and rows top to bottom, both ends included; leaves
// the surface's background colour set to the fill colour.
void FillBox(Surface& surface, int left, int top, int right, int bottom, Color color);
// One-pixel outline on the four edges, ends included; the selected pen is
// left as it was.
void DrawBoxOutline(Surface& surface, int left, int top, int right, int bottom, Color color);

inline void FillBox(Surface& surface, const Rect& r, Color color) {
  FillBox(surface, r.left, r.top, r.right, r.bottom, color);
}
inline void DrawBoxOutline(Surface& surface, const Rect& r, Color color) {
  DrawBoxOutline(surface, r.left, r.top, r.right, r.bottom, color);
}

}  // namespace qmx
