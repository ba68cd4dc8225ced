#include "cli/step_file_plot.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "core/tool_state.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/main_dialog_template.h"
#include "display/waveform_columns.h"
#include "display/window_graph_geometry.h"
#include "input/step_file_reader.h"
#include "platform/dialog_units.h"
#include "platform/qt/qt_application_scope.h"
#include "platform/qt/qt_image_surface.h"
#include "platform/qt/qt_png_file.h"
#include "platform/qt/qt_text.h"
#include "platform/replaced_file.h"

namespace qmx::cli {

namespace {

// The window's state right after File select has loaded the sequence, for
// the mode and step time asked for. Without a mode the window is taken as
// disconnected: no status, a blank badge. With one it is connected to a
// unit whose step memory does not hold the file yet, which reports No data
// (the badge shows it in the program modes only).
void SetLoadedState(ToolState& state, const PlotRequest& request) {
  const bool connected = request.outputMode >= 0;
  state.connected = connected;
  state.outputMode = connected ? request.outputMode : -1;
  state.deviceStatus = connected ? 0 : -1;
  state.stepTimeMs = request.stepTimeMs;
  state.dataLoaded = true;
  state.memoryWritten = false;
  state.loadedStepCount = state.stepCount;
}

PlotResult Fail(PlotError error, std::string message) {
  PlotResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

PlotResult Plot(const PlotRequest& request) {
  // The sequence arrays are large; the state lives on the heap, as the dialog does.
  auto state = std::make_unique<ToolState>();
  // The picture would take the step file's place.
  if (SameExistingFile(request.stepFile, request.outputPath)) {
    return Fail(PlotError::kOutputFile,
                "cannot write \"" + request.outputPath + "\": it is the step file being drawn");
  }
  const StepFileContents contents = ReadStepFile(request.stepFile);
  if (!contents.ok) return Fail(PlotError::kStepFile, contents.error);
  std::copy(contents.values.begin(), contents.values.end(), state->stepData.begin());
  state->stepCount = static_cast<std::int32_t>(contents.values.size());
  const std::string& warning = contents.warning;
  SetLoadedState(*state, request);

  const QtApplicationScope application;
  if (!application.Ok()) return Fail(PlotError::kOutputFile, application.Problem());

  // The window's layout, worked out as the window works it out, without
  // building the window.
  const DialogTemplate& dialog = MainDialogTemplate();
  const DialogBaseUnits units = MeasureDialogBaseUnits(DialogFont(dialog, NewWindowLogicalDpiY()));
  const Rect client = DialogClientRect(dialog, units);
  const GraphGeometry geometry = TemplateGraphGeometry(dialog, units);

  WaveformColumns columns;
  BuildWaveformColumns(geometry.plotRect, state->stepData.data(), state->stepCount, columns);
  const GraphFonts fonts = CreateGraphFonts();
  const GraphRenderer renderer(geometry, columns, fonts, *state, client);
  QtImageSurface surface(client.Width(), client.Height(), ApplicationButtonFace(), request.scale);
  renderer.DrawLoadedSequence(surface, state->deviceStatus);
  std::string message;
  if (!SavePngFile(surface.Image(), request.outputPath, message)) return Fail(PlotError::kOutputFile, message);

  PlotResult result;
  result.warning = warning;
  result.stepCount = state->stepCount;
  result.width = surface.Image().width();
  result.height = surface.Image().height();
  return result;
}

}  // namespace

PlotResult PlotStepFile(const PlotRequest& request) {
  try {
    return Plot(request);
  } catch (const std::bad_alloc&) {
    return Fail(PlotError::kOutputFile, "not enough memory to draw the graph");
  }
}

}  // namespace qmx::cli
