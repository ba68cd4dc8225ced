#include "platform/qt/qt_image_surface.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/qt/qt_text.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QMX_STRING_STORE 1
#endif

namespace qmx {

namespace {
QRgb ToRgb(Color c) { return qRgb(c.red, c.green, c.blue); }
template <typename T>
void AppendBytes(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}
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
// Drawings left of a new waveform column that it may be kept behind.
constexpr std::ptrdiff_t kColumnLookBack = 4;
// The side of the square tiles in which the surface notes what was drawn
// since it was last one colour throughout, in device pixels.
constexpr long long kTile = 16;

// Scales outside this range are taken as 1: a surface of the window's size
// times 16 is already larger than a screen.
double ValidScale(double scale) { return scale > 0.0 && scale <= 16.0 ? scale : 1.0; }

// A font's key in the surface's caches: its height, weight and face.
void AppendFontKey(std::string& key, const FontSpec& spec) {
  AppendBytes(key, spec.height);
  AppendBytes(key, spec.weight);
  key += spec.face;
}
}  // namespace

QtImageSurface::QtImageSurface(int width, int height, Color buttonFace, double scale)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      scale_(ValidScale(scale)),
      buttonFace_(buttonFace) {
  Allocate();
}

void QtImageSurface::Allocate() {
  lineWidth_ = std::max(1, static_cast<int>(std::floor(scale_)));
  dotRun_ = std::max(1, static_cast<int>(std::lround(kDotRun * scale_)));
  // The last device pixel that any part of the window's pixels touches.
  const auto deviceSize = [this](int logical) {
    const double size = std::ceil(logical * scale_);
    return static_cast<int>(std::min(size, static_cast<double>(INT32_MAX)));
  };
  image_ = QImage(deviceSize(width_), deviceSize(height_), QImage::Format_RGB32);
  stride_ = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  image_.fill(ToRgb(buttonFace_));
  clearPending_ = false;
  cleanValid_ = true;
  cleanValue_ = ToRgb(buttonFace_);
  tileColumns_ = static_cast<int>((image_.width() + kTile - 1) / kTile);
  tileRows_ = static_cast<int>((image_.height() + kTile - 1) / kTile);
  dirtyTiles_.assign(static_cast<std::size_t>(tileColumns_) * static_cast<std::size_t>(tileRows_), 0);
}

void QtImageSurface::SetScale(double scale) {
  scale = ValidScale(scale);
  if (scale == scale_) return;
  // Each drawing brings its own state; the state selected now is put back.
  const PenSpec pen = pen_;
  const FontSpec font = font_;
  const Color text = textColor_;
  const Color background = backgroundColor_;
  const TextAlign align = align_;
  const int x = curX_;
  const int y = curY_;
  const bool atPathStart = atPathStart_;

  scale_ = scale;
  fonts_.clear();
  cells_.clear();
  Allocate();
  std::vector<Drawing> drawings;
  drawings.swap(drawings_);
  std::vector<Rect> spans;
  spans.swap(columnSpans_);
  for (const Drawing& drawing : drawings) Redraw(drawing, spans);

  pen_ = pen;
  font_ = font;
  textColor_ = text;
  backgroundColor_ = background;
  align_ = align;
  curX_ = x;
  curY_ = y;
  atPathStart_ = atPathStart;
  dotPhase_ %= 2 * dotRun_;
}

void QtImageSurface::Redraw(const Drawing& drawing, const std::vector<Rect>& spans) {
  const Rect& at = drawing.where;
  switch (drawing.kind) {
    case DrawingKind::kFill: FillSolidRect(at, drawing.color); return;
    case DrawingKind::kPixel:
      for (int x = at.left; x <= at.right; ++x) SetPixel(x, at.top, drawing.color);
      return;
    case DrawingKind::kColumn:
      for (int x = at.left; x <= at.right; ++x) {
        const Rect& span = spans[drawing.spans + static_cast<std::size_t>(x - at.left)];
        FillColumn(x, span.top, span.bottom, drawing.color);
      }
      return;
    case DrawingKind::kOutline: OutlineBox(at, drawing.color); return;
    case DrawingKind::kLine:
      pen_ = PenSpec{drawing.style, drawing.color};
      backgroundColor_ = drawing.background;
      if (drawing.continuesPath) {
        curX_ = at.left;
        curY_ = at.top;
        atPathStart_ = false;
      } else {
        MoveTo(at.left, at.top);
      }
      LineTo(at.right, at.bottom);
      return;
    case DrawingKind::kText:
      font_ = drawing.font;
      textColor_ = drawing.color;
      backgroundColor_ = drawing.background;
      align_ = drawing.align;
      TextOut(at.left, at.top, drawing.text);
      return;
  }
}

void QtImageSurface::Keep(Drawing drawing, const Rect& paintsAll) {
  Rect& t = drawing.touched;
  t = Rect{std::max(t.left, 0), std::max(t.top, 0), std::min(t.right, width_), std::min(t.bottom, height_)};
  if (t.left >= t.right || t.top >= t.bottom) return;
  // What an opaque drawing paints over entirely can no longer be seen.
  if (paintsAll.left < paintsAll.right && paintsAll.top < paintsAll.bottom) {
    const auto erased = std::erase_if(drawings_, [&paintsAll](const Drawing& earlier) {
      const Rect& e = earlier.touched;
      return e.left >= paintsAll.left && e.top >= paintsAll.top && e.right <= paintsAll.right &&
             e.bottom <= paintsAll.bottom;
    });
    if (erased > 0 && std::none_of(drawings_.begin(), drawings_.end(),
                                   [](const Drawing& d) { return d.kind == DrawingKind::kColumn; })) {
      columnSpans_.clear();
    }
  }
  drawings_.push_back(std::move(drawing));
}

int QtImageSurface::Width() const { return width_; }
int QtImageSurface::Height() const { return height_; }

void QtImageSurface::MoveTo(int x, int y) {
  curX_ = x;
  curY_ = y;
  dotPhase_ = 0;
  atPathStart_ = true;
}

long long QtImageSurface::Device(long long v) const {
  if (scale_ == 1.0) return v;
  return static_cast<long long>(std::floor(static_cast<double>(v) * scale_));
}

QRgb* QtImageSurface::Bits() {
  Settle();
  // Once per operation: detaches the image from any copy taken through
  // Image(), so that writing through the pointer never changes that copy.
  return reinterpret_cast<QRgb*>(image_.bits());
}

namespace {

// The whole surface, cleared on every redraw: at two device pixels per
// pixel several megabytes, more than the processor's cache holds. The
// processor's string store writes such a block without first reading it
// into the cache, which took half the time of Qt's vector fill.
void FillPixels(QRgb* p, std::size_t count, QRgb value) {
#ifdef QMX_STRING_STORE
  static_assert(sizeof(QRgb) == 4);
  asm volatile("rep stosl" : "+D"(p), "+c"(count) : "a"(value) : "memory");
#else
  std::fill_n(p, count, value);
#endif
}

}  // namespace

void QtImageSurface::Settle() const { SettleExcept(0, 0, 0, 0); }

void QtImageSurface::SettleAround(long long left, long long top, long long right, long long bottom) {
  SettleExcept(left, top, right, bottom);
}

void QtImageSurface::SettleExcept(long long left, long long top, long long right, long long bottom) const {
  if (!clearPending_) return;
  clearPending_ = false;
  auto* const pixels = reinterpret_cast<QRgb*>(image_.bits());
  const QRgb value = clearValue_;
  // Device pixels [fromX, toX) x [fromY, toY), less the rectangle left out.
  const auto fill = [&](long long fromX, long long fromY, long long toX, long long toY) {
    const auto piece = [&](long long l, long long t, long long r, long long b) {
      if (l >= r || t >= b) return;
      if (l == 0 && r == image_.width()) {
        FillPixels(pixels + t * stride_, static_cast<std::size_t>(stride_) * static_cast<std::size_t>(b - t), value);
        return;
      }
      for (long long y = t; y < b; ++y) std::fill_n(pixels + y * stride_ + l, r - l, value);
    };
    const long long midTop = std::clamp(top, fromY, toY);
    const long long midBottom = std::clamp(bottom, fromY, toY);
    if (left >= right || midTop >= midBottom || right <= fromX || left >= toX) {
      piece(fromX, fromY, toX, toY);
      return;
    }
    piece(fromX, fromY, toX, midTop);
    piece(fromX, midTop, std::min(left, toX), midBottom);
    piece(std::max(right, fromX), midTop, toX, midBottom);
    piece(fromX, midBottom, toX, toY);
  };
  if (!cleanValid_ || cleanValue_ != value) {
    fill(0, 0, image_.width(), image_.height());
  } else {
    // Only the tiles drawn on since the surface last held this colour
    // throughout; neighbouring ones along a row of tiles in one go.
    for (int ty = 0; ty < tileRows_; ++ty) {
      const unsigned char* row = dirtyTiles_.data() + static_cast<std::size_t>(ty) * tileColumns_;
      for (int tx = 0; tx < tileColumns_;) {
        if (row[tx] == 0) {
          ++tx;
          continue;
        }
        const int from = tx;
        while (tx < tileColumns_ && row[tx] != 0) ++tx;
        fill(static_cast<long long>(from) * kTile, static_cast<long long>(ty) * kTile,
             std::min(static_cast<long long>(tx) * kTile, static_cast<long long>(image_.width())),
             std::min(static_cast<long long>(ty + 1) * kTile, static_cast<long long>(image_.height())));
      }
    }
  }
  cleanValid_ = true;
  cleanValue_ = value;
  std::fill(dirtyTiles_.begin(), dirtyTiles_.end(), 0);
}

void QtImageSurface::MarkDrawn(long long left, long long top, long long right, long long bottom) {
  if (left >= right || top >= bottom) return;
  const auto lastX = static_cast<int>((right - 1) / kTile);
  const auto lastY = static_cast<int>((bottom - 1) / kTile);
  for (auto ty = static_cast<int>(top / kTile); ty <= lastY; ++ty) {
    unsigned char* row = dirtyTiles_.data() + static_cast<std::size_t>(ty) * tileColumns_;
    std::fill(row + left / kTile, row + lastX + 1, 1);
  }
}

void QtImageSurface::DrawRun(long long fixed, long long start, long long count, int step, bool vertical) {
  // A line as wide as the pen, every row (or column) of it dotted alike.
  const long long phase = dotPhase_;
  dotPhase_ = static_cast<int>((phase + count) % (2 * dotRun_));
  if (vertical) {
    // Down a column all of the pen's width at once: the rows are far apart
    // in memory, each visited once.
    DrawRunLine(fixed, start, count, step, true, phase, lineWidth_);
    return;
  }
  for (int across = 0; across < lineWidth_; ++across) DrawRunLine(fixed + across, start, count, step, false, phase, 1);
}

void QtImageSurface::DrawRunLine(long long fixed, long long start, long long count, int step, bool vertical,
                                 long long phase, int width) {
  // Device pixels start, start + step, ... (count of them) along a row or
  // column, the dot pattern continuing from phase; along a column, width
  // pixels side by side.
  const long long limit = vertical ? image_.height() : image_.width();
  const long long across = vertical ? image_.width() : image_.height();
  if (fixed < 0 || fixed >= across) return;
  const auto wide = static_cast<int>(std::min<long long>(width, across - fixed));
  long long first = step > 0 ? -start : start - limit + 1;
  long long end = step > 0 ? limit - start : start + 1;
  first = std::max(first, 0LL);
  end = std::min(end, count);
  if (first >= end) return;

  QRgb* bits = Bits();
  const long long low = std::min(start + first * step, start + (end - 1) * step);
  const long long high = std::max(start + first * step, start + (end - 1) * step) + 1;
  if (vertical) {
    MarkDrawn(fixed, low, fixed + wide, high);
  } else {
    MarkDrawn(low, fixed, high, fixed + 1);
  }
  const qsizetype along = vertical ? stride_ : 1;
  const qsizetype origin = vertical ? static_cast<qsizetype>(fixed) : static_cast<qsizetype>(fixed) * stride_;
  QRgb* p = bits + origin + static_cast<qsizetype>(start + first * step) * along;
  const qsizetype advance = along * step;
  const QRgb on = ToRgb(pen_.color);
  if (pen_.style == PenStyle::kSolid) {
    for (long long i = first; i < end; ++i, p += advance) std::fill_n(p, wide, on);
    return;
  }
  const QRgb off = ToRgb(backgroundColor_);
  const int period = 2 * dotRun_;
  int dot = static_cast<int>((phase + first) % period);
  for (long long i = first; i < end; ++i, p += advance) {
    std::fill_n(p, wide, dot < dotRun_ ? on : off);
    if (++dot == period) dot = 0;
  }
}

void QtImageSurface::LineTo(int x, int y) {
  const int x1 = curX_;
  const int y1 = curY_;
  curX_ = x;
  curY_ = y;
  Drawing drawing;
  drawing.kind = DrawingKind::kLine;
  drawing.continuesPath = !atPathStart_;
  atPathStart_ = false;
  drawing.style = pen_.style;
  drawing.color = pen_.color;
  drawing.background = backgroundColor_;
  drawing.where = Rect{x1, y1, x, y};
  drawing.touched = Rect{std::min(x1, x), std::min(y1, y), std::max(x1, x) + 1, std::max(y1, y) + 1};
  Keep(std::move(drawing), Rect{});

  // Straight lines (grid, outlines) run along one row or column, clipped
  // once: from the first device pixel of the first window pixel to the
  // pen's width past the first device pixel of the last.
  if ((y == y1) != (x == x1)) {
    const bool vertical = x == x1;
    const long long from = vertical ? y1 : x1;
    const long long to = vertical ? y : x;
    const long long low = Device(std::min(from, to + (to < from ? 1 : 0)));
    const long long high = Device(std::max(from, to - (to > from ? 1 : 0))) + lineWidth_;
    const long long fixed = Device(vertical ? x : y);
    if (to > from) {
      DrawRun(fixed, low, high - low, 1, vertical);
    } else {
      DrawRun(fixed, high - 1, high - low, -1, vertical);
    }
    return;
  }
  DrawDiagonal(x1, y1, x, y);
}

void QtImageSurface::DrawDiagonal(int x1, int y1, int x2, int y2) {
  // Bresenham between the end points' first device pixels, the end point
  // excluded, each point as wide as the pen; a dotted pen's gaps show the
  // background colour.
  long long x0 = Device(x1);
  long long y0 = Device(y1);
  const long long x = Device(x2);
  const long long y = Device(y2);
  const long long dx = std::llabs(x - x0);
  const long long dy = -std::llabs(y - y0);
  const int sx = x0 < x ? 1 : -1;
  const int sy = y0 < y ? 1 : -1;
  long long err = dx + dy;
  const QRgb on = ToRgb(pen_.color);
  const QRgb off = ToRgb(backgroundColor_);
  const int period = 2 * dotRun_;
  while (x0 != x || y0 != y) {
    const bool drawn = pen_.style == PenStyle::kSolid || dotPhase_ < dotRun_;
    FillDevice(x0, y0, x0 + lineWidth_, y0 + lineWidth_, drawn ? on : off);
    dotPhase_ = (dotPhase_ + 1) % period;
    const long long e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void QtImageSurface::FillDevice(long long left, long long top, long long right, long long bottom, QRgb value) {
  left = std::max(left, 0LL);
  top = std::max(top, 0LL);
  right = std::min(right, static_cast<long long>(image_.width()));
  bottom = std::min(bottom, static_cast<long long>(image_.height()));
  if (left >= right || top >= bottom) return;
  QRgb* const firstRow = Bits() + static_cast<qsizetype>(top) * stride_ + static_cast<qsizetype>(left);
  MarkDrawn(left, top, right, bottom);
  const auto count = static_cast<std::size_t>(right - left);
  if (count == 1) {  // a waveform's column at one device pixel per pixel
    QRgb* p = firstRow;
    for (long long y = top; y < bottom; ++y, p += stride_) *p = value;
    return;
  }
  if (count == 2) {  // a waveform's column at two device pixels per pixel
    const std::uint64_t pair = (std::uint64_t{value} << 32) | value;
    QRgb* p = firstRow;
    for (long long y = top; y < bottom; ++y, p += stride_) std::memcpy(p, &pair, sizeof pair);
    return;
  }
  if (count <= kNarrowFill) {
    QRgb* row = firstRow;
    for (long long y = top; y < bottom; ++y, row += stride_) std::fill_n(row, count, value);
    return;
  }
  // The first row pixel by pixel, the others copied from it.
  std::fill_n(firstRow, count, value);
  QRgb* row = firstRow;
  for (long long y = top + 1; y < bottom; ++y) {
    row += stride_;
    std::memcpy(row, firstRow, count * sizeof(QRgb));
  }
}

void QtImageSurface::FillSolidRect(const Rect& area, Color color) {
  backgroundColor_ = color;
  const int left = std::max(area.left, 0);
  const int top = std::max(area.top, 0);
  const int right = std::min(area.right, width_);
  const int bottom = std::min(area.bottom, height_);
  if (left >= right || top >= bottom) return;
  const Rect clipped{left, top, right, bottom};
  Drawing drawing;
  drawing.kind = DrawingKind::kFill;
  drawing.where = clipped;
  drawing.color = color;
  drawing.touched = clipped;
  Keep(std::move(drawing), clipped);

  const QRgb value = ToRgb(color);
  if (left == 0 && top == 0 && right == width_ && bottom == height_) {
    // Written when something else is drawn or the image is read: a redraw
    // clears the surface and fills the plot at once, and each device pixel
    // is then written once.
    clearPending_ = true;
    clearValue_ = value;
    return;
  }
  // A fill up to the surface's edge takes the device pixels the edge leaves
  // over when the window's size times the scale is not whole.
  const long long deviceLeft = Device(left);
  const long long deviceTop = Device(top);
  const long long deviceRight = right == width_ ? image_.width() : Device(right);
  const long long deviceBottom = bottom == height_ ? image_.height() : Device(bottom);
  SettleAround(deviceLeft, deviceTop, deviceRight, deviceBottom);
  FillDevice(deviceLeft, deviceTop, deviceRight, deviceBottom, value);
}

void QtImageSurface::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // The clip markers along a waveform's edge are pixels of one row next to
  // each other: kept as one drawing.
  Drawing* run = drawings_.empty() ? nullptr : &drawings_.back();
  if (run != nullptr && run->kind == DrawingKind::kPixel && run->color == color && run->where.top == y &&
      run->where.right == x - 1) {
    run->where.right = x;
    run->touched.right = x + 1;
  } else {
    Drawing drawing;
    drawing.kind = DrawingKind::kPixel;
    drawing.where = Rect{x, y, x, y};
    drawing.color = color;
    drawing.touched = Rect{x, y, x + 1, y + 1};
    Keep(std::move(drawing), Rect{});
  }
  if (scale_ == 1.0) {
    Bits()[static_cast<qsizetype>(y) * stride_ + x] = ToRgb(color);
    MarkDrawn(x, y, x + 1LL, y + 1LL);
    return;
  }
  FillDevice(Device(x), Device(y), Device(x + 1LL), Device(y + 1LL), ToRgb(color));
}

void QtImageSurface::FillColumn(int x, int top, int bottom, Color color) {
  if (top > bottom || x < 0 || x >= width_) return;
  // A waveform is hundreds of columns, each next to the last: kept as one
  // drawing, its spans in a list of their own.
  // A clip marker drawn after each column lies left of the next one, so the
  // next column may join the run drawn before the markers.
  Drawing* run = nullptr;
  for (auto it = drawings_.rbegin(); it != drawings_.rend() && it - drawings_.rbegin() < kColumnLookBack; ++it) {
    if (it->kind == DrawingKind::kColumn) {
      run = &*it;
      break;
    }
    if (it->touched.right > x) break;
  }
  if (run != nullptr && run->kind == DrawingKind::kColumn && run->color == color && run->where.right == x - 1 &&
      run->spans + static_cast<std::size_t>(x - run->where.left) == columnSpans_.size()) {
    run->where.right = x;
    Rect& t = run->touched;
    t = Rect{t.left, std::min(t.top, std::max(top, 0)), std::min(x + 1, width_),
             std::max(t.bottom, std::min(bottom + 1, height_))};
    columnSpans_.push_back(Rect{x, top, x, bottom});
  } else {
    Drawing drawing;
    drawing.kind = DrawingKind::kColumn;
    drawing.where = Rect{x, top, x, bottom};
    drawing.spans = columnSpans_.size();
    drawing.color = color;
    drawing.touched = Rect{x, top, x + 1, bottom + 1};
    const std::size_t kept = drawings_.size();
    Keep(std::move(drawing), Rect{});
    if (drawings_.size() > kept) columnSpans_.push_back(Rect{x, top, x, bottom});
  }
  FillDevice(Device(x), Device(top), Device(x + 1LL), Device(bottom) + lineWidth_, ToRgb(color));
}

void QtImageSurface::OutlineBox(const Rect& box, Color color) {
  Drawing drawing;
  drawing.kind = DrawingKind::kOutline;
  drawing.where = box;
  drawing.color = color;
  drawing.touched = Rect{std::min(box.left, box.right), std::min(box.top, box.bottom),
                         std::max(box.left, box.right) + 1, std::max(box.top, box.bottom) + 1};
  Keep(std::move(drawing), Rect{});
  // The device pixels of the box's edge pixels, the edges on the outer ones.
  const long long left = Device(box.left);
  const long long top = Device(box.top);
  const long long right = Device(box.right + 1LL);
  const long long bottom = Device(box.bottom + 1LL);
  const QRgb value = ToRgb(color);
  FillDevice(left, top, left + lineWidth_, bottom, value);
  FillDevice(right - lineWidth_, top, right, bottom, value);
  FillDevice(left, top, right, top + lineWidth_, value);
  FillDevice(left, bottom - lineWidth_, right, bottom, value);
}

Color QtImageSurface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color{};
  Settle();
  return FromRgb(image_.pixel(static_cast<int>(Device(x)), static_cast<int>(Device(y))));
}

Color QtImageSurface::SetTextColor(Color color) { return std::exchange(textColor_, color); }
Color QtImageSurface::SetBackgroundColor(Color color) { return std::exchange(backgroundColor_, color); }
PenSpec QtImageSurface::SelectPen(const PenSpec& pen) { return std::exchange(pen_, pen); }
FontSpec QtImageSurface::SelectFont(const FontSpec& font) { return std::exchange(font_, font); }
void QtImageSurface::SetTextAlign(TextAlign align) { align_ = align; }
Color QtImageSurface::ButtonFace() const { return buttonFace_; }

Color ApplicationButtonFace() { return FromRgb(QGuiApplication::palette().color(QPalette::Button).rgb()); }

namespace {

// The rows each glyph of the graph's texts covers as the font renders it:
// its top and one past its bottom, counted from the baseline.
std::vector<std::pair<int, int>> GlyphRows(const QFont& font) {
  static const QString sample = QStringLiteral("0123456789V-.mS");
  const QFontMetrics metrics(font);
  const int gap = 2;
  const int baseline = gap + metrics.ascent();
  int width = gap;
  for (const QChar c : sample) width += metrics.horizontalAdvance(c) + gap;
  QImage image(width, metrics.height() + 2 * gap, QImage::Format_RGB32);
  image.fill(Qt::white);
  std::vector<std::pair<int, int>> columns;  // each glyph's [from, to)
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int x = gap;
    for (const QChar c : sample) {
      const int advance = metrics.horizontalAdvance(c);
      painter.drawText(x, baseline, QString(c));
      columns.emplace_back(x, x + advance);
      x += advance + gap;
    }
  }
  std::vector<std::pair<int, int>> rows;
  for (const auto& [from, to] : columns) {
    int top = 0;
    int bottom = 0;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      if (std::any_of(line + from, line + std::min(to, image.width()), [](QRgb v) { return qRed(v) != 255; })) {
        if (top == bottom) top = y - baseline;
        bottom = y - baseline + 1;
      }
    }
    rows.emplace_back(top, bottom);
  }
  return rows;
}

