#include "platform/qt/qt_image_surface.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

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
// Rendered text cells kept at most; the readouts change on every tick, so the
// cache is dropped when it grows past this.
constexpr qsizetype kMaxCells = 512;

QString FontKey(const FontSpec& spec) {
  return ToQString(spec.face) + QLatin1Char('/') + QString::number(spec.height) + QLatin1Char('/') +
         QString::number(spec.weight);
}
}  // namespace

QtImageSurface::QtImageSurface(int width, int height, Color buttonFace)
    : image_(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32), buttonFace_(buttonFace) {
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
  const int x1 = curX_;
  const int y1 = curY_;
  curX_ = x;
  curY_ = y;
  // A solid vertical line (the waveform's columns, the grid and outlines) is
  // written straight down the image, clipped once.
  if (x == x1 && pen_.style == PenStyle::kSolid && y != y1) {
    if (x < 0 || x >= image_.width()) return;
    const int first = y1 < y ? y1 : y + 1;  // rows first..last, the end excluded
    const int last = y1 < y ? y - 1 : y1;
    const int top = std::max(first, 0);
    const int bottom = std::min(last, image_.height() - 1);
    if (top > bottom) return;
    const QRgb value = ToRgb(pen_.color);
    const qsizetype stride = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    QRgb* p = reinterpret_cast<QRgb*>(image_.scanLine(top)) + x;
    for (int row = top; row <= bottom; ++row, p += stride) *p = value;
    return;
  }
  // Bresenham from the current position, the end point excluded; a dotted
  // pen's gaps show the background colour.
  int x0 = x1;
  int y0 = y1;
  const long long dx = std::llabs(static_cast<long long>(x) - x0);
  const long long dy = -std::llabs(static_cast<long long>(y) - y0);
  const int sx = x0 < x ? 1 : -1;
  const int sy = y0 < y ? 1 : -1;
  long long err = dx + dy;
  while (x0 != x || y0 != y) {
    const bool on = pen_.style == PenStyle::kSolid || (dotPhase_ / kDotRun) % 2 == 0;
    Plot(x0, y0, on ? pen_.color : backgroundColor_);
    dotPhase_ = (dotPhase_ + 1) % (2 * kDotRun);
    const long long e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void QtImageSurface::FillSolidRect(const Rect& area, Color color) {
  backgroundColor_ = color;
  const int left = std::max(area.left, 0);
  const int top = std::max(area.top, 0);
  const int right = std::min(area.right, image_.width());
  const int bottom = std::min(area.bottom, image_.height());
  if (left >= right || top >= bottom) return;
  const QRgb value = ToRgb(color);
  if (left == 0 && top == 0 && right == image_.width() && bottom == image_.height()) {
    image_.fill(value);
    return;
  }
  for (int y = top; y < bottom; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row + left, row + right, value);
  }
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

const QtImageSurface::LoadedFont& QtImageSurface::FontFor(const FontSpec& spec) {
  const QString key = FontKey(spec);
  auto it = fonts_.find(key);
  if (it == fonts_.end()) {
    LoadedFont loaded;
    loaded.font = CellHeightFont(spec);
    const QFontMetrics metrics(loaded.font);
    loaded.ascent = metrics.ascent();
    loaded.height = metrics.ascent() + metrics.descent();
    it = fonts_.insert(key, loaded);
  }
  return *it;
}

const QImage& QtImageSurface::CellFor(std::string_view text) {
  const QString string = ToQString(text);
  const QString key = FontKey(font_) + QLatin1Char('\x1f') + QString::number(ToRgb(textColor_)) +
                      QLatin1Char('/') + QString::number(ToRgb(backgroundColor_)) + QLatin1Char('\x1f') +
                      string;
  auto it = cells_.find(key);
  if (it != cells_.end()) return *it;
  if (cells_.size() >= kMaxCells) cells_.clear();

  const LoadedFont& font = FontFor(font_);
  const int width = QFontMetrics(font.font).horizontalAdvance(string);
  QImage cell(std::max(width, 0), font.height, QImage::Format_RGB32);
  cell.fill(ToRgb(backgroundColor_));
  if (!cell.isNull()) {
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font.font);
    painter.setPen(QColor(ToRgb(textColor_)));
    painter.drawText(0, font.ascent, string);
  }
  return *cells_.insert(key, cell);
}

void QtImageSurface::TextOut(int x, int y, std::string_view text) {
  if (text.empty()) return;
  const QImage& cell = CellFor(text);
  const long long width = cell.width();
  const long long height = cell.height();
  const long long left = align_ == TextAlign::kBottomCenter ? x - width / 2 : x - width;
  const long long top = static_cast<long long>(y) - height;
  // Clip the cell to the image; a text placed far off the surface draws nothing.
  const long long fromX = std::max(left, 0LL);
  const long long toX = std::min(left + width, static_cast<long long>(image_.width()));
  const long long fromY = std::max(top, 0LL);
  const long long toY = std::min(top + height, static_cast<long long>(image_.height()));
  if (fromX >= toX || fromY >= toY) return;
  const auto bytes = static_cast<std::size_t>(toX - fromX) * sizeof(QRgb);
  for (long long row = fromY; row < toY; ++row) {
    const QRgb* source = reinterpret_cast<const QRgb*>(cell.constScanLine(static_cast<int>(row - top))) +
                         (fromX - left);
    QRgb* target = reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(row))) + fromX;
    std::memcpy(target, source, bytes);
  }
}

}  // namespace qmx
