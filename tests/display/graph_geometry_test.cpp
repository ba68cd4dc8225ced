/*
 * Pins the arithmetic that turns volts and steps into pixel positions and lays out the graph from
 * the control placements. Expected values are written out as numbers, so a change in rounding or
 * in an edge offset shows at once.
 */
#include "display/graph_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qmx {
namespace {

TEST(VoltageToRow, MapsElevenVoltsToThePlotEdgesAndRoundsHalvesDown) {
  const Rect plot{10, 20, 300, 240};  // H 220: scale -10, base 130.5
  // 2.5 V gives 130.5 - 25 = 105.5, hence row 105; 0.05 V gives exactly 130 and -0.05 V exactly
  // 131.
  const struct {
    double volts;
    int row;
  } rows[] = {{11.0, 20},  {10.0, 30},  {2.5, 105},    {0.05, 130},
              {0.0, 130},  {-0.05, 131}, {-10.0, 230}, {-11.0, 240}};
  for (const auto& r : rows) EXPECT_EQ(VoltageToRow(plot, r.volts), r.row) << r.volts << " V";
}

TEST(VoltageToRow, HugeValuesAreClampedInsteadOfOverflowing) {
  const Rect plot{10, 20, 300, 240};
  // Converting a double outside the range of int is undefined in C++, so the clamp must come
  // before the conversion. Rows grow downwards, so a huge positive voltage ends at the minimum.
  EXPECT_EQ(VoltageToRow(plot, 1e300), INT32_MIN);
  EXPECT_EQ(VoltageToRow(plot, -1e300), INT32_MAX);
}

TEST(GraphGeometry, ComesFromThePlacementsAndTheVoltageGrid) {
  // Placements as the window gives them: right and bottom one past the control.
  const Rect frame{45, 19, 406, 241};
  const Rect entry{117, 135, 225, 171};
  const GraphGeometry g = ComputeGraphGeometry(frame, Rect{9, 18, 423, 81}, Rect{9, 108, 423, 189},
                                               Rect{9, 216, 423, 693}, Rect{81, 648, 207, 675}, entry);
  EXPECT_EQ(g.frameRect, frame);
  EXPECT_EQ(g.plotRect, (Rect{46, 20, 405, 240}));
  EXPECT_EQ(g.stepLabelBottom, 18);
  EXPECT_EQ(g.deviceGroupRect, (Rect{9, 18, 423, 81}));
  EXPECT_EQ(g.directGroupRect, (Rect{9, 108, 423, 189}));
  EXPECT_EQ(g.programGroupRect, (Rect{9, 216, 423, 693}));
  EXPECT_EQ(g.badgeRect, (Rect{81, 648, 207, 675}));
  // Both readout strips are 12 rows high; this one begins one row below the entry, the other
  // reaches 20 columns past the plot on each side.
  EXPECT_EQ(g.directReadoutRect, (Rect{117, 172, 225, 184}));
  EXPECT_EQ(g.runReadoutRect, (Rect{26, 253, 425, 265}));
  // Plot rows 20..240 as in the voltage table: 10 rows per volt.
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(g.gridYPositive[static_cast<std::size_t>(k)], 130 - 10 * k) << "+" << k << " V";
    EXPECT_EQ(g.gridYNegative[static_cast<std::size_t>(k)], 130 + 10 * k) << "-" << k << " V";
  }
}

TEST(StepToX, PlacesStepStartsAcrossThePlot) {
  const Rect plot{10, 20, 109, 240};  // 100 columns
  // Step 2 of 3 lies at 10 + 66.7, rounded to 77. Step 3, the end of the sequence, is one past the
  // last column, and later steps share 111.
  const struct {
    std::uint32_t step;
    int x;
  } rows[] = {{0, 10}, {1, 43}, {2, 77}, {3, 110}, {4, 111}, {0xFFFFFFFFu, 111}};
  for (const auto& r : rows) EXPECT_EQ(StepToX(plot, 3, r.step), r.x) << "step " << r.step;
}

TEST(StepToX, StepZeroOfAnEmptySequenceLiesFarLeftOfAnySurface) {
  const Rect plot{10, 20, 109, 240};
  EXPECT_LT(StepToX(plot, 0, 0), -100000);
  EXPECT_EQ(StepToX(plot, 0, 1), 111);
  // A count the unit reports as negative puts every step beyond the sequence.
  EXPECT_EQ(StepToX(plot, -5, 0), 111);
  EXPECT_EQ(StepToX(plot, INT32_MIN, 7), 111);
}

TEST(StepScaleInterval, RoundsAFifthOfTheSequenceToOneTwoOrFive) {
  // A fifth of 15 is 3, nearer 2 than 5; a fifth of 40 is 8, which becomes 10. Counts of zero or
  // less give 1.
  const struct {
    std::int32_t steps;
    std::int64_t interval;
  } rows[] = {{0, 1},     {3, 1},     {4, 1},       {10, 2},      {15, 2},         {20, 5},
              {40, 10},   {50, 10},   {100, 20},    {1000, 200},  {16384, 2000},   {-3, 1},
              {INT32_MAX, 500000000}};
  for (const auto& r : rows) EXPECT_EQ(StepScaleInterval(r.steps), r.interval) << r.steps << " steps";
}

}  // namespace
}  // namespace qmx
