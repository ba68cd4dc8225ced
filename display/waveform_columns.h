#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace qmx {

// Per pixel column of the plot (column c is x = plotRect.left + c), the
// vertical span the step sequence covers there, so that any number of steps
// is drawn as one vertical line per column. The arrays have one entry per
// plot column, however wide the plot is, or none at all for an empty
// sequence, which draws nothing.
struct WaveformColumns {
  std::vector<int> columnY;     // row of the column's last step (or the previous column's)
  std::vector<int> columnMinY;  // topmost row drawn
  std::vector<int> columnMaxY;  // bottommost row drawn
  // 0 none clipped; 1 a step below -11 V; 2 a step above +11 V. The last
  // clipped step of the column decides.
  std::vector<std::uint8_t> columnClip;

  std::size_t Size() const { return columnMinY.size(); }
};

inline constexpr std::uint8_t kClipBelow = 1;
inline constexpr std::uint8_t kClipAbove = 2;

// Rebuilds the columns from the first stepCount values of stepData (volts),
// which must hold at least that many. Each column spans its steps' extreme
// rows and the previous column's last row, so consecutive columns join into
// one trace; columns between two steps repeat the previous level.
void BuildWaveformColumns(const Rect& plotRect, const double* stepData, std::int32_t stepCount,
                          WaveformColumns& out);

}  // namespace qmx
