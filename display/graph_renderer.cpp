/*
 * Turns the tool state, the fixed geometry and the waveform columns into drawing calls on a
 * Surface, reading all three by reference and changing none. Scoped helpers remember the font, pen
 * or colours a call replaces and restore them on exit. The background colour links separate draws:
 * a fill sets it and dotted lines drawn later show it in their gaps, so the step scale belongs
 * after the plot's fill and before any other fill. The two readouts clear their own strip first,
 * so each can be redrawn alone.
 */
#include "display/graph_renderer.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/unit_names.h"
#include "display/drawing_primitives.h"
#include "input/numeric_text.h"

namespace qmx {

namespace {

constexpr const char* kFontFace = "MSゴシック";
constexpr int kNormalWeight = 400;

// The readouts show only voltages the unit can be asked for, with a margin;
// -100.0 means no voltage. NaN counts as outside.
bool IsShownVoltage(double volts) { return volts >= -11.0 && volts <= 11.0; }

std::string DecimalText(std::int64_t value) {
  // A 64-bit value needs at most 20 characters with its sign, so 24 cannot run out. No terminator
  // is written; result.ptr marks the end.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Selects a font, alignment and colours for the texts of one operation and
// puts font and colours back when it ends.
class TextScope {
 public:
  // Each select or set call returns the value it replaced, and the members keep those values for
  // the destructor. The alignment is not saved, so it stays as set after the scope ends.
  TextScope(Surface& surface, const FontSpec& font, TextAlign align, Color text, Color background)
      : surface_(surface),
        font_(surface.SelectFont(font)),
        text_(surface.SetTextColor(text)),
        background_(surface.SetBackgroundColor(background)) {
    surface.SetTextAlign(align);
  }
  ~TextScope() {
    surface_.SetTextColor(text_);
    surface_.SetBackgroundColor(background_);
    surface_.SelectFont(font_);
  }
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

 private:
  Surface& surface_;
  FontSpec font_;
  Color text_;
  Color background_;
};

// Selects a pen for one operation and puts the previous one back.
class PenScope {
 public:
  PenScope(Surface& surface, const PenSpec& pen) : surface_(surface), previous_(surface.SelectPen(pen)) {}
  ~PenScope() { surface_.SelectPen(previous_); }
  PenScope(const PenScope&) = delete;
  PenScope& operator=(const PenScope&) = delete;

 private:
  Surface& surface_;
  PenSpec previous_;
};

}  // namespace

GraphFonts CreateGraphFonts() {
  const auto font = [](int height) { return FontSpec{height, kNormalWeight, kFontFace}; };
  // Filled by position, so the order must follow the fields of GraphFonts: the 27 goes to the
  // voltage entry.
  return GraphFonts{font(27), font(12), font(12), font(12), font(12), font(12)};
}

// The members are references, so each drawing call sees the current state and columns without the
// renderer being told of a change.
GraphRenderer::GraphRenderer(const GraphGeometry& geometry, const WaveformColumns& columns,
                             const GraphFonts& fonts, const ToolState& state, const Rect& clientRect)
    : geometry_(geometry), columns_(columns), fonts_(fonts), state_(state), clientRect_(clientRect) {}

int GraphRenderer::StepToX(std::uint32_t step) const {
  // The qualifier picks the free function; a plain StepToX here would find this member instead.
  return qmx::StepToX(geometry_.plotRect, state_.stepCount, step);
}

void GraphRenderer::DrawStepLabel(Surface& surface, std::uint32_t step) const {
  const int x = StepToX(step);
  const TextScope text(surface, fonts_.axisFont, TextAlign::kBottomCenter, graph_colors::kText,
                       surface.ButtonFace());
  // Labels count from 1 and steps from 0, so step 20 reads 21. Widening before the addition keeps
  // the highest 32-bit step from wrapping to 0.
  surface.TextOut(x, geometry_.stepLabelBottom, DecimalText(static_cast<std::int64_t>(step) + 1));
}

void GraphRenderer::DrawStepGridLine(Surface& surface, std::uint32_t step) const {
  const int x = StepToX(step);
  const PenScope pen(surface, PenSpec{PenStyle::kDot, graph_colors::kGrid});
  DrawVLine(surface, x, geometry_.plotRect.top, geometry_.plotRect.bottom);
}

void GraphRenderer::DrawLoadedSequence(Surface& surface, std::int32_t status) const {
  const Rect& plot = geometry_.plotRect;
  DrawGraphBase(surface);
  // The scale has to come while the background colour is still the plot's fill, because the badge
  // replaces it with its own. The waveform goes last so that it lies over the grid lines.
  DrawStepScale(surface, plot.left, plot.right);
  DrawStatusBadge(surface, status);
  DrawSequenceSummary(surface);
  DrawWaveform(surface, plot.left, plot.right);
}

void GraphRenderer::DrawGraphBase(Surface& surface) const {
  const Rect& plot = geometry_.plotRect;
  const Color face = surface.ButtonFace();
  FillBox(surface, clientRect_, face);
  // The frame's own pixels are filled as well: on a denser screen its outline
  // covers only part of them, and the plot's fill must reach the outline.
  FillBox(surface, geometry_.frameRect, state_.dataLoaded ? graph_colors::kPlotLoaded : face);
  DrawBoxOutline(surface, geometry_.frameRect, graph_colors::kOutline);
  DrawBoxOutline(surface, geometry_.deviceGroupRect, graph_colors::kOutline);
  DrawBoxOutline(surface, geometry_.directGroupRect, graph_colors::kOutline);
  DrawBoxOutline(surface, geometry_.programGroupRect, graph_colors::kOutline);

  const FontSpec previousFont = surface.SelectFont(fonts_.axisFont);
  {
    // The gaps of the dotted lines show the plot's fill, the last box filled.
    PenScope pen(surface, PenSpec{PenStyle::kSolid, graph_colors::kGrid});
    DrawHLine(surface, plot.left, plot.right, geometry_.gridYPositive[10]);
    DrawHLine(surface, plot.left, plot.right, geometry_.gridYPositive[0]);
    DrawHLine(surface, plot.left, plot.right, geometry_.gridYNegative[10]);
    // The scope stays open across this change, and its destructor restores the pen that was
    // selected before the solid one.
    surface.SelectPen(PenSpec{PenStyle::kDot, graph_colors::kGrid});
    // Ends when k reaches 0, before the unsigned index could wrap; the 0 V line has already been
    // drawn solid.
    for (std::size_t k = 9; k >= 1; --k) DrawHLine(surface, plot.left, plot.right, geometry_.gridYPositive[k]);
    for (std::size_t k = 1; k <= 9; ++k) DrawHLine(surface, plot.left, plot.right, geometry_.gridYNegative[k]);
  }
  {
    const TextScope text(surface, fonts_.axisFont, TextAlign::kBottomRight, graph_colors::kText, face);
    // Even voltages only, top to bottom; each 12-pixel cell is centred on its
    // line and ends 4 pixels left of the plot.
    const struct {
      const char* text;
      int row;
    } labels[] = {
        {"10V", geometry_.gridYPositive[10]}, {"8V", geometry_.gridYPositive[8]},
        {"6V", geometry_.gridYPositive[6]},   {"4V", geometry_.gridYPositive[4]},
        {"2V", geometry_.gridYPositive[2]},   {"0V", geometry_.gridYPositive[0]},
        {"-2V", geometry_.gridYNegative[2]},  {"-4V", geometry_.gridYNegative[4]},
        {"-6V", geometry_.gridYNegative[6]},  {"-8V", geometry_.gridYNegative[8]},
        {"-10V", geometry_.gridYNegative[10]},
    };
    for (const auto& label : labels) surface.TextOut(plot.left - 4, label.row + 6, label.text);
  }
  surface.SelectFont(previousFont);
}

void GraphRenderer::DrawStepScale(Surface& surface, int xFrom, int xTo) const {
  // With 100 steps the interval is 20, which gives steps 0, 20, 40, 60 and 80, labelled 1, 21, 41,
  // 61 and 81. The end position, 100, gets no line. In an empty sequence step 0 lies at
  // kOffSurfaceX and the range check drops it.
  const std::int64_t interval = StepScaleInterval(state_.stepCount);
  const auto drawStep = [&](std::uint32_t step) {
    const int x = StepToX(step);
    if (xFrom <= x && x <= xTo) {
      DrawStepLabel(surface, step);
      DrawStepGridLine(surface, step);
    }
  };
  drawStep(0);
  for (std::int64_t s = interval; s < state_.stepCount; s += interval) drawStep(static_cast<std::uint32_t>(s));
}

void GraphRenderer::DrawWaveform(Surface& surface, int xFrom, int xTo) const {
  const Rect& plot = geometry_.plotRect;
  // Only columns the last build wrote: none for an empty sequence.
  const std::int64_t count = static_cast<std::int64_t>(columns_.Size());
  const std::int64_t from = std::max<std::int64_t>(xFrom, plot.left);
  // Entry 0 of the column arrays belongs to plot.left. With no columns the limit becomes plot.left
  // - 1 and the loop does not run; a signed count keeps 0 - 1 from wrapping.
  const std::int64_t to = std::min<std::int64_t>(xTo, plot.left + count - 1);
  for (std::int64_t x64 = from; x64 <= to; ++x64) {
    const auto x = static_cast<int>(x64);
    const auto c = static_cast<std::size_t>(x64 - plot.left);
    // Drawn before the clip marker, which would otherwise be painted over where the column reaches
    // the plot's edge.
    surface.FillColumn(x, columns_.columnMinY[c], columns_.columnMaxY[c], graph_colors::kWaveform);
    if (columns_.columnClip[c] == kClipBelow) {
      surface.SetPixel(x, plot.bottom, graph_colors::kClipMarker);
    } else if (columns_.columnClip[c] == kClipAbove) {
      surface.SetPixel(x, plot.top, graph_colors::kClipMarker);
    }
  }
}

void GraphRenderer::DrawStatusBadge(Surface& surface, std::int32_t status) const {
  const char* text = "";
  // Both defaults stand when outputMode is 0, leaving an empty outlined box. In other modes an
  // unknown status keeps the button face, and the text stays empty if StatusName returns null.
  Color fill = surface.ButtonFace();
  if (state_.outputMode != 0) {
    switch (status) {
      case kStatusNoData: fill = graph_colors::kBadgeNoData; break;
      case kStatusReady: fill = graph_colors::kBadgeReady; break;
      case kStatusWaiting: fill = graph_colors::kBadgeWaiting; break;
      case kStatusRunning: fill = graph_colors::kBadgeRunning; break;
      default: break;
    }
    if (const char* name = StatusName(status)) text = name;
  }
  const Rect& badge = geometry_.badgeRect;
  FillBox(surface, badge, fill);
  DrawBoxOutline(surface, badge, graph_colors::kOutline);
  const TextScope scope(surface, fonts_.badgeFont, TextAlign::kBottomCenter, graph_colors::kText, fill);
  surface.TextOut(badge.left + (badge.right - badge.left) / 2, badge.bottom - 8, text);
}

void GraphRenderer::DrawSequenceSummary(Surface& surface) const {
  const Rect& plot = geometry_.plotRect;
  const TextScope scope(surface, fonts_.summaryFont, TextAlign::kBottomRight, graph_colors::kText,
                        surface.ButtonFace());
  surface.TextOut(plot.right + 18, plot.top + 12, DecimalText(state_.stepCount));
  // In the step-trigger modes the trigger, not the step time, paces a run.
  if (state_.outputMode != 4 && state_.outputMode != 5) {
    surface.TextOut(plot.right + 18, plot.bottom + 1, FormatDuration(state_.stepTimeMs, state_.stepCount));
  }
}

void GraphRenderer::DrawDirectVoltage(Surface& surface) const {
  const Rect& strip = geometry_.directReadoutRect;
  // Cleared before the checks, so an earlier value is wiped even when there is nothing to show
  // now.
  FillBox(surface, strip, surface.ButtonFace());
  if (state_.outputMode != 0 || !IsShownVoltage(state_.currentVoltage)) return;
  const TextScope scope(surface, fonts_.directReadoutFont, TextAlign::kBottomRight, graph_colors::kWaveform,
                        surface.ButtonFace());
  surface.TextOut(strip.right - 6, strip.bottom, FormatVoltage(state_.currentVoltage));
}

void GraphRenderer::DrawRunVoltage(Surface& surface, int x) const {
  const Rect& strip = geometry_.runReadoutRect;
  FillBox(surface, strip, surface.ButtonFace());
  // The opposite mode test to the one in DrawDirectVoltage, so for a given state at most one of
  // the two readouts shows a value.
  if (state_.outputMode == 0 || !IsShownVoltage(state_.currentVoltage)) return;
  const TextScope scope(surface, fonts_.runReadoutFont, TextAlign::kBottomCenter, graph_colors::kWaveform,
                        surface.ButtonFace());
  surface.TextOut(x, strip.bottom, FormatVoltage(state_.currentVoltage));
}

std::string FormatDuration(std::int32_t stepTimeMs, std::int32_t stepCount) {
  if (stepTimeMs < 1) return std::string();
  // Multiplied in 64 bits: 60000 ms times 100000 steps is 6000000000, too large for 32 bits. A
  // total of 1000 or more is given in seconds, so 10 ms over 150 steps, 1500 in all, takes that
  // form.
  const std::int64_t total = static_cast<std::int64_t>(stepTimeMs) * stepCount;
  std::string number;
  const bool seconds = total >= 1000;
  if (!FixedPointText(total, seconds ? 3 : 2, number)) return std::string();
  return number + (seconds ? " S" : " mS");
}

std::string FormatVoltage(double volts) { return FixedDecimalText(volts, 4); }

}  // namespace qmx
