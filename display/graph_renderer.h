#pragma once

#include <cstdint>
#include <string>

#include "core/tool_state.h"
#include "display/graph_geometry.h"
#include "display/waveform_columns.h"
#include "platform/geometry.h"
#include "platform/surface.h"

namespace qmx {

// The six fonts of the dialog's drawings, all "MSゴシック" at normal weight.
struct GraphFonts {
  FontSpec entryFont;          // 27 px: the voltage entry
  FontSpec axisFont;           // 12 px: voltage and step labels
  FontSpec badgeFont;          // 12 px: status badge
  FontSpec summaryFont;        // 12 px: step count and duration
  FontSpec directReadoutFont;  // 12 px: direct-mode voltage
  FontSpec runReadoutFont;     // 12 px: running step's voltage
};

GraphFonts CreateGraphFonts();

// Colours of the drawings; the button face comes from the surface.
namespace graph_colors {
inline constexpr Color kPlotLoaded{255, 255, 255};
inline constexpr Color kOutline{128, 128, 128};
inline constexpr Color kGrid{168, 168, 168};
inline constexpr Color kWaveform{0, 0, 255};
inline constexpr Color kClipMarker{255, 255, 0};
inline constexpr Color kText{0, 0, 0};
inline constexpr Color kBadgeNoData{0, 191, 255};
inline constexpr Color kBadgeReady{0, 255, 0};
inline constexpr Color kBadgeWaiting{255, 255, 0};
inline constexpr Color kBadgeRunning{255, 69, 0};
}  // namespace graph_colors

// Draws the graph, status badge, sequence summary and voltage readouts into
// the off-screen surface. Each operation selects its own font, pen and
// colours and puts the previous ones back (the text alignment excepted); a
// filled box leaves the background colour set to its fill, which is what the
// dotted grid lines' gaps show.
class GraphRenderer {
 public:
  // Keeps references: the dialog owns all five for its whole life.
  GraphRenderer(const GraphGeometry& geometry, const WaveformColumns& columns, const GraphFonts& fonts,
                const ToolState& state, const Rect& clientRect);

  // The whole picture after a sequence has been loaded, in this order:
  // graph base, step scale over the whole plot, status badge, summary and
  // waveform over the whole plot. The base clears the client area first, so
  // the readout strips are left empty until they are next drawn.
  void DrawLoadedSequence(Surface& surface, std::int32_t status) const;
  // Background, plot, frames, voltage grid and voltage labels.
  void DrawGraphBase(Surface& surface) const;
  // Step labels and step grid lines whose column lies in xFrom..xTo.
  void DrawStepScale(Surface& surface, int xFrom, int xTo) const;
  void DrawStepLabel(Surface& surface, std::uint32_t step) const;
  void DrawStepGridLine(Surface& surface, std::uint32_t step) const;
  // The waveform columns from xFrom to xTo, with their clip markers.
  void DrawWaveform(Surface& surface, int xFrom, int xTo) const;
  void DrawStatusBadge(Surface& surface, std::int32_t status) const;
  // Step count and total duration right of the plot.
  void DrawSequenceSummary(Surface& surface) const;
  void DrawDirectVoltage(Surface& surface) const;
  // The running step's voltage centred on column x.
  void DrawRunVoltage(Surface& surface, int x) const;
  int StepToX(std::uint32_t step) const;

 private:
  const GraphGeometry& geometry_;
  const WaveformColumns& columns_;
  const GraphFonts& fonts_;
  const ToolState& state_;
  const Rect& clientRect_;
};

// Total time of a sequence: "<n> mS" below one second, else "<s> S" with up
// to three decimals; empty when no step time is known.
std::string FormatDuration(std::int32_t stepTimeMs, std::int32_t stepCount);

// A voltage with four decimals, independent of the process locale.
std::string FormatVoltage(double volts);

}  // namespace qmx
