#pragma once

#include <QFont>
#include <QImage>
#include <QHash>
#include <QString>

#include "platform/surface.h"

namespace qmx {

// The off-screen surface over a QImage. Lines, fills and pixels are written
// to the image directly, so every pixel is exact (no antialiasing, a line's
// end point excluded); text goes through QPainter.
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
  void Plot(int x, int y, Color color);
  const QFont& FontFor(const FontSpec& spec);

  QImage image_;
  Color buttonFace_;
  int curX_ = 0;
  int curY_ = 0;
  int dotPhase_ = 0;
  PenSpec pen_{};
  FontSpec font_{};
  Color textColor_{0, 0, 0};
  Color backgroundColor_{255, 255, 255};
  TextAlign align_ = TextAlign::kBottomCenter;
  QHash<QString, QFont> fonts_;
};

}  // namespace qmx