// A face's hinting rounds its glyphs to whole pixels at each size on its
// own: at 12 pixels a digit may be 7 rows tall, at 24 pixels 16. So the
// size that fits the scaled cell may draw text taller than the scale, and
// the labels would look heavier than at one device pixel per pixel. Of that
// size and those below it, the one whose glyphs' heights are nearest to the
// scale times theirs at one device pixel per pixel is taken.
QFont ScaledCellFont(const FontSpec& spec, double scale) {
  FontSpec device = spec;
  device.height = std::max(1, static_cast<int>(std::lround(spec.height * scale)));
  QFont best = CellHeightFont(device);
  const std::vector<std::pair<int, int>> plain = GlyphRows(CellHeightFont(spec));
  // The largest distance of a glyph's height from what it should be, and
  // whether the glyphs are all shorter than they should be.
  const auto misfit = [&plain, scale](const QFont& font, bool& shorter) {
    const std::vector<std::pair<int, int>> rows = GlyphRows(font);
    double worst = 0.0;
    shorter = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double wanted = (plain[i].second - plain[i].first) * scale;
      const int height = rows[i].second - rows[i].first;
      worst = std::max(worst, std::abs(height - wanted));
      shorter = shorter && height < wanted;
    }
    return worst;
  };
  bool shorter = false;
  double bestMisfit = misfit(best, shorter);
  QFont smaller = best;
  for (int pixels = best.pixelSize() - 1; pixels >= 1 && !shorter; --pixels) {
    smaller.setPixelSize(pixels);
    const double m = misfit(smaller, shorter);
    if (m < bestMisfit) {
      best = smaller;
      bestMisfit = m;
    }
  }
  return best;
}

}  // namespace

