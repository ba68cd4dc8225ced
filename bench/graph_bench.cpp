// Redrawing the graph for a full sequence, against the least a waveform can
// cost: filling each column's span with a one-pixel-wide rectangle in the
// same image; and the same redraw on screens of 1.5 and 2 device pixels per
// pixel, against itself at 1. Also the cost of a paint, which only copies
// the surface.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/control_ids.h"
#include "display/graph_geometry.h"
#include "display/graph_renderer.h"
#include "display/main_dialog_template.h"
#include "display/waveform_columns.h"
#include "display/window_graph_geometry.h"
#include "platform/qt/qt_dialog_window.h"
#include "platform/qt/qt_image_surface.h"
#include "platform/qt/qt_text.h"

namespace qmx {
namespace {

constexpr Color kFace{240, 240, 240};

// The laid-out main window's geometry and a full sequence of one shape.
struct Scene {
  Rect client;
  GraphGeometry geometry;
  GraphFonts fonts = CreateGraphFonts();
  std::unique_ptr<ToolState> state = std::make_unique<ToolState>();
  WaveformColumns columns;
  std::unique_ptr<GraphRenderer> renderer;

  Scene(int shape, std::int32_t steps) {
    QtDialogWindow window(MainDialogTemplate());
    client = window.ClientRect();
    geometry = ReadGraphGeometry(window);
    state->stepCount = steps;
    state->dataLoaded = true;
    state->outputMode = 1;
    state->stepTimeMs = 100;
    for (std::int32_t i = 0; i < steps; ++i) {
      const double t = i / 16384.0;
      // 0: a slow sweep (short spans); 1: noise on a sweep (spans nearly the
      // plot's height in every column).
      const double slow = 9.0 * std::sin(t * 6.283 * 3);
      state->stepData[static_cast<std::size_t>(i)] =
          shape == 0 ? slow : slow * 0.3 + 10.0 * std::sin(i * 2.399963);
    }
    BuildWaveformColumns(geometry.plotRect, state->stepData.data(), steps, columns);
    renderer = std::make_unique<GraphRenderer>(geometry, columns, fonts, *state, client);
  }
};

Scene& SceneOf(int shape) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  auto& scene = scenes[shape];
  if (!scene) scene = std::make_unique<Scene>(shape, 16384);
  return *scene;
}

void Redraw(Scene& s, Surface& surface) {
  const Rect& plot = s.geometry.plotRect;
  BuildWaveformColumns(plot, s.state->stepData.data(), s.state->stepCount, s.columns);
  s.renderer->DrawGraphBase(surface);
  s.renderer->DrawStepScale(surface, plot.left, plot.right);
  s.renderer->DrawSequenceSummary(surface);
  s.renderer->DrawWaveform(surface, plot.left, plot.right);
}

// Arguments: the shape; the scale in percent.
double ScaleOf(const benchmark::State& st) { return static_cast<double>(st.range(1)) / 100.0; }

void BM_Redraw(benchmark::State& st) {
  Scene& s = SceneOf(static_cast<int>(st.range(0)));
  QtImageSurface surface(s.client.right, s.client.bottom, kFace, ScaleOf(st));
  for (auto _ : st) {
    Redraw(s, surface);
    benchmark::DoNotOptimize(surface.Image().constBits());
  }
}

// The first redraw into a fresh surface, fonts and text cells not yet made.
void BM_RedrawFreshSurface(benchmark::State& st) {
  Scene& s = SceneOf(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    QtImageSurface surface(s.client.right, s.client.bottom, kFace);
    Redraw(s, surface);
    benchmark::DoNotOptimize(surface.Image().constBits());
  }
}

void BM_BaselineColumnRects(benchmark::State& st) {
  Scene& s = SceneOf(static_cast<int>(st.range(0)));
  QtImageSurface surface(s.client.right, s.client.bottom, kFace);
  const Rect& plot = s.geometry.plotRect;
  for (auto _ : st) {
    for (std::size_t c = 0; c < s.columns.Size(); ++c) {
      const int x = plot.left + static_cast<int>(c);
      surface.FillSolidRect(Rect{x, s.columns.columnMinY[c], x + 1, s.columns.columnMaxY[c] + 1},
                            graph_colors::kWaveform);
    }
    benchmark::DoNotOptimize(surface.Image().constBits());
  }
}

// The waveform's own part of a redraw: the column build and one vertical
// line per column.
void BM_Waveform(benchmark::State& st) {
  Scene& s = SceneOf(static_cast<int>(st.range(0)));
  QtImageSurface surface(s.client.right, s.client.bottom, kFace);
  const Rect& plot = s.geometry.plotRect;
  for (auto _ : st) {
    BuildWaveformColumns(plot, s.state->stepData.data(), s.state->stepCount, s.columns);
    s.renderer->DrawWaveform(surface, plot.left, plot.right);
    benchmark::DoNotOptimize(surface.Image().constBits());
  }
}

void BM_ColumnBuild(benchmark::State& st) {
  Scene& s = SceneOf(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    BuildWaveformColumns(s.geometry.plotRect, s.state->stepData.data(), s.state->stepCount, s.columns);
    benchmark::DoNotOptimize(s.columns.columnY.data());
  }
}

// The least any redraw of the graph costs: clearing the client area, then
// the column spans as rectangles.
void BM_BaselineClearAndColumnRects(benchmark::State& st) {
  Scene& s = SceneOf(static_cast<int>(st.range(0)));
  QtImageSurface surface(s.client.right, s.client.bottom, kFace);
  const Rect& plot = s.geometry.plotRect;
  for (auto _ : st) {
    surface.FillSolidRect(s.client, kFace);
    for (std::size_t c = 0; c < s.columns.Size(); ++c) {
      const int x = plot.left + static_cast<int>(c);
      surface.FillSolidRect(Rect{x, s.columns.columnMinY[c], x + 1, s.columns.columnMaxY[c] + 1},
                            graph_colors::kWaveform);
    }
    benchmark::DoNotOptimize(surface.Image().constBits());
  }
}

// A paint copies the surface into the window's backing store as the window
// paints it, whatever the sequence: the arguments are the number of steps
// drawn and the scale in percent.
void BM_PaintCopy(benchmark::State& st) {
  Scene scene(1, static_cast<std::int32_t>(st.range(0)));
  const double scale = ScaleOf(st);
  QtImageSurface surface(scene.client.right, scene.client.bottom, kFace, scale);
  Redraw(scene, surface);
  QImage backing(surface.Image().size(), QImage::Format_ARGB32_Premultiplied);
  backing.setDevicePixelRatio(scale);
  for (auto _ : st) {
    QPainter painter(&backing);
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    painter.drawImage(QPointF(0, 0), surface.Image());
    painter.end();
    benchmark::DoNotOptimize(backing.constBits());
  }
}

BENCHMARK(BM_Redraw)
    ->Args({0, 100})->Args({1, 100})->Args({0, 150})->Args({1, 150})->Args({0, 200})->Args({1, 200})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineColumnRects)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Waveform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineClearAndColumnRects)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawFreshSurface)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCopy)
    ->Args({0, 100})->Args({100, 100})->Args({16384, 100})->Args({16384, 150})->Args({16384, 200})
    ->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // CPU time: the machine is shared, and waiting for it is not our cost.
    // With repetitions the median is kept.
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && medians.count(name) == 0) {
        times[name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[name] = run.GetAdjustedCPUTime();
        medians.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

}  // namespace
}  // namespace qmx

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qmx::InstallFontSubstitutions();
  benchmark::Initialize(&argc, argv);
  qmx::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* what, const std::string& over, const std::string& under) {
    const auto a = reporter.times.find(over);
    const auto b = reporter.times.find(under);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
      std::printf("%-60s %6.2f\n", what, a->second / b->second);
    }
  };
  for (const std::string shape : {"0", "1"}) {
    std::printf("shape %s (%s):\n", shape.c_str(), shape == "0" ? "slow sweep" : "noisy");
    const std::string redraw = "BM_Redraw/" + shape + "/100";
    ratio("  redraw / column rects", redraw, "BM_BaselineColumnRects/" + shape);
    ratio("  redraw / (clear + column rects)", redraw, "BM_BaselineClearAndColumnRects/" + shape);
    ratio("  redraw at 1.5 / redraw at 1 (2.25 times the pixels)", "BM_Redraw/" + shape + "/150", redraw);
    ratio("  redraw at 2 / redraw at 1 (4 times the pixels; target <= 4)", "BM_Redraw/" + shape + "/200", redraw);
    ratio("  (column build + waveform) / column rects", "BM_Waveform/" + shape, "BM_BaselineColumnRects/" + shape);
  }
  ratio("paint copy at 1.5 / at 1 (2.25 times the pixels)", "BM_PaintCopy/16384/150", "BM_PaintCopy/16384/100");
  ratio("paint copy at 2 / at 1 (4 times the pixels)", "BM_PaintCopy/16384/200", "BM_PaintCopy/16384/100");
  benchmark::Shutdown();
  return 0;
}
