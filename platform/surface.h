#pragma once

#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace qmx {

// A font as the tool asks for it: cell height in pixels, weight and face.
// Faces are requested by name; the platform substitutes an installed face
// where the named one is missing.
struct FontSpec {
  int height = 12;
  int weight = 400;
  std::string face;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class PenStyle { kSolid, kDot };

// A pen is one pixel of the window wide.
struct PenSpec {
  PenStyle style = PenStyle::kSolid;
  Color color{};
  friend constexpr bool operator==(const PenSpec&, const PenSpec&) = default;
};

enum class TextAlign { kBottomCenter, kBottomRight };

// An off-screen drawing surface of the client area's size. Its background
// mode is always opaque: text cells and the gaps of dotted lines show the
// current background colour. Coordinates are the window's pixels, whatever
// the density of the pixels the surface keeps.
class Surface {
 public:
  virtual ~Surface() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;

  // Lines are drawn with the selected pen from the current position up to,
  // but not including, the end point, which becomes the current position.
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;

  // Fills [left, right) x [top, bottom) and leaves the background colour set
  // to the fill colour.
  virtual void FillSolidRect(const Rect& area, Color color) = 0;
  virtual void SetPixel(int x, int y, Color color) = 0;
  // A one-pixel outline on the edges of a box (inclusive: right and bottom
  // are its last column and row). Where a pixel is drawn with more device
  // pixels than a line is wide, each edge takes the box's outer ones, so
  // that a box filled before it is outlined shows its fill up to the
  // outline, and nothing of it outside.
  virtual void OutlineBox(const Rect& box, Color color) {
    const PenSpec previous = SelectPen(PenSpec{PenStyle::kSolid, color});
    const auto line = [this](int x1, int y1, int x2, int y2) {
      MoveTo(x1, y1);
      LineTo(x2, y2);
    };
    line(box.left, box.top, box.left, box.bottom + 1);
    line(box.right, box.top, box.right, box.bottom + 1);
    line(box.left, box.top, box.right + 1, box.top);
    line(box.left, box.bottom, box.right + 1, box.bottom);
    SelectPen(previous);
  }
  // Rows top to bottom of column x, both ends included (nothing when top is
  // below bottom): one column of a waveform. Where a pixel is drawn with
  // several device pixels, the column takes its whole width, so that
  // neighbouring columns join into one trace, and ends as thick as a line.
  virtual void FillColumn(int x, int top, int bottom, Color color) {
    if (top > bottom) return;
    const PenSpec previous = SelectPen(PenSpec{PenStyle::kSolid, color});
    MoveTo(x, top);
    LineTo(x, bottom + 1);
    SelectPen(previous);
  }
  virtual Color GetPixel(int x, int y) const = 0;

  // Each setter returns what it replaced, so that callers can put it back.
  virtual Color SetTextColor(Color color) = 0;
  virtual Color SetBackgroundColor(Color color) = 0;
  virtual PenSpec SelectPen(const PenSpec& pen) = 0;
  virtual FontSpec SelectFont(const FontSpec& font) = 0;
  virtual void SetTextAlign(TextAlign align) = 0;

  // Text in UTF-8, placed by the alignment at (x, y), in an opaque cell.
  virtual void TextOut(int x, int y, std::string_view text) = 0;

  // The platform's colour of button faces.
  virtual Color ButtonFace() const = 0;
};

}  // namespace qmx