const QtImageSurface::LoadedFont& QtImageSurface::FontFor(const FontSpec& spec) {
  std::string key;
  AppendFontKey(key, spec);
  auto it = fonts_.find(key);
  if (it == fonts_.end()) {
    LoadedFont loaded;
    loaded.plain = CellHeightFont(spec);
    const QFontMetrics plain(loaded.plain);
    loaded.plainHeight = plain.ascent() + plain.descent();
    // Text is rendered at the device's size, not magnified.
    loaded.font = scale_ == 1.0 ? loaded.plain : ScaledCellFont(spec, scale_);
    const QFontMetrics metrics(loaded.font);
    loaded.ascent = metrics.ascent();
    loaded.height = metrics.ascent() + metrics.descent();
    it = fonts_.emplace(std::move(key), std::move(loaded)).first;
  }
  return it->second;
}

const QtImageSurface::Cell& QtImageSurface::CellFor(std::string_view text) {
  // The key is built in place: the readouts ask for their cells on every tick.
  cellKey_.clear();
  AppendFontKey(cellKey_, font_);
  cellKey_ += '\x1f';
  AppendBytes(cellKey_, ToRgb(textColor_));
  AppendBytes(cellKey_, ToRgb(backgroundColor_));
  cellKey_ += text;
  auto it = cells_.find(cellKey_);
  if (it != cells_.end()) return it->second;
  if (cells_.size() >= kMaxCells) cells_.clear();

  const LoadedFont& font = FontFor(font_);
  const QString string = ToQString(text);
  Cell cell;
  const int width = QFontMetrics(font.font).horizontalAdvance(string);
  cell.width = scale_ == 1.0 ? width : QFontMetrics(font.plain).horizontalAdvance(string);
  cell.height = font.plainHeight;
  cell.image = QImage(std::max(width, 0), font.height, QImage::Format_RGB32);
  cell.image.fill(ToRgb(backgroundColor_));
  if (!cell.image.isNull()) {
    QPainter painter(&cell.image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font.font);
    painter.setPen(QColor(ToRgb(textColor_)));
    painter.drawText(0, font.ascent, string);
  }
  return cells_.emplace(cellKey_, std::move(cell)).first->second;
}

