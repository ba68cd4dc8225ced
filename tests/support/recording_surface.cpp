/*
 * Draws lines, fills and pixels into an array of colours and logs texts without rendering them.
 * Lines and fills go through SetPixel, which does the clipping and the counting. Each text enters
 * two lists: the log that ClearTexts empties, and the shown texts, which only a later fill
 * removes.
 */
#include "tests/support/recording_surface.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qmx::test {

RecordingSurface::RecordingSurface(int width, int height, Color buttonFace)
    : width_(width), height_(height), buttonFace_(buttonFace),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), buttonFace) {}

void RecordingSurface::MoveTo(int x, int y) {
  curX_ = x;
  curY_ = y;
  // The dot pattern restarts here and nowhere else, so it runs on through a chain of LineTo calls.
  dotPhase_ = 0;
}

void RecordingSurface::LineTo(int x, int y) {
  ++drawCalls_;
  int x0 = curX_;
  int y0 = curY_;
  const int dx = std::abs(x - x0);
  const int dy = -std::abs(y - y0);
  const int sx = x0 < x ? 1 : -1;
  const int sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  // Bresenham's algorithm. The end point is not drawn, as the loop stops on reaching it: from
  // (0,0) to (4,0) sets x 0 to 3.
  while (x0 != x || y0 != y) {
    // A pen that is not solid gives three pixels in its colour, then three in the background
    // colour: phases 0 to 2 are on, 3 to 5 off.
    const bool on = pen_.style == PenStyle::kSolid || (dotPhase_ / 3) % 2 == 0;
    SetPixel(x0, y0, on ? pen_.color : backgroundColor_);
    ++dotPhase_;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
  curX_ = x;
  curY_ = y;
}

void RecordingSurface::FillSolidRect(const Rect& area, Color color) {
  ++drawCalls_;
  // Right and bottom are exclusive. The limits are clipped to the surface first, so a large area
  // costs no extra steps.
  for (int y = std::max(area.top, 0); y < std::min(area.bottom, height_); ++y) {
    for (int x = std::max(area.left, 0); x < std::min(area.right, width_); ++x) SetPixel(x, y, color);
  }
  // The fill colour stays behind as the background colour for later texts and dotted lines.
  backgroundColor_ = color;
  // A text is painted over once a fill covers the bottom row of its cell
  // where it is anchored.
  std::erase_if(shown_, [&area](const TextCall& t) {
    // The cell's bottom row is y - 1: a fill with top 10 and bottom 20 removes a text at y 20 (row
    // 19) but keeps one at y 10 (row 9).
    return t.x >= area.left && t.x < area.right && t.y - 1 >= area.top && t.y - 1 < area.bottom;
  });
}

void RecordingSurface::SetPixel(int x, int y, Color color) {
  // Counted even when the pixel falls outside. A fill of 2 by 3 pixels on the surface therefore
  // adds 7 calls, one of its own and 6 here.
  ++drawCalls_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = color;
}

Color RecordingSurface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color{};
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

// The setters hand back the previous value, so that a caller can restore it.
Color RecordingSurface::SetTextColor(Color color) { return std::exchange(textColor_, color); }
Color RecordingSurface::SetBackgroundColor(Color color) { return std::exchange(backgroundColor_, color); }
PenSpec RecordingSurface::SelectPen(const PenSpec& pen) { return std::exchange(pen_, pen); }
FontSpec RecordingSurface::SelectFont(const FontSpec& font) { return std::exchange(font_, font); }

void RecordingSurface::TextOut(int x, int y, std::string_view text) {
  ++drawCalls_;
  // Colours, font and alignment are stored as they are now; later changes do not touch the entry.
  texts_.push_back(TextCall{x, y, align_, std::string(text), textColor_, backgroundColor_, font_});
  shown_.push_back(texts_.back());
}

std::vector<std::string> RecordingSurface::ShownIn(const Rect& area) const {
  std::vector<std::string> out;
  for (const TextCall& t : shown_) {
    if (!t.text.empty() && t.x >= area.left && t.x <= area.right && t.y >= area.top && t.y <= area.bottom) {
      out.push_back(t.text);
    }
  }
  return out;
}

std::vector<RecordingSurface::TextCall> RecordingSurface::TextsAtRow(int y) const {
  std::vector<TextCall> out;
  std::copy_if(texts_.begin(), texts_.end(), std::back_inserter(out),
               [y](const TextCall& t) { return t.y == y; });
  return out;
}

}  // namespace qmx::test
