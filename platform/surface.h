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

// A pen is always one pixel wide.
struct PenSpec {
  PenStyle style = PenStyle::kSolid;
  Color color{};
  friend constexpr bool operator==(const PenSpec&, const PenSpec&) = default;
};

enum class TextAlign { kBottomCenter, kBottomRight };

// An off-screen drawing surface of the client area's size. Its background
// mode is always opaque: text cells and the gaps of dotted lines show the
// current background colour.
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
