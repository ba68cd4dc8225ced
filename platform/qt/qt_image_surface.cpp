#include "platform/qt/qt_image_surface.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstdlib>

#include "platform/qt/qt_text.h"

namespace qmx {

namespace {
QRgb ToRgb(Color c) { return qRgb(c.red, c.green, c.blue); }
Color FromRgb(QRgb v) {
  return Color{static_cast<std::uint8_t>(qRed(v)), static_cast<std::uint8_t>(qGreen(v)),
               static_cast<std::uint8_t>(qBlue(v))};
}
// A dotted pen draws runs of three pixels with gaps of three.
constexpr int kDotRun = 3;
}  // namespace

QtImageSurface::QtImageSurface(int width, int height, Color buttonFace)
    : image_(width, height, QImage::Format_RGB32), buttonFace_(buttonFace) {
  image_.fill(ToRgb(buttonFace));
}

int QtImageSurface::Width() const { return image_.width(); }
int QtImageSurface::Height() const { return image_.height(); }

void QtImageSurface::MoveTo(int x, int y) {
  curX_ = x;
  curY_ = y;
  dotPhase_ = 0;
}

void QtImageSurface::Plot(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
  reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = ToRgb(color);
}

void QtImageSurface::LineTo(int x, int y) {
  // Bresenham from the current position, the end point excluded.
  int x0 = curX_;
  int y0 = curY_;
  const int dx = std::abs(x - x0);
  const int dy = -std::abs(y - y0);
  const int sx = x0 < x ? 1 : -1;
  const int sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  while (x0 != x || y0 != y) {
    const bool on = pen_.style == PenStyle::kSolid || (dotPhase_ / kDotRun) % 2 == 0;
    Plot(x0, y0, on ? pen_.color : backgroundColor_);
    ++dotPhase_;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
  curX_ = x;
  curY_ = y;
}

void QtImageSurface::FillSolidRect(const Rect& area, Color color) {
  const int left = std::max(area.left, 0);
  const int top = std::max(area.top, 0);
  const int right = std::min(area.right, image_.width());
  const int bottom = std::min(area.bottom, image_.height());
  const QRgb value = ToRgb(color);
  for (int y = top; y < bottom; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row + left, row + std::max(left, right), value);
  }
  backgroundColor_ = color;
}

void QtImageSurface::SetPixel(int x, int y, Color color) { Plot(x, y, color); }

Color QtImageSurface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return Color{};
  return FromRgb(image_.pixel(x, y));
}

Color QtImageSurface::SetTextColor(Color color) { return std::exchange(textColor_, color); }
Color QtImageSurface::SetBackgroundColor(Color color) { return std::exchange(backgroundColor_, color); }
PenSpec QtImageSurface::SelectPen(const PenSpec& pen) { return std::exchange(pen_, pen); }
FontSpec QtImageSurface::SelectFont(const FontSpec& font) { return std::exchange(font_, font); }
void QtImageSurface::SetTextAlign(TextAlign align) { align_ = align; }
Color QtImageSurface::ButtonFace() const { return buttonFace_; }

const QFont& QtImageSurface::FontFor(const FontSpec& spec) {
  const QString key = ToQString(spec.face) + QLatin1Char('/') + QString::number(spec.height) +
                      QLatin1Char('/') + QString::number(spec.weight);
  auto it = fonts_.find(key);
  if (it == fonts_.end()) it = fonts_.insert(key, CellHeightFont(spec));
  return *it;
}

void QtImageSurface::TextOut(int x, int y, std::string_view text) {
  const QFont& font = FontFor(font_);
  const QFontMetrics metrics(font);
  const QString string = ToQString(text);
  const int width = metrics.horizontalAdvance(string);
  const int height = metrics.height();
  const int left = align_ == TextAlign::kBottomCenter ? x - width / 2 : x - width;
  const int top = y - height;
  const QRect cell(left, top, width, height);
  QPainter painter(&image_);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.fillRect(cell, QColor(ToRgb(backgroundColor_)));
  painter.setFont(font);
  painter.setPen(QColor(ToRgb(textColor_)));
  painter.drawText(left, top + metrics.ascent(), string);
}

}  // namespace qmx
