#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "platform/geometry.h"

namespace qmx {

// Fixed pixel positions of the graph, the group outlines, the status badge and
// the two voltage readouts. Rectangles used for drawing are inclusive: right
// and bottom are the last column and row that belong to them.
struct GraphGeometry {
  Rect frameRect;              // graph frame outline (placement of the hidden frame)
  Rect plotRect;               // inside of the frame outline
  int stepLabelBottom = 0;     // bottom row of the step labels' cells, above the plot
  std::array<int, 11> gridYPositive{};  // entry k: row of +k volts
  std::array<int, 11> gridYNegative{};  // entry k: row of -k volts (entry 0 is 0 V)
  Rect deviceGroupRect;
  Rect directGroupRect;
  Rect programGroupRect;
  Rect badgeRect;
  Rect directReadoutRect;      // 13-row strip under the voltage entry
  Rect runReadoutRect;         // strip under the plot for the running step's voltage
};

// From the placements of the laid-out hidden frames and the voltage entry
// (right and bottom one past the last pixel, used as they are), in this
// order: frame, plot and step-label row; voltage grid; group outlines and
// badge; readout strips.
GraphGeometry ComputeGraphGeometry(const Rect& graphFrame, const Rect& deviceGroup, const Rect& directGroup,
                                   const Rect& programGroup, const Rect& statusBadge, const Rect& voltageEntry);

// Fills gridYPositive and gridYNegative from plotRect.
void ComputeVoltageGridY(GraphGeometry& geometry);

// Row of a voltage: +11 V falls on plotRect.top, -11 V on plotRect.bottom,
// rounded to the nearest row with halves going down the screen. Values far
// outside the plot give a row clamped to the int range and NaN gives row 0,
// so the conversion is always defined.
int VoltageToRow(const Rect& plotRect, double volts);

// The same mapping with its scale worked out once, for converting many
// voltages; gives exactly the rows VoltageToRow gives.
class VoltageRows {
 public:
  explicit VoltageRows(const Rect& plotRect)
      : scale_(((plotRect.bottom - plotRect.top) * -0.5) / 11.0),
        base_((plotRect.top + (plotRect.bottom - plotRect.top) * 0.5) + 0.5) {}
  int operator()(double volts) const {
    const double row = volts * scale_ + base_;
    // A plain cast of a NaN or out-of-range double is undefined.
    if (std::isnan(row)) return 0;
    if (row <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (row >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int>(row);
  }
  double Scale() const { return scale_; }
  double Base() const { return base_; }

 private:
  double scale_;
  double base_;
};

// A column that lies far left of any surface, for a position that does not
// exist (step 0 of an empty sequence). Far enough that no text or line drawn
// around it reaches the surface, near enough that x +/- a few thousand does
// not overflow.
inline constexpr int kOffSurfaceX = -(1 << 30);

// Pixel column where a step (counted from 0) starts: step 0 at plotRect.left,
// step stepCount at plotRect.right + 1, any step beyond the sequence at
// plotRect.right + 2. With no steps at all, step 0 has no position and gives
// kOffSurfaceX.
int StepToX(const Rect& plotRect, std::int32_t stepCount, std::uint32_t step);

// Distance between labelled steps of the step scale: about a fifth of the
// sequence, rounded to 1, 2 or 5 times a power of ten.
std::int64_t StepScaleInterval(std::int32_t stepCount);

}  // namespace qmx
