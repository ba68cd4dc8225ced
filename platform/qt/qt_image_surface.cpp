#include "platform/qt/qt_image_surface.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/qt/qt_text.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QMX_CLEAR_UPPER_VECTOR_STATE 1
#endif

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
// Rectangles up to this many pixels wide are filled row by row in place;
// wider ones copy their first row.
constexpr std::size_t kNarrowFill = 8;

QString FontKey(const FontSpec& spec) {
  return ToQString(spec.face) + QLatin1Char('/') + QString::number(spec.height) + QLatin1Char('/') +
         QString::number(spec.weight);
}
}  // namespace

QtImageSurface::QtImageSurface(int width, int height, Color buttonFace)
    : image_(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32),
      stride_(image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb))),
      buttonFace_(buttonFace) {
  image_.fill(ToRgb(buttonFace));
}

int QtImageSurface::Width() const { return image_.width(); }
int QtImageSurface::Height() const { return image_.height(); }

void QtImageSurface::MoveTo(int x, int y) {
  curX_ = x;
  curY_ = y;
  dotPhase_ = 0;
}

QRgb* QtImageSurface::Bits() {
  // Once per operation: detaches the image from any copy taken through
  // Image(), so that writing through the pointer never changes that copy.
  return reinterpret_cast<QRgb*>(image_.bits());
}

void QtImageSurface::Plot(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
  Bits()[static_cast<qsizetype>(y) * stride_ + x] = ToRgb(color);
}

namespace {

#ifdef QMX_CLEAR_UPPER_VECTOR_STATE
__attribute__((target("avx"))) void ZeroUpperAvx() { _mm256_zeroupper(); }
#endif

// Qt's AVX fill leaves the upper halves of the vector registers in use, and
// on some processors every SSE instruction after it then pays a transition
// penalty: a whole redraw of the graph ran at half speed. Clearing them after
// the fill costs a cycle.
inline void ClearUpperVectorState() {
#ifdef QMX_CLEAR_UPPER_VECTOR_STATE
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) ZeroUpperAvx();
#endif
}

}  // namespace

void QtImageSurface::DrawRun(int fixed, int start, long long count, int step, bool vertical) {
  // Pixels start, start + step, ... (count of them) along a row or column,
  // the dot pattern continuing from the current phase.
  const long long limit = vertical ? image_.height() : image_.width();
  const long long across = vertical ? image_.width() : image_.height();
  const long long phase = dotPhase_;
  dotPhase_ = static_cast<int>((phase + count) % (2 * kDotRun));
  if (fixed < 0 || fixed >= across) return;
  long long first = step > 0 ? -static_cast<long long>(start) : static_cast<long long>(start) - limit + 1;
  long long end = step > 0 ? limit - start : static_cast<long long>(start) + 1;
  first = std::max(first, 0LL);
  end = std::min(end, count);
  if (first >= end) return;

  QRgb* bits = Bits();
  const qsizetype along = vertical ? stride_ : 1;
  const qsizetype origin = vertical ? fixed : static_cast<qsizetype>(fixed) * stride_;
  QRgb* p = bits + origin + static_cast<qsizetype>(start + first * step) * along;
  const qsizetype advance = along * step;
  const QRgb on = ToRgb(pen_.color);
  if (pen_.style == PenStyle::kSolid) {
    for (long long i = first; i < end; ++i, p += advance) *p = on;
    return;
  }
  const QRgb off = ToRgb(backgroundColor_);
  int dot = static_cast<int>((phase + first) % (2 * kDotRun));
  for (long long i = first; i < end; ++i, p += advance) {
    *p = dot < kDotRun ? on : off;
    if (++dot == 2 * kDotRun) dot = 0;
  }
}

void QtImageSurface::LineTo(int x, int y) {
  const int x1 = curX_;
  const int y1 = curY_;
  curX_ = x;
  curY_ = y;
  // Straight lines (grid, outlines, the waveform's columns) run along one
  // row or column, clipped once.
  if (y == y1 && x != x1) {
    DrawRun(y, x1, std::llabs(static_cast<long long>(x) - x1), x > x1 ? 1 : -1, false);
    return;
  }
  if (x == x1 && y != y1) {
    DrawRun(x, y1, std::llabs(static_cast<long long>(y) - y1), y > y1 ? 1 : -1, true);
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
  QRgb* bits = Bits();
  const int width = image_.width();
  const int height = image_.height();
  const QRgb on = ToRgb(pen_.color);
  const QRgb off = ToRgb(backgroundColor_);
  while (x0 != x || y0 != y) {
    if (x0 >= 0 && y0 >= 0 && x0 < width && y0 < height) {
      const bool drawn = pen_.style == PenStyle::kSolid || dotPhase_ < kDotRun;
      bits[static_cast<qsizetype>(y0) * stride_ + x0] = drawn ? on : off;
    }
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
    ClearUpperVectorState();
    return;
  }
  QRgb* const firstRow = Bits() + static_cast<qsizetype>(top) * stride_ + left;
  const auto count = static_cast<std::size_t>(right - left);
  if (count <= kNarrowFill) {
    QRgb* row = firstRow;
    for (int y = top; y < bottom; ++y, row += stride_) std::fill_n(row, count, value);
    return;
  }
  // The first row pixel by pixel, the others copied from it.
  std::fill_n(firstRow, count, value);
  QRgb* row = firstRow;
  for (int y = top + 1; y < bottom; ++y) {
    row += stride_;
    std::memcpy(row, firstRow, count * sizeof(QRgb));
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

Color ApplicationButtonFace() { return FromRgb(QGuiApplication::palette().color(QPalette::Button).rgb()); }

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
