// Renders the whole surface of the laid-out main window with a loaded
// sequence, in the Qt surface, and keeps the picture as a build artefact.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>
#include <memory>

#include "core/control_ids.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/main_dialog_template.h"
#include "display/waveform_columns.h"
#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_image_surface.h"
#include "tests/display/qt_test_application.h"

namespace qmx {
namespace {

namespace colors = graph_colors;

TEST(GraphPicture, LoadedSequenceWithClippedStepsRunningInPcStartMode) {
  test::EnsureQtApplication();
  QtDialogWindow window(MainDialogTemplate());
  const Rect client = window.ClientRect();
  const GraphGeometry geometry = ComputeGraphGeometry(
      window.ControlPlacement(ids::kGraphFrame), window.ControlPlacement(ids::kDeviceGroup),
      window.ControlPlacement(ids::kDirectGroup), window.ControlPlacement(ids::kProgramGroup),
      window.ControlPlacement(ids::kStatusBadge), window.ControlPlacement(ids::kVoltageEntry));
  const Rect& plot = geometry.plotRect;
  ASSERT_GT(plot.right - plot.left, 100);

  auto state = std::make_unique<ToolState>();
  // 100 steps: a ramp from -14 V to +14 V with a sine on it, so that the
  // first and last steps are clipped.
  state->stepCount = 100;
  for (int i = 0; i < 100; ++i) {
    state->stepData[static_cast<std::size_t>(i)] = -14.0 + 28.0 * i / 99.0 + 1.5 * std::sin(i * 0.3);
  }
  state->dataLoaded = true;
  state->connected = true;
  state->outputMode = 1;
  state->deviceStatus = 3;
  state->stepTimeMs = 250;
  const std::uint32_t counter = 37;  // the unit outputs step 37 (1-based)
  state->currentVoltage = state->stepData[counter - 1];

  WaveformColumns columns;
  BuildWaveformColumns(plot, state->stepData.data(), state->stepCount, columns);
  const GraphFonts fonts = CreateGraphFonts();
  const GraphRenderer renderer(geometry, columns, fonts, *state, client);
  QtImageSurface surface(client.right, client.bottom, Color{212, 208, 200});
  renderer.DrawGraphBase(surface);
  renderer.DrawStepScale(surface, plot.left, plot.right);
  renderer.DrawWaveform(surface, plot.left, plot.right);
  renderer.DrawSequenceSummary(surface);
  renderer.DrawStatusBadge(surface, state->deviceStatus);
  renderer.DrawDirectVoltage(surface);
  const int runX = renderer.StepToX(counter - 1);
  renderer.DrawRunVoltage(surface, runX);

  // What the picture must show.
  EXPECT_EQ(surface.GetPixel(plot.left + 2, plot.top + 3), colors::kPlotLoaded);
  EXPECT_EQ(surface.GetPixel(plot.left, plot.bottom), colors::kClipMarker);
  // (One column in: the step count, right-aligned 18 pixels past the plot
  // on the button face, covers the last column where its digits are 6
  // pixels wide, as with the Windows faces.)
  EXPECT_EQ(surface.GetPixel(plot.right - 1, plot.top), colors::kClipMarker);
  EXPECT_EQ(surface.GetPixel(geometry.badgeRect.left + 2, geometry.badgeRect.top + 2), colors::kBadgeRunning);
  const int runRow = geometry.runReadoutRect.bottom - 4;
  bool blueUnderStep = false;
  for (int x = runX - 10; x <= runX + 10; ++x) blueUnderStep |= surface.GetPixel(x, runRow) == colors::kWaveform;
  EXPECT_TRUE(blueUnderStep);

  const QString dir = QStringLiteral(QMX42R_ARTEFACT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(surface.Image().save(dir + QStringLiteral("/graph.png")));
}

}  // namespace
}  // namespace qmx
