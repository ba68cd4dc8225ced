/*
 * Draws each part of the graph onto a surface that keeps its pixels and records its texts, then
 * compares both with the geometry and the tool state. The renderer is built once per test and sees
 * later changes to the state and the waveform columns, so a test changes those, draws and looks.
 * DrawGraphBase fills the plot and also writes the voltage labels; tests of what lies on top
 * therefore draw it first and then clear the recorded texts or take a copy of the pixels.
 */
#include "display/graph_renderer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "display/graph_geometry.h"
#include "display/waveform_columns.h"
#include "tests/support/recording_surface.h"

namespace qmx {
namespace {

namespace colors = graph_colors;
using test::RecordingSurface;

// Given only to the surface, not to the renderer, so wherever a test expects this colour the
// renderer must have taken it from the surface.
constexpr Color kFace{240, 240, 240};

// The main dialog laid out with base units 6 x 12 (96 dots per inch).
class GraphRendererTest : public ::testing::Test {
 protected:
  GraphRendererTest()
      : geometry(ComputeGraphGeometry(Rect{45, 405, 405, 621}, Rect{9, 18, 423, 81}, Rect{9, 108, 423, 189},
                                      Rect{9, 216, 423, 693}, Rect{81, 648, 207, 675}, Rect{117, 135, 225, 171})),
        state(std::make_unique<ToolState>()),
        surface(client.right, client.bottom, kFace),
        renderer(geometry, columns, fonts, *state, client) {}

  // Loads a sequence in the order the columns need: values and count first, then the columns built
  // from them. The copy is not bounds-checked, so volts must fit in stepData. An empty list sets
  // the count to 0 but still marks data as loaded and leaves the old values in stepData.
  void Load(const std::vector<double>& volts) {
    std::copy(volts.begin(), volts.end(), state->stepData.begin());
    state->stepCount = static_cast<std::int32_t>(volts.size());
    state->dataLoaded = true;
    BuildWaveformColumns(geometry.plotRect, state->stepData.data(), state->stepCount, columns);
  }

  // Row by row from the top, so the pixel at x, y is at index y * Width() + x.
  std::vector<Color> Pixels() const {
    std::vector<Color> out;
    for (int y = 0; y < surface.Height(); ++y) {
      for (int x = 0; x < surface.Width(); ++x) out.push_back(surface.GetPixel(x, y));
    }
    return out;
  }

  const Rect& Plot() const { return geometry.plotRect; }

  // Members are initialised in this order, whatever the constructor's list says: client must
  // precede the surface and the renderer, and state must exist before the renderer's argument
  // dereferences it.
  Rect client{0, 0, 434, 705};
  GraphGeometry geometry;
  WaveformColumns columns;
  GraphFonts fonts = CreateGraphFonts();
  std::unique_ptr<ToolState> state;
  RecordingSurface surface;
  GraphRenderer renderer;
};

TEST_F(GraphRendererTest, PlotIsButtonFaceUntilAFileIsLoadedThenWhite) {
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "not loaded");
    state->dataLoaded = loaded;
    renderer.DrawGraphBase(surface);
    const Color plotFill = loaded ? colors::kPlotLoaded : kFace;
    // A row between two grid lines, and the rows of the solid lines.
    const int freeRow = geometry.gridYPositive[5] + 3;
    for (int x = Plot().left; x <= Plot().right; ++x) {
      // Fatal checks inside the pixel loops stop at the first wrong pixel instead of reporting
      // hundreds.
      ASSERT_EQ(surface.GetPixel(x, freeRow), plotFill) << x;
      ASSERT_EQ(surface.GetPixel(x, geometry.gridYPositive[10]), colors::kGrid) << x;
      ASSERT_EQ(surface.GetPixel(x, geometry.gridYPositive[0]), colors::kGrid) << x;
      ASSERT_EQ(surface.GetPixel(x, geometry.gridYNegative[10]), colors::kGrid) << x;
      // Dotted lines: three on, three off, the gaps in the plot's fill.
      const Color dotted = (x - Plot().left) % 6 < 3 ? colors::kGrid : plotFill;
      ASSERT_EQ(surface.GetPixel(x, geometry.gridYPositive[7]), dotted) << x;
      ASSERT_EQ(surface.GetPixel(x, geometry.gridYNegative[3]), dotted) << x;
    }
    // Outside the plot: button face, frames in the outline colour.
    EXPECT_EQ(surface.GetPixel(0, 0), kFace);
    // The frame line itself is one column left of the plot, so two columns left is already outside
    // it.
    EXPECT_EQ(surface.GetPixel(Plot().left - 2, freeRow), kFace);
    const Rect& f = geometry.frameRect;
    // The right and bottom edges of a frame are drawn at those very coordinates, not one pixel
    // before them.
    for (const auto& [x, y] : {std::pair{f.left, f.top}, std::pair{f.right, f.bottom}, std::pair{f.left, freeRow},
                               std::pair{f.right, freeRow}, std::pair{f.left + 50, f.bottom}}) {
      EXPECT_EQ(surface.GetPixel(x, y), colors::kOutline) << x << "," << y;
    }
    for (const Rect& g : {geometry.deviceGroupRect, geometry.directGroupRect, geometry.programGroupRect}) {
      EXPECT_EQ(surface.GetPixel(g.left, g.top + 5), colors::kOutline);
      EXPECT_EQ(surface.GetPixel(g.right, g.bottom), colors::kOutline);
      EXPECT_EQ(surface.GetPixel(g.left + 5, g.bottom), colors::kOutline);
    }
  }
}

