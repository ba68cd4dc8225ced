#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

#include "platform/surface.h"

namespace qmx {

// The off-screen surface over a QImage (RGB32). Lines, fills and pixels are
// written to the image directly, so every pixel is exact (no antialiasing, a
// line's end point excluded). Text is rendered by QPainter, without
// antialiasing, into an opaque cell as tall as the font's cell and as wide as
// the text's advance; rendered cells are kept, so redrawing the same text in
// the same font and colours is a plain copy.
class QtImageSurface final : public Surface {
 public:
  QtImageSurface(int width, int height, Color buttonFace);

  int Width() const override;
  int Height() const override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void FillSolidRect(const Rect& area, Color color) override;
  void SetPixel(int x, int y, Color color) override;
  Color GetPixel(int x, int y) const override;
  Color SetTextColor(Color color) override;
  Color SetBackgroundColor(Color color) override;
  PenSpec SelectPen(const PenSpec& pen) override;
  FontSpec SelectFont(const FontSpec& font) override;
  void SetTextAlign(TextAlign align) override;
  void TextOut(int x, int y, std::string_view text) override;
  Color ButtonFace() const override;

  const QImage& Image() const { return image_; }

 private:
  struct LoadedFont {
    QFont font;
    int ascent = 0;
    int height = 0;
  };

  QRgb* Bits();
  void Plot(int x, int y, Color color);
  void DrawRun(int fixed, int start, long long count, int step, bool vertical);
  const LoadedFont& FontFor(const FontSpec& spec);
  const QImage& CellFor(std::string_view text);

  QImage image_;
  qsizetype stride_;  // pixels per image row
  Color buttonFace_;
  int curX_ = 0;
  int curY_ = 0;
  int dotPhase_ = 0;
  PenSpec pen_{};
  FontSpec font_{};
  Color textColor_{0, 0, 0};
  Color backgroundColor_{255, 255, 255};
  TextAlign align_ = TextAlign::kBottomCenter;
  QHash<QString, LoadedFont> fonts_;
  QHash<QString, QImage> cells_;
};

// The colour of button faces in the application's palette: what a surface
// of the tool's windows takes as its button face.
Color ApplicationButtonFace();

}  // namespace qmx
