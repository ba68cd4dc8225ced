#include "display/graph_geometry.h"

#include <cmath>
#include <limits>

namespace qmx {

namespace {

// Truncates toward zero, clamped to the int range; NaN counts as 0. A plain
// cast of an out-of-range or NaN double is undefined.
int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

}  // namespace

GraphGeometry ComputeGraphGeometry(const Rect& graphFrame, const Rect& deviceGroup, const Rect& directGroup,
                                   const Rect& programGroup, const Rect& statusBadge, const Rect& voltageEntry) {
  GraphGeometry g;
  g.frameRect = graphFrame;
  g.plotRect = Rect{graphFrame.left + 1, graphFrame.top + 1, graphFrame.right - 1, graphFrame.bottom - 1};
  g.stepLabelBottom = g.plotRect.top - 2;
  ComputeVoltageGridY(g);
  g.deviceGroupRect = deviceGroup;
  g.directGroupRect = directGroup;
  g.programGroupRect = programGroup;
  g.badgeRect = statusBadge;
  g.directReadoutRect = Rect{voltageEntry.left, voltageEntry.bottom + 1, voltageEntry.right, voltageEntry.bottom + 13};
  g.runReadoutRect =
      Rect{g.plotRect.left - 20, g.plotRect.bottom + 13, g.plotRect.right + 20, g.plotRect.bottom + 25};
  return g;
}

void ComputeVoltageGridY(GraphGeometry& geometry) {
  const VoltageRows rows(geometry.plotRect);
  for (int k = 0; k <= 10; ++k) {
    const auto i = static_cast<std::size_t>(k);
    geometry.gridYPositive[i] = TruncateToInt(k * rows.Scale() + rows.Base());
    geometry.gridYNegative[i] = TruncateToInt((k * -1.0) * rows.Scale() + rows.Base());
  }
}

int VoltageToRow(const Rect& plotRect, double volts) { return VoltageRows(plotRect)(volts); }

int StepToX(const Rect& plotRect, std::int32_t stepCount, std::uint32_t step) {
  // Compared in 64 bits: a count the unit reports as negative puts every step
  // beyond the sequence instead of wrapping to a huge unsigned count.
  if (static_cast<std::int64_t>(stepCount) < static_cast<std::int64_t>(step)) return plotRect.right + 2;
  // Here step <= stepCount, so stepCount 0 means step 0 of an empty sequence:
  // it has no column (the division would give infinity times zero).
  if (stepCount == 0) return kOffSurfaceX;
  const int w = plotRect.right - plotRect.left;
  const double ratio = static_cast<double>(w + 1) / stepCount;
  // step <= stepCount, so the product is at most w + 1: finite and in range.
  return plotRect.left + TruncateToInt(step * ratio + 0.5);
}

std::int64_t StepScaleInterval(std::int32_t stepCount) {
  std::int64_t base = stepCount < 5 ? 1 : stepCount / 5;
  std::int64_t power = 1;
  while (base >= 10) {
    base /= 10;
    power *= 10;
  }
  std::int64_t digit = 1;
  if (base >= 8) {
    digit = 10;
  } else if (base >= 4) {
    digit = 5;
  } else if (base >= 2) {
    digit = 2;
  }
  return digit * power;
}

}  // namespace qmx
