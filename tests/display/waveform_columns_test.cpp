/*
 * Checks how a sequence of step voltages is reduced to one entry per pixel column of a plot: the
 * row where the column ends, the lowest and highest row it touches, and a clip flag. Each test
 * passes a plot rectangle and steps to BuildWaveformColumns, then reads the parallel arrays by
 * column index, with column 0 at the plot's left edge. Rows grow downwards, so columnMinY belongs
 * to the highest voltage. Sizes are asserted before most indexed reads, since those are unchecked.
 */
#include "display/waveform_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "display/graph_geometry.h"

namespace qmx {
namespace {

// Plot rows 20..240: +11 V at 20, 0 V at 130, -11 V at 240, 10 rows per volt.
constexpr Rect kPlot100{10, 20, 109, 240};

TEST(WaveformColumns, FewStepsRepeatTheirLevelAndJoinAtEachStep) {
  const double steps[] = {5.0, -2.0, 8.0};  // rows 80, 150, 50
  WaveformColumns w;
  BuildWaveformColumns(kPlot100, steps, 3, w);
  ASSERT_EQ(w.Size(), 100u);
  ASSERT_EQ(w.columnY.size(), 100u);
  ASSERT_EQ(w.columnClip.size(), 100u);
  // Order is final row, smallest row, largest row.
  const auto span = [&](std::size_t c) {
    return std::vector<int>{w.columnY[c], w.columnMinY[c], w.columnMaxY[c]};
  };
  for (std::size_t c = 0; c < 33; ++c) EXPECT_EQ(span(c), (std::vector<int>{80, 80, 80})) << "column " << c;
  // Step i begins at column i * 100 / 3 rounded down, so step 1 starts at 33 and step 2 at 66. The
  // starting column also covers the previous level, which draws the vertical edge from row 80 to
  // 150.
  EXPECT_EQ(span(33), (std::vector<int>{150, 80, 150}));
  for (std::size_t c = 34; c < 66; ++c) EXPECT_EQ(span(c), (std::vector<int>{150, 150, 150})) << "column " << c;
  EXPECT_EQ(span(66), (std::vector<int>{50, 50, 150}));
  for (std::size_t c = 67; c < 100; ++c) EXPECT_EQ(span(c), (std::vector<int>{50, 50, 50})) << "column " << c;
  EXPECT_TRUE(std::all_of(w.columnClip.begin(), w.columnClip.end(), [](std::uint8_t f) { return f == 0; }));
}

TEST(WaveformColumns, StepsBeyondElevenVoltsAreClippedAndFlagged) {
  // Exactly 11 V either way is still in range and carries no flag; NaN is expected on the 0 V row,
  // also unflagged.
  const struct {
    double volts;
    int row;
    std::uint8_t clip;
  } rows[] = {{-12.0, 240, kClipBelow}, {12.0, 20, kClipAbove}, {-11.0, 240, 0}, {11.0, 20, 0},
              {-1e300, 240, kClipBelow}, {1e300, 20, kClipAbove}, {-HUGE_VAL, 240, kClipBelow},
              {std::nan(""), 130, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.volts);
    const double steps[] = {0.0, r.volts, 0.0};
    WaveformColumns w;
    BuildWaveformColumns(kPlot100, steps, 3, w);
    EXPECT_EQ(w.columnY[33], r.row);
    EXPECT_EQ(w.columnClip[33], r.clip);
    // The flat run after the step carries its flag along.
    EXPECT_EQ(w.columnClip[65], r.clip);
    // The step back to 0 V starts here: its join still touches the clipped row, but the flag must
    // not leak into it.
    EXPECT_EQ(w.columnClip[66], 0);
    EXPECT_EQ(w.columnClip[0], 0);
  }
}

TEST(WaveformColumns, TheLastClippedStepOfAColumnDecides) {
  // 200 steps on 100 columns: two steps per column.
  std::vector<double> steps(200, 0.0);
  steps[20] = 20.0;  // column 10: above, then below
  steps[21] = -20.0;
  steps[40] = -20.0;  // column 20: below, then above
  steps[41] = 20.0;
  WaveformColumns w;
  BuildWaveformColumns(kPlot100, steps.data(), 200, w);
  EXPECT_EQ(w.columnClip[10], kClipBelow);
  EXPECT_EQ(w.columnClip[20], kClipAbove);
  // The flag keeps one direction only, while the span still reaches both limits.
  EXPECT_EQ(w.columnMinY[10], 20);
  EXPECT_EQ(w.columnMaxY[10], 240);
}

TEST(WaveformColumns, ManyStepsPerColumnSpanTheirExtremesAndThePreviousLastRow) {
  const Rect plot{46, 406, 404, 620};  // 359 columns
  const std::int32_t count = 16384;
  std::vector<double> steps(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    steps[static_cast<std::size_t>(i)] = 9.0 * std::sin(i * 0.0123) + 3.0 * std::sin(i * 0.71);
  }
  WaveformColumns w;
  BuildWaveformColumns(plot, steps.data(), count, w);
  ASSERT_EQ(w.Size(), 359u);

  // An independent model: the steps of each column by integer arithmetic.
  const std::int64_t n = 359;
  int previousLast = 0;
  for (std::int64_t c = 0; c < n; ++c) {
    SCOPED_TRACE(c);
    int lo = INT32_MAX;
    int hi = INT32_MIN;
    int last = 0;
    int inColumn = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      // Step i belongs to column i * 359 / 16384 rounded down: step 45 gives 0, step 46 gives 1.
      if (i * n / count != c) continue;
      // The two sines can add up to nearly 12 V, so the model limits them to 11 V as the columns
      // do.
      const int y = VoltageToRow(plot, std::clamp(steps[static_cast<std::size_t>(i)], -11.0, 11.0));
      lo = std::min(lo, y);
      hi = std::max(hi, y);
      last = y;
      ++inColumn;
    }
    // 16384 / 359 is about 45.6, so a column gets 45 or 46 steps.
    ASSERT_GE(inColumn, 45);
    // Column 0 has no predecessor to join to.
    if (c > 0) {
      lo = std::min(lo, previousLast);
      hi = std::max(hi, previousLast);
    }
    const auto i = static_cast<std::size_t>(c);
    EXPECT_EQ(w.columnMinY[i], lo);
    EXPECT_EQ(w.columnMaxY[i], hi);
    EXPECT_EQ(w.columnY[i], last);
    previousLast = last;
  }
}

TEST(WaveformColumns, AnEmptySequenceLeavesNoColumnToDraw) {
  const double steps[] = {1.0, 2.0, 3.0};
  WaveformColumns w;
  // Filled first, so that the empty build has old columns to remove.
  BuildWaveformColumns(kPlot100, steps, 3, w);
  ASSERT_EQ(w.Size(), 100u);
  BuildWaveformColumns(kPlot100, steps, 0, w);
  EXPECT_EQ(w.Size(), 0u);
  EXPECT_TRUE(w.columnY.empty());
  EXPECT_TRUE(w.columnMaxY.empty());
  EXPECT_TRUE(w.columnClip.empty());
}

TEST(WaveformColumns, FollowTheWidthOfAPlotWiderThanAThousandColumns) {
  const Rect wide{30, 100, 30 + 2499, 900};  // 2500 columns, as on a very high scaling
  std::vector<double> steps(16384);
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = (i % 2 == 0) ? 12.0 : -12.0;
  WaveformColumns w;
  BuildWaveformColumns(wide, steps.data(), 16384, w);
  ASSERT_EQ(w.Size(), 2500u);
  ASSERT_EQ(w.columnClip.size(), 2500u);
  // About 6.5 alternating steps fall in each column, so the last one touches both limits.
  EXPECT_EQ(w.columnMinY[2499], wide.top);
  EXPECT_EQ(w.columnMaxY[2499], wide.bottom);
  EXPECT_NE(w.columnClip[2499], 0);

  // Fewer steps than columns on the same wide plot: the last column repeats
  // the last step.
  const double few[] = {0.0, 5.5};
  BuildWaveformColumns(wide, few, 2, w);
  ASSERT_EQ(w.Size(), 2500u);
  EXPECT_EQ(w.columnY[2499], VoltageToRow(wide, 5.5));
  // Step 1 starts at column 1250, so the last column is flat, with no join.
  EXPECT_EQ(w.columnMinY[2499], w.columnMaxY[2499]);
}

}  // namespace
}  // namespace qmx
