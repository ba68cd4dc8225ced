// Renders the whole surface of the laid-out main window with a loaded
// sequence, in the Qt surface, and keeps the pictures as build artefacts.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>

#include "display/main_dialog_template.h"
#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_image_surface.h"
#include "tests/display/qt_test_application.h"
#include "tests/display/sharp_graph_picture.h"

namespace qmx {
namespace {

namespace colors = graph_colors;

constexpr Color kFace{212, 208, 200};

QString ArtefactPath(const QString& name) {
  const QString dir = QStringLiteral(QMX42R_ARTEFACT_DIR);
  return QDir().mkpath(dir) ? dir + QLatin1Char('/') + name : QString();
}

TEST(GraphPicture, LoadedSequenceWithClippedStepsRunningInPcStartMode) {
  test::EnsureQtApplication();
  QtDialogWindow window(MainDialogTemplate());
  const test::GraphTestPicture picture(window);
  const GraphGeometry& geometry = picture.Geometry();
  const Rect& plot = geometry.plotRect;
  ASSERT_GT(plot.right - plot.left, 100);

  QtImageSurface surface(picture.Client().right, picture.Client().bottom, kFace);
  picture.Draw(surface);

  // What the picture must show.
  EXPECT_EQ(surface.GetPixel(plot.left + 2, plot.top + 3), colors::kPlotLoaded);
  EXPECT_EQ(surface.GetPixel(plot.left, plot.bottom), colors::kClipMarker);
  // (One column in: the step count, right-aligned 18 pixels past the plot
  // on the button face, covers the last column where its digits are 6
  // pixels wide, as with the Windows faces.)
  EXPECT_EQ(surface.GetPixel(plot.right - 1, plot.top), colors::kClipMarker);
  EXPECT_EQ(surface.GetPixel(geometry.badgeRect.left + 2, geometry.badgeRect.top + 2), colors::kBadgeRunning);
  const int runRow = geometry.runReadoutRect.bottom - 4;
  const int runX = picture.RunX();
  bool blueUnderStep = false;
  for (int x = runX - 10; x <= runX + 10; ++x) blueUnderStep |= surface.GetPixel(x, runRow) == colors::kWaveform;
  EXPECT_TRUE(blueUnderStep);

  EXPECT_TRUE(surface.Image().save(ArtefactPath(QStringLiteral("graph.png"))));
}

// On a denser screen the picture keeps its layout and gains pixels: lines a
// whole number of device pixels wide with nothing blended beside them, dots
// of one length, glyphs rendered at the scaled size, the waveform in its
// columns.
TEST(GraphPicture, AsSharpAsTheScreenAtEveryScale) {
  test::EnsureQtApplication();
  QtDialogWindow window(MainDialogTemplate());
  const test::GraphTestPicture picture(window);
  const Rect& client = picture.Client();
  QtImageSurface plain(client.right, client.bottom, kFace);
  picture.Draw(plain);

  for (const double scale : {1.25, 1.5, 2.0}) {
    QtImageSurface surface(client.right, client.bottom, kFace, scale);
    picture.Draw(surface);
    ASSERT_EQ(surface.Image().width(), static_cast<int>(std::ceil(client.right * scale)));
    ASSERT_EQ(surface.Image().height(), static_cast<int>(std::ceil(client.bottom * scale)));
    EXPECT_EQ(surface.Width(), client.right);
    test::ExpectSharpPicture(surface.Image(), plain.Image(), scale, picture.Geometry());
    EXPECT_TRUE(surface.Image().save(
        ArtefactPath(QStringLiteral("graph-%1.png").arg(static_cast<int>(std::lround(scale * 100))))));
  }
}

// A window moved to a screen of another density draws its picture again:
// the same picture as drawn there from the start, whatever was drawn over
// what since the last clearing (a readout at the plot's edge may leave a
// sliver beside its strip, which must come back), and no more drawings kept
// after a second long run of readout updates than after the first.
TEST(GraphPicture, RedrawnAtAnotherScaleAsIfDrawnThere) {
  test::EnsureQtApplication();
  QtDialogWindow window(MainDialogTemplate());
  const test::GraphTestPicture picture(window);
  const GraphRenderer& renderer = picture.Renderer();
  const Rect& client = picture.Client();
  const Rect& plot = picture.Geometry().plotRect;
  // The readouts and the badge, as the run monitor's ticks redraw them.
  const auto ticks = [&](Surface& surface, int from, int to) {
    for (int i = from; i < to; ++i) {
      renderer.DrawStatusBadge(surface, i % 2 == 0 ? 3 : 1);
      renderer.DrawRunVoltage(surface, plot.left + (i * 7) % (plot.right - plot.left));
      renderer.DrawDirectVoltage(surface);
    }
  };

  for (const double from : {1.0, 1.25, 2.0}) {
    for (const double to : {1.0, 1.5, 2.0}) {
      if (from == to) continue;
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      QtImageSurface moved(client.right, client.bottom, kFace, from);
      picture.Draw(moved);
      ticks(moved, 0, 201);
      const std::size_t kept = moved.KeptDrawings();
      ticks(moved, 201, 401);
      EXPECT_EQ(moved.KeptDrawings(), kept);
      // The selected state is the caller's, before and after.
      moved.SelectPen(PenSpec{PenStyle::kDot, colors::kGrid});
      moved.SetBackgroundColor(colors::kPlotLoaded);
      moved.SetScale(to);

      QtImageSurface there(client.right, client.bottom, kFace, to);
      picture.Draw(there);
      ticks(there, 0, 401);
      ASSERT_EQ(test::ImageDifference(moved.Image(), there.Image()), "");
      moved.MoveTo(plot.left, plot.top + 5);
      moved.LineTo(plot.right, plot.top + 5);
      there.SelectPen(PenSpec{PenStyle::kDot, colors::kGrid});
      there.SetBackgroundColor(colors::kPlotLoaded);
      there.MoveTo(plot.left, plot.top + 5);
      there.LineTo(plot.right, plot.top + 5);
      EXPECT_EQ(test::ImageDifference(moved.Image(), there.Image()), "");
    }
  }
}

}  // namespace
}  // namespace qmx
