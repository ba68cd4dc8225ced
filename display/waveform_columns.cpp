#include "display/waveform_columns.h"

#include "display/graph_geometry.h"

namespace qmx {

void BuildWaveformColumns(const Rect& plotRect, const double* stepData, std::int32_t stepCount,
                          WaveformColumns& out) {
  // One entry per plot column, in 64 bits so that a degenerate rectangle
  // cannot overflow.
  const std::int64_t width = static_cast<std::int64_t>(plotRect.right) - plotRect.left + 1;
  if (stepCount <= 0 || stepData == nullptr || width <= 0) {
    // No step to place: every column would be filled from rows no step wrote.
    out.columnY.clear();
    out.columnMinY.clear();
    out.columnMaxY.clear();
    out.columnClip.clear();
    return;
  }
  const auto n = static_cast<std::size_t>(width);
  const int unsetMin = plotRect.bottom + 1000;
  out.columnY.assign(n, 0);
  out.columnMinY.assign(n, unsetMin);
  out.columnMaxY.assign(n, plotRect.top - 1000);
  out.columnClip.assign(n, 0);

  const double ratio = static_cast<double>(width) / stepCount;
  for (std::int32_t i = 0; i < stepCount; ++i) {
    // i * ratio < n; the clamp only guards against rounding at the last step.
    std::size_t c = static_cast<std::size_t>(i * ratio);
    if (c >= n) c = n - 1;
    double v = stepData[i];
    if (v < -11.0) {
      v = -11.0;
      out.columnClip[c] = kClipBelow;
    }
    if (v > 11.0) {
      v = 11.0;
      out.columnClip[c] = kClipAbove;
    }
    const int y = VoltageToRow(plotRect, v);
    out.columnY[c] = y;
    if (y < out.columnMinY[c]) out.columnMinY[c] = y;
    if (y > out.columnMaxY[c]) out.columnMaxY[c] = y;
  }

  // Column 0 always holds step 0, so every later column can lean on the one
  // before it.
  for (std::size_t c = 1; c < n; ++c) {
    const int previous = out.columnY[c - 1];
    if (out.columnMinY[c] == unsetMin) {
      out.columnY[c] = previous;
      out.columnMinY[c] = previous;
      out.columnMaxY[c] = previous;
      out.columnClip[c] = out.columnClip[c - 1];
    }
    if (previous < out.columnMinY[c]) out.columnMinY[c] = previous;
    if (previous > out.columnMaxY[c]) out.columnMaxY[c] = previous;
  }
}

}  // namespace qmx
