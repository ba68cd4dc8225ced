/*
 * Maps inclusive pixel coordinates onto Surface calls, adding one where the surface leaves out the
 * end it is given.
 */
#include "display/drawing_primitives.h"

namespace qmx {

void DrawSegment(Surface& surface, int x1, int y1, int x2, int y2) {
  surface.MoveTo(x1, y1);
  surface.LineTo(x2, y2);
}

// Columns 3 to 5 become a segment from 3 to 6, whose end point is not drawn.
void DrawHLine(Surface& surface, int x1, int x2, int y) { DrawSegment(surface, x1, y, x2 + 1, y); }

void DrawVLine(Surface& surface, int x, int y1, int y2) { DrawSegment(surface, x, y1, x, y2 + 1); }

void FillBox(Surface& surface, int left, int top, int right, int bottom, Color color) {
  surface.FillSolidRect(Rect{left, top, right + 1, bottom + 1}, color);
}

void DrawBoxOutline(Surface& surface, int left, int top, int right, int bottom, Color color) {
  surface.OutlineBox(Rect{left, top, right, bottom}, color);
}

}  // namespace qmx
