#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/surface.h"

namespace qmx {

// The off-screen surface over a QImage (RGB32). Lines, fills and pixels are
// written to the image directly, so every pixel is exact (no antialiasing, a
// line's end point excluded). Text is rendered by QPainter, without
// antialiasing, into an opaque cell as tall as the font's cell and as wide as
// the text's advance; rendered cells are kept, so redrawing the same text in
// the same font and colours is a plain copy.
//
// The image may hold more pixels than the window has (its scale: device
// pixels per window pixel), so that the picture is as sharp as the screen.
// Window pixel x covers device columns floor(x * scale) up to
// floor((x + 1) * scale); lines are the scale rounded down (at least one)
// device pixels wide, starting on their pixel's first device row or column;
// dots are as long in device pixels as they are at one device pixel per
// pixel, times the scale, rounded; text is rendered at the font's height
// times the scale, in the window pixels its cell covers at one device pixel
// per pixel (the rendered cell is cut or padded with the background to
// them), so that what a text paints does not depend on the scale. At scale 1
// it is the plain surface, pixel for pixel.
class QtImageSurface final : public Surface {
 public:
  QtImageSurface(int width, int height, Color buttonFace, double scale = 1.0);

  int Width() const override;
  int Height() const override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void FillSolidRect(const Rect& area, Color color) override;
  void SetPixel(int x, int y, Color color) override;
  void FillColumn(int x, int top, int bottom, Color color) override;
  void OutlineBox(const Rect& box, Color color) override;
  // The colour of the first device pixel of window pixel (x, y).
  Color GetPixel(int x, int y) const override;
  Color SetTextColor(Color color) override;
  Color SetBackgroundColor(Color color) override;
  PenSpec SelectPen(const PenSpec& pen) override;
  FontSpec SelectFont(const FontSpec& font) override;
  void SetTextAlign(TextAlign align) override;
  void TextOut(int x, int y, std::string_view text) override;
  Color ButtonFace() const override;

  // The image in device pixels.
  const QImage& Image() const {
    Settle();
    return image_;
  }
  double Scale() const { return scale_; }
  // Draws the picture again at another scale (the window has moved to a
  // screen of another density): what is still visible of every drawing
  // since the last fill of the whole surface is drawn again, in order.
  void SetScale(double scale);
  // Drawings kept for that, for tests: those painted over by a later fill or
  // text cell are forgotten.
  std::size_t KeptDrawings() const { return drawings_.size(); }

 private:
  struct LoadedFont {
    QFont font;  // at the device's size
    int ascent = 0;
    int height = 0;
    QFont plain;  // at one device pixel per pixel
    int plainHeight = 0;
  };
  // A text rendered in a font and colours, and the size of its cell in
  // window pixels.
  struct Cell {
    QImage image;
    int width = 0;
    int height = 0;
  };
  enum class DrawingKind : unsigned char { kFill, kLine, kPixel, kColumn, kOutline, kText };
  // One drawing with the state it was drawn with, and the window pixels it
  // may have touched (half-open).
  struct Drawing {
    DrawingKind kind = DrawingKind::kFill;
    bool continuesPath = false;  // a line that goes on from the last one
    PenStyle style = PenStyle::kSolid;
    TextAlign align = TextAlign::kBottomCenter;
    // fill: the area; line: from (left, top) to (right, bottom); columns,
    // pixels: the first and last x in left and right (pixels: in row top);
    // outline: the box, inclusive; text: (left, top)
    Rect where;
    std::size_t spans = 0;  // columns: where their spans begin in columnSpans_
    Color color;
    Color background;
    FontSpec font;
    std::string text;
    Rect touched;
  };

  void Allocate();
  long long Device(long long v) const;
  QRgb* Bits();
  // A fill of the whole surface is written only when something else is
  // drawn or the image is read (Settle); a fill inside it then writes the
  // rest around itself (SettleAround, device pixels, half-open). Where the
  // surface was that colour throughout before, only the tiles drawn on
  // since (MarkDrawn) are written.
  void Settle() const;
  void SettleAround(long long left, long long top, long long right, long long bottom);
  void SettleExcept(long long left, long long top, long long right, long long bottom) const;
  void MarkDrawn(long long left, long long top, long long right, long long bottom);
  void FillDevice(long long left, long long top, long long right, long long bottom, QRgb value);
  void DrawRun(long long fixed, long long start, long long count, int step, bool vertical);
  void DrawRunLine(long long fixed, long long start, long long count, int step, bool vertical, long long phase,
                   int width);
  void DrawDiagonal(int x1, int y1, int x2, int y2);
  const LoadedFont& FontFor(const FontSpec& spec);
  const Cell& CellFor(std::string_view text);
  // paintsAll: the window pixels the drawing paints entirely, if any.
  void Keep(Drawing drawing, const Rect& paintsAll);
  void Redraw(const Drawing& drawing, const std::vector<Rect>& spans);

  int width_;
  int height_;
  double scale_ = 1.0;
  int lineWidth_ = 1;  // device pixels
  int dotRun_ = 3;     // device pixels
  mutable QImage image_;
  mutable bool clearPending_ = false;
  mutable QRgb clearValue_ = 0;
  // Whether every device pixel outside the tiles marked in dirtyTiles_ has
  // cleanValue_; the tiles in rows of tileColumns_.
  mutable bool cleanValid_ = false;
  mutable QRgb cleanValue_ = 0;
  mutable std::vector<unsigned char> dirtyTiles_;
  int tileColumns_ = 0;
  int tileRows_ = 0;
  qsizetype stride_ = 0;  // pixels per image row
  Color buttonFace_;
  int curX_ = 0;
  int curY_ = 0;
  int dotPhase_ = 0;
  bool atPathStart_ = true;  // no line drawn since the last MoveTo
  PenSpec pen_{};
  FontSpec font_{};
  Color textColor_{0, 0, 0};
  Color backgroundColor_{255, 255, 255};
  TextAlign align_ = TextAlign::kBottomCenter;
  std::unordered_map<std::string, LoadedFont> fonts_;
  std::unordered_map<std::string, Cell> cells_;
  std::string cellKey_;
  std::vector<Drawing> drawings_;
  // The rows of kept waveform columns (top and bottom), neighbouring columns
  // of one colour kept as one drawing.
  std::vector<Rect> columnSpans_;
};

// The colour of button faces in the application's palette: what a surface
// of the tool's windows takes as its button face.
Color ApplicationButtonFace();

}  // namespace qmx