void QtImageSurface::TextOut(int x, int y, std::string_view text) {
  if (text.empty()) return;
  const Cell& cell = CellFor(text);
  const int plainHeight = cell.height;
  // The window pixels the text's cell covers, as at one device pixel per
  // pixel: its bottom on y, its right end (or its middle) on x.
  const long long left = align_ == TextAlign::kBottomCenter ? x - cell.width / 2LL : x - static_cast<long long>(cell.width);
  const long long right = left + cell.width;
  const long long top = static_cast<long long>(y) - plainHeight;
  const Rect visible{static_cast<int>(std::max(left, 0LL)), static_cast<int>(std::max(top, 0LL)),
                     static_cast<int>(std::min(right, static_cast<long long>(width_))), std::min(y, height_)};
  // A text placed far off the surface draws nothing.
  if (visible.left >= visible.right || visible.top >= visible.bottom) return;

  Drawing drawing;
  drawing.kind = DrawingKind::kText;
  drawing.align = align_;
  drawing.where = Rect{x, y, x, y};
  drawing.color = textColor_;
  drawing.background = backgroundColor_;
  drawing.font = font_;
  drawing.text = std::string(text);
  drawing.touched = visible;
  Keep(std::move(drawing), visible);

  // Those window pixels' device pixels. The rendered cell sits on their
  // bottom, on their right end or in their middle, and is cut to them; what
  // it leaves is the background. At one device pixel per pixel the rendered
  // cell is exactly those pixels.
  const long long areaLeft = Device(left);
  const long long areaRight = Device(right);
  const long long fromX = Device(visible.left);
  const long long toX = visible.right == width_ ? image_.width() : Device(visible.right);
  const long long fromY = Device(visible.top);
  const long long toY = visible.bottom == height_ ? image_.height() : Device(visible.bottom);
  const long long cellWidth = cell.image.width();
  const long long cellHeight = cell.image.height();
  const long long cellLeft = align_ == TextAlign::kBottomCenter ? areaLeft + (areaRight - areaLeft - cellWidth) / 2
                                                                : areaRight - cellWidth;
  const long long cellTop = Device(y) - cellHeight;
  if (scale_ != 1.0) FillDevice(fromX, fromY, toX, toY, ToRgb(backgroundColor_));
  const long long copyFromX = std::max(fromX, cellLeft);
  const long long copyToX = std::min(toX, cellLeft + cellWidth);
  const long long copyFromY = std::max(fromY, cellTop);
  const long long copyToY = std::min(toY, cellTop + cellHeight);
  if (copyFromX >= copyToX || copyFromY >= copyToY) return;
  Settle();
  MarkDrawn(copyFromX, copyFromY, copyToX, copyToY);
  const auto bytes = static_cast<std::size_t>(copyToX - copyFromX) * sizeof(QRgb);
  for (long long row = copyFromY; row < copyToY; ++row) {
    const QRgb* source =
        reinterpret_cast<const QRgb*>(cell.image.constScanLine(static_cast<int>(row - cellTop))) +
        (copyFromX - cellLeft);
    QRgb* target = reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(row))) + copyFromX;
    std::memcpy(target, source, bytes);
  }
}

}  // namespace qmx
