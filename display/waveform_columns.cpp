#include "display/waveform_columns.h"

#include <algorithm>
#include <cmath>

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

  const VoltageRows rowOf(plotRect);
  const double ratio = static_cast<double>(width) / stepCount;
  const auto lastColumn = static_cast<std::int64_t>(n) - 1;
  // The column of step i is i * ratio truncated; the clamp only guards
  // against rounding at the end. It never decreases with i.
  const auto columnOf = [&](std::int64_t i) {
    return std::min(static_cast<std::int64_t>(static_cast<double>(i) * ratio), lastColumn);
  };
  // A step that is not a number has no level of its own; it is drawn at 0 V.
  const auto level = [stepData](std::int64_t i) {
    const double v = stepData[i];
    return v == v ? v : 0.0;
  };

  // Column by column: find the run of steps that fall into it and gather
  // their extreme voltages, then convert only those to rows. Clipping to
  // +/-11 V and the rows both follow the voltage monotonically, so the
  // extremes' rows are the extreme rows.
  std::int64_t first = 0;
  while (first < stepCount) {
    const std::int64_t c = columnOf(first);
    std::int64_t end = std::max(first + 1, static_cast<std::int64_t>((c + 1) / ratio));
    while (end > first + 1 && columnOf(end - 1) > c) --end;
    while (end < stepCount && columnOf(end) <= c) ++end;

    // Four independent minima, maxima and sums, kept in registers, so that
    // the loop does not wait on one comparison chain. A NaN fails both
    // comparisons and so leaves the extremes alone; the sums tell whether
    // there was one, to be counted as 0 V below.
    const double start = level(first);
    double low0 = start, low1 = start, low2 = start, low3 = start;
    double high0 = start, high1 = start, high2 = start, high3 = start;
    double sum0 = 0.0, sum1 = 0.0, sum2 = 0.0, sum3 = 0.0;
    std::int64_t i = first + 1;
    for (; i + 4 <= end; i += 4) {
      const double a = stepData[i];
      const double b = stepData[i + 1];
      const double c2 = stepData[i + 2];
      const double d = stepData[i + 3];
      low0 = a < low0 ? a : low0;
      low1 = b < low1 ? b : low1;
      low2 = c2 < low2 ? c2 : low2;
      low3 = d < low3 ? d : low3;
      high0 = a > high0 ? a : high0;
      high1 = b > high1 ? b : high1;
      high2 = c2 > high2 ? c2 : high2;
      high3 = d > high3 ? d : high3;
      sum0 += a;
      sum1 += b;
      sum2 += c2;
      sum3 += d;
    }
    for (; i < end; ++i) {
      const double a = stepData[i];
      low0 = a < low0 ? a : low0;
      high0 = a > high0 ? a : high0;
      sum0 += a;
    }
    double lowest = std::min(std::min(low0, low1), std::min(low2, low3));
    double highest = std::max(std::max(high0, high1), std::max(high2, high3));
    sum0 = (sum0 + sum1) + (sum2 + sum3);
    // +inf and -inf in one column also sum to NaN; adding 0 V to such a
    // column changes nothing, since it spans the whole plot already.
    if (std::isnan(sum0)) {
      lowest = std::min(lowest, 0.0);
      highest = std::max(highest, 0.0);
    }

    // Beyond +/-11 V a step is drawn at the plot's edge and flagged; the last
    // clipped step of the column decides the flag.
    std::uint8_t clip = 0;
    if (lowest < -11.0 || highest > 11.0) {
      for (std::int64_t j = end - 1; j >= first && clip == 0; --j) {
        const double v = level(j);
        if (v < -11.0) clip = kClipBelow;
        if (v > 11.0) clip = kClipAbove;
      }
    }
    const auto rowOfClamped = [&](double v) { return rowOf(std::clamp(v, -11.0, 11.0)); };
    const int rowLow = rowOfClamped(lowest);
    const int rowHigh = rowOfClamped(highest);
    const auto column = static_cast<std::size_t>(c);
    out.columnY[column] = rowOfClamped(level(end - 1));
    out.columnMinY[column] = std::min(rowLow, rowHigh);
    out.columnMaxY[column] = std::max(rowLow, rowHigh);
    out.columnClip[column] = clip;
    first = end;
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