TEST_F(GraphRendererTest, GridRowsAreLabelledEveryTwoVolts) {
  renderer.DrawGraphBase(surface);
  // Order matters: the texts are compared in the order they were drawn, from the top row down.
  const std::vector<std::pair<std::string, int>> expected = {
      {"10V", geometry.gridYPositive[10]}, {"8V", geometry.gridYPositive[8]},   {"6V", geometry.gridYPositive[6]},
      {"4V", geometry.gridYPositive[4]},   {"2V", geometry.gridYPositive[2]},   {"0V", geometry.gridYPositive[0]},
      {"-2V", geometry.gridYNegative[2]},  {"-4V", geometry.gridYNegative[4]},  {"-6V", geometry.gridYNegative[6]},
      {"-8V", geometry.gridYNegative[8]},  {"-10V", geometry.gridYNegative[10]}};
  ASSERT_EQ(surface.Texts().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& t = surface.Texts()[i];
    EXPECT_EQ(t.text, expected[i].first);
    EXPECT_EQ(t.x, Plot().left - 4);
    // The text is placed by its bottom edge and the font is 12 high, so 6 rows below the line
    // centres the label on it.
    EXPECT_EQ(t.y, expected[i].second + 6);
    EXPECT_EQ(t.align, TextAlign::kBottomRight);
    EXPECT_EQ(t.textColor, colors::kText);
    EXPECT_EQ(t.backgroundColor, kFace);
    EXPECT_EQ(t.font, fonts.axisFont);
  }
  EXPECT_EQ(fonts.axisFont, (FontSpec{12, 400, "MSゴシック"}));
}

TEST_F(GraphRendererTest, StepScaleLabelsOneBasedStepsAtTheInterval) {
  // Labels count from 1 while steps count from 0. For 100 steps the interval is 20, so steps 0,
  // 20, 40, 60 and 80 read 1 to 81; step 100 is past the end and gets no label. For 16384 steps
  // the interval is 2000 and the last label is 16001.
  const struct {
    int steps;
    std::vector<std::string> labels;
  } rows[] = {{3, {"1", "2", "3"}}, {100, {"1", "21", "41", "61", "81"}}, {16384, {"1", "2001", "4001", "6001", "8001", "10001", "12001", "14001", "16001"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.steps);
    Load(std::vector<double>(static_cast<std::size_t>(row.steps), 0.0));
    // Repaints the plot, which removes the lines of the previous row's scale; the voltage labels
    // it writes are dropped so that only step labels are counted.
    renderer.DrawGraphBase(surface);
    surface.ClearTexts();
    renderer.DrawStepScale(surface, Plot().left, Plot().right);
    ASSERT_EQ(surface.Texts().size(), row.labels.size());
    for (std::size_t i = 0; i < row.labels.size(); ++i) {
      const auto& t = surface.Texts()[i];
      // Back from the label to the zero-based step, so the position is checked against the
      // renderer's own mapping.
      const auto step = static_cast<std::uint32_t>(std::stoi(row.labels[i]) - 1);
      const int x = renderer.StepToX(step);
      EXPECT_EQ(t.text, row.labels[i]);
      EXPECT_EQ(t.x, x);
      EXPECT_EQ(t.y, geometry.stepLabelBottom);
      EXPECT_EQ(t.align, TextAlign::kBottomCenter);
      EXPECT_EQ(t.backgroundColor, kFace);
      // A dotted grid line down the plot, its gaps white.
      EXPECT_EQ(surface.GetPixel(x, Plot().top + 1), colors::kGrid);
      EXPECT_EQ(surface.GetPixel(x, Plot().top + 4), colors::kPlotLoaded);
      EXPECT_EQ(surface.GetPixel(x, Plot().top + 6), colors::kGrid);
    }
  }
}

TEST_F(GraphRendererTest, StepScaleOfAnEmptySequenceDrawsNothing) {
  // Data still counts as loaded here, so it is the zero count that keeps the scale from being
  // drawn.
  Load({});
  renderer.DrawGraphBase(surface);
  surface.ClearTexts();
  const std::vector<Color> before = Pixels();
  renderer.DrawStepScale(surface, Plot().left, Plot().right);
  EXPECT_TRUE(surface.Texts().empty());
  EXPECT_EQ(Pixels(), before);
}

TEST_F(GraphRendererTest, EachWaveformColumnIsBlueExactlyOverItsSpanWithClipMarkers) {
  std::vector<double> volts(100);
  // The amplitude of 14 V exceeds the 11 V at the plot's edges, so some columns are clipped at the
  // top and others at the bottom; the counts at the end prove that both cases occurred.
  for (std::size_t i = 0; i < volts.size(); ++i) volts[i] = 14.0 * std::sin(static_cast<double>(i) * 0.13);
  Load(volts);
  renderer.DrawGraphBase(surface);
  const std::vector<Color> before = Pixels();
  renderer.DrawWaveform(surface, Plot().left, Plot().right);
  int above = 0;
  int below = 0;
  for (int x = 0; x < surface.Width(); ++x) {
    const bool inPlot = x >= Plot().left && x <= Plot().right;
    // Outside the plot the index is held at 0 to stay within the arrays; inPlot keeps that
    // column's values from being used.
    const auto c = static_cast<std::size_t>(inPlot ? x - Plot().left : 0);
    const std::uint8_t clip = inPlot ? columns.columnClip[c] : 0;
    if (inPlot) {
      above += clip == kClipAbove;
      below += clip == kClipBelow;
    }
    for (int y = 0; y < surface.Height(); ++y) {
      // Both ends of a column's span belong to it.
      const bool inSpan = inPlot && y >= columns.columnMinY[c] && y <= columns.columnMaxY[c];
      const bool marker = (clip == kClipAbove && y == Plot().top) || (clip == kClipBelow && y == Plot().bottom);
      // Starts from the picture before the waveform, so each pixel outside the spans and markers
      // must be unchanged. The marker is tested first because it lies over the waveform at the
      // plot's edge.
      Color expected = before[static_cast<std::size_t>(y * surface.Width() + x)];
      if (marker) {
        expected = colors::kClipMarker;
      } else if (inSpan) {
        expected = colors::kWaveform;
      }
      ASSERT_EQ(surface.GetPixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
}

TEST_F(GraphRendererTest, WaveformOfAnEmptySequenceDrawsNothing) {
  // Columns from an earlier sequence must not survive the empty one loaded after it.
  Load({3.0, -3.0, 5.0});
  Load({});
  renderer.DrawGraphBase(surface);
  const std::vector<Color> before = Pixels();
  renderer.DrawWaveform(surface, Plot().left, Plot().right);
  // The widest possible range must neither overflow nor draw when there are no steps.
  renderer.DrawWaveform(surface, INT_MIN, INT_MAX);
  EXPECT_EQ(Pixels(), before);
}

TEST_F(GraphRendererTest, BadgeShowsTheStatusInItsColourUnlessInDirectOutput) {
  const Rect& b = geometry.badgeRect;
  // Only mode 0 hides the status; the out-of-range mode -1 still shows it. The statuses -1 and 4,
  // just outside 0 to 3, leave an empty badge in the button-face colour.
  const struct {
    int mode;
    int status;
    std::string text;
    Color fill;
  } rows[] = {{1, 0, "No data", colors::kBadgeNoData}, {1, 1, "Ready", colors::kBadgeReady},
              {1, 2, "Waiting", colors::kBadgeWaiting}, {1, 3, "Running", colors::kBadgeRunning},
              {-1, 3, "Running", colors::kBadgeRunning}, {1, -1, "", kFace}, {1, 4, "", kFace},
              {0, 1, "", kFace}, {0, 3, "", kFace}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + "/" + std::to_string(row.status));
    state->outputMode = row.mode;
    // Red around and under the badge reveals both a part that was not repainted and any drawing
    // beyond its edges.
    surface.FillSolidRect(Rect{b.left - 3, b.top - 3, b.right + 4, b.bottom + 4}, Color{255, 0, 0});
    surface.ClearTexts();
    renderer.DrawStatusBadge(surface, row.status);
    EXPECT_EQ(surface.GetPixel(b.left + 1, b.top + 1), row.fill);
    EXPECT_EQ(surface.GetPixel(b.right - 1, b.bottom - 1), row.fill);
    for (const auto& [x, y] : {std::pair{b.left, b.top}, std::pair{b.right, b.bottom}, std::pair{b.left, b.bottom},
                               std::pair{b.left + 7, b.top}, std::pair{b.right, b.top + 7}}) {
      EXPECT_EQ(surface.GetPixel(x, y), colors::kOutline) << x << "," << y;
    }
    EXPECT_EQ(surface.GetPixel(b.right + 1, b.bottom + 1), (Color{255, 0, 0}));
    // Fatal, so a second text ends the test here; an empty badge must record no text at all rather
    // than an empty one.
    ASSERT_LE(surface.Texts().size(), 1u);
    const std::string shown = surface.Texts().empty() ? "" : surface.Texts()[0].text;
    EXPECT_EQ(shown, row.text);
    if (!row.text.empty()) {
      const auto& t = surface.Texts()[0];
      EXPECT_EQ(t.x, b.left + (b.right - b.left) / 2);
      EXPECT_EQ(t.y, b.bottom - 8);
      EXPECT_EQ(t.align, TextAlign::kBottomCenter);
      EXPECT_EQ(t.backgroundColor, row.fill);
      EXPECT_EQ(t.textColor, colors::kText);
    }
  }
}

TEST_F(GraphRendererTest, ReadoutsShowVoltagesFromMinusToPlusElevenInTheirModes) {
  const Rect& direct = geometry.directReadoutRect;
  const Rect& run = geometry.runReadoutRect;
  const int x = renderer.StepToX(0) + 30;
  // Mode 0 uses the direct readout and the other modes listed use the run readout. The limits of
  // 11 V are included: 11.0 is shown, but 11.00001 is not, although it would round to the same
  // four decimals. -0.00004 rounds to zero and keeps its sign. NaN shows nothing in either place.
  const struct {
    int mode;
    double volts;
    std::string directText;
    std::string runText;
  } rows[] = {{0, -100.0, "", ""},         {1, -100.0, "", ""},          {0, -11.0, "-11.0000", ""},
              {0, 11.0, "11.0000", ""},    {1, 11.0, "", "11.0000"},     {1, -11.0, "", "-11.0000"},
              {-1, 2.5, "", "2.5000"},     {5, -0.00004, "", "-0.0000"}, {0, 11.00001, "", ""},
              {3, -11.0001, "", ""},       {0, std::nan(""), "", ""},    {2, std::nan(""), "", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + "/" + std::to_string(row.volts));
    state->outputMode = row.mode;
    state->currentVoltage = row.volts;
    // Whatever was there before is cleared.
    surface.FillSolidRect(Rect{0, 0, client.right, client.bottom}, Color{255, 0, 0});
    surface.ClearTexts();
    renderer.DrawDirectVoltage(surface);
    renderer.DrawRunVoltage(surface, x);
    // Both strips are cleared in every row, also the one whose readout is not shown in that mode,
    // so no old voltage remains after a mode change.
    for (const Rect& strip : {direct, run}) {
      EXPECT_EQ(surface.GetPixel(strip.left, strip.top), kFace);
      EXPECT_EQ(surface.GetPixel(strip.right, strip.bottom), kFace);
      // The clearing includes the strip's right and bottom edges and stops there.
      EXPECT_EQ(surface.GetPixel(strip.right + 1, strip.bottom), (Color{255, 0, 0}));
    }
    const auto directTexts = surface.TextsAtRow(direct.bottom);
    const auto runTexts = surface.TextsAtRow(run.bottom);
    // The two readouts are told apart by their bottom rows; equal totals show that no text was
    // placed on another row.
    EXPECT_EQ(surface.Texts().size(), directTexts.size() + runTexts.size());
    EXPECT_EQ(directTexts.empty() ? "" : directTexts[0].text, row.directText);
    EXPECT_EQ(runTexts.empty() ? "" : runTexts[0].text, row.runText);
    for (const auto& t : directTexts) {
      EXPECT_EQ(t.x, direct.right - 6);
      EXPECT_EQ(t.align, TextAlign::kBottomRight);
      EXPECT_EQ(t.textColor, colors::kWaveform);
      EXPECT_EQ(t.backgroundColor, kFace);
    }
    for (const auto& t : runTexts) {
      EXPECT_EQ(t.x, x);
      EXPECT_EQ(t.align, TextAlign::kBottomCenter);
      EXPECT_EQ(t.textColor, colors::kWaveform);
    }
  }
}

TEST_F(GraphRendererTest, RunReadoutAtTheStepOfAnEmptySequenceIsOffTheSurface) {
  state->outputMode = 1;
  state->currentVoltage = 1.0;
  state->stepCount = 0;
  // The readout is still drawn, at the far-left position StepToX gives for an empty sequence, so
  // the text is recorded but lies outside the visible surface.
  renderer.DrawRunVoltage(surface, renderer.StepToX(0));
  ASSERT_EQ(surface.Texts().size(), 1u);
  EXPECT_LT(surface.Texts()[0].x, -100000);
}

TEST_F(GraphRendererTest, SummaryShowsCountAndDurationExceptInStepTriggerModes) {
  Load(std::vector<double>(100, 1.0));
  // 100 steps of 500 ms make 50000 ms, shown as "50 S".
  state->stepTimeMs = 500;
  for (const int mode : {-1, 0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(mode);
    state->outputMode = mode;
    surface.ClearTexts();
    renderer.DrawSequenceSummary(surface);
    // The two texts are found by their bottom rows, the count near the top of the plot and the
    // duration just below it.
    const auto count = surface.TextsAtRow(Plot().top + 12);
    const auto duration = surface.TextsAtRow(Plot().bottom + 1);
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0].text, "100");
    EXPECT_EQ(count[0].x, Plot().right + 18);
    EXPECT_EQ(count[0].align, TextAlign::kBottomRight);
    // In modes 4 and 5 the duration is left out, while the count stays.
    if (mode == 4 || mode == 5) {
      EXPECT_TRUE(duration.empty());
    } else {
      ASSERT_EQ(duration.size(), 1u);
      EXPECT_EQ(duration[0].text, "50 S");
      EXPECT_EQ(duration[0].x, Plot().right + 18);
    }
  }
  // An empty sequence still gets both texts, the count drawn first: 0 steps of 10 ms is "0 mS".
  Load({});
  state->stepTimeMs = 10;
  state->outputMode = 1;
  surface.ClearTexts();
  renderer.DrawSequenceSummary(surface);
  ASSERT_EQ(surface.Texts().size(), 2u);
  EXPECT_EQ(surface.Texts()[0].text, "0");
  EXPECT_EQ(surface.Texts()[1].text, "0 mS");
}

TEST_F(GraphRendererTest, EveryOperationPutsBackPenFontAndTextColour) {
  // 20 V is beyond the plot, so the waveform also draws a clip marker and has to restore the pen
  // after that colour too.
  Load({1.0, 20.0, -3.0});
  state->outputMode = 1;
  state->currentVoltage = 1.0;
  state->stepTimeMs = 100;
  // Selections made up for this test, so one that an operation fails to put back is noticed.
  const PenSpec pen{PenStyle::kDot, Color{1, 2, 3}};
  const FontSpec font{30, 700, "sentinel"};
  const Color text{4, 5, 6};
  const Color background{7, 8, 9};
  const struct {
    const char* name;
    std::function<void()> draw;
    // Operations that fill an area leave the fill's colour as the background. The others must
    // restore it, including DrawStepScale, whose labels have the button face behind them while its
    // line gaps are white.
    std::optional<Color> leavesBackground;  // the colour it fills last, if any
  } ops[] = {
      {"DrawGraphBase", [&] { renderer.DrawGraphBase(surface); }, colors::kPlotLoaded},
      {"DrawStepScale", [&] { renderer.DrawStepScale(surface, Plot().left, Plot().right); }, std::nullopt},
      {"DrawWaveform", [&] { renderer.DrawWaveform(surface, Plot().left, Plot().right); }, std::nullopt},
      {"DrawStatusBadge", [&] { renderer.DrawStatusBadge(surface, 2); }, colors::kBadgeWaiting},
      {"DrawSequenceSummary", [&] { renderer.DrawSequenceSummary(surface); }, std::nullopt},
      {"DrawDirectVoltage", [&] { renderer.DrawDirectVoltage(surface); }, kFace},
      {"DrawRunVoltage", [&] { renderer.DrawRunVoltage(surface, 100); }, kFace},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    // Selected again before each operation, since the previous one may have left another
    // background.
    surface.SelectPen(pen);
    surface.SelectFont(font);
    surface.SetTextColor(text);
    surface.SetBackgroundColor(background);
    op.draw();
    EXPECT_EQ(surface.Pen(), pen);
    EXPECT_EQ(surface.Font(), font);
    EXPECT_EQ(surface.TextColor(), text);
    // An operation without a fill colour must leave the background selected above.
    EXPECT_EQ(surface.BackgroundColor(), op.leavesBackground.value_or(background));
  }
}

TEST(FormatDuration, WholeMillisecondsBelowOneSecondElseSeconds) {
  // The unit changes at 1000 ms: 999 is in mS, 1000 is "1 S", and 1050 is "1.05 S" without a
  // trailing zero. A step time of zero or less gives no text, whereas zero steps give "0 mS". In
  // the last row 65536 x 2147483647 = 140737488289792 ms, which needs a product wider than 32 bits
  // and still prints every digit.
  const struct {
    std::int32_t ms;
    std::int32_t steps;
    const char* text;
  } rows[] = {{500, 1, "500 mS"},  {999, 1, "999 mS"},  {10, 0, "0 mS"},     {1000, 1, "1 S"},
              {500, 3, "1.5 S"},   {0, 100, ""},        {-5, 100, ""},       {1, 1050, "1.05 S"},
              {65536, 16384, "1073741.824 S"},          {65536, INT32_MAX, "140737488289.792 S"}};
  for (const auto& r : rows) EXPECT_EQ(FormatDuration(r.ms, r.steps), r.text) << r.ms << " x " << r.steps;
}

}  // namespace
}  // namespace qmx
