// The headless graph of a 16384-step file (PlotStepFile: read, lay out,
// draw, save as PNG), against what the window pays for the same picture:
//  - File select on the real window offscreen (from the file dialog's answer
//    to the end of the handler and one repaint: the read, the columns and the
//    redraw on the window's own surface), plus saving that surface as PNG;
//  - the redraw alone (the column build and the drawing File select does,
//    into a surface of the window's size that has drawn it before, as the
//    window's has), plus saving it as PNG.
// Each figure is the median of its iterations, timed one by one, in wall
// time and in the calling thread's CPU time (the steadier figure on a shared
// machine; all of this work runs on the calling thread). File select's CPU
// time is not comparable: it includes opening the file dialog.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/tool_on_window.h"
#include "cli/step_file_plot.h"
#include "core/limits.h"
#include "display/graph_renderer.h"
#include "display/waveform_columns.h"
#include "platform/qt/qt_image_surface.h"
#include "platform/qt/qt_png_file.h"
#include "platform/qt/qt_text.h"

namespace qmx::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::string gFile;
std::string gDir;
std::map<std::string, double> gMedianMs;     // wall time
std::map<std::string, double> gMedianCpuMs;  // the calling thread's CPU time

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double Median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Times `step` once per iteration; a negative duration means it failed with
// `failure`. Keeps the medians under `key`.
template <typename Step>
void TimeEach(benchmark::State& st, const char* key, const char* failure, Step step) {
  std::vector<double> ms;
  std::vector<double> cpuMs;
  for (auto _ : st) {
    const double cpu0 = ThreadCpuMs();
    const Clock::duration d = step();
    const double cpu1 = ThreadCpuMs();
    if (d.count() < 0) {
      st.SkipWithError(failure);
      return;
    }
    const double s = std::chrono::duration<double>(d).count();
    st.SetIterationTime(s);
    ms.push_back(s * 1000.0);
    cpuMs.push_back(cpu1 - cpu0);
  }
  if (ms.empty()) return;
  gMedianMs[key] = Median(ms);
  gMedianCpuMs[key] = Median(cpuMs);
}

// A tool connected to a unit in PC-start mode that has loaded the file.
struct LoadedTool {
  std::unique_ptr<ToolOnWindow> tool = std::make_unique<ToolOnWindow>();
  SimUnits sim;
  bool ok = false;
  LoadedTool() {
    ok = sim.Ok() && sim.Configure("42001:mode=1,steptime=250") && tool->ConnectFirst() &&
         tool->LoadFile(gFile).count() >= 0 && tool->State().stepCount == limits::kMaxSteps;
  }
};

void BM_PlotStepFile(benchmark::State& st) {
  const std::string out = gDir + "/plot.png";
  TimeEach(st, "plot", "PlotStepFile failed", [&] {
    const auto t0 = Clock::now();
    const cli::PlotResult r = cli::PlotStepFile(cli::PlotRequest{gFile, out, 250, 1});
    const auto t1 = Clock::now();
    return r.error == cli::PlotError::kNone && r.stepCount == limits::kMaxSteps ? t1 - t0 : Clock::duration(-1);
  });
}

void BM_BaselineFileSelectAndSave(benchmark::State& st) {
  LoadedTool t;
  if (!t.ok) {
    st.SkipWithError("the tool could not connect and load the file");
    return;
  }
  const std::string out = gDir + "/window.png";
  std::string message;
  TimeEach(st, "select+save", "File select or saving failed", [&] {
    const Clock::duration select = t.tool->LoadFile(gFile);
    const auto t0 = Clock::now();
    const bool saved = SavePngFile(*t.tool->Window().SurfaceImage(), out, message);
    const auto t1 = Clock::now();
    return select.count() >= 0 && saved ? select + (t1 - t0) : Clock::duration(-1);
  });
}

void BM_BaselineRedrawAndSave(benchmark::State& st) {
  LoadedTool t;
  if (!t.ok) {
    st.SkipWithError("the tool could not connect and load the file");
    return;
  }
  const ToolState& state = t.tool->State();
  const GraphGeometry& geometry = t.tool->Dlg().Geometry();
  const Rect client = t.tool->Window().ClientRect();
  const GraphFonts fonts = CreateGraphFonts();
  WaveformColumns columns;
  const GraphRenderer renderer(geometry, columns, fonts, state, client);
  QtImageSurface surface(client.Width(), client.Height(), ApplicationButtonFace());
  const auto redraw = [&] {
    BuildWaveformColumns(geometry.plotRect, state.stepData.data(), state.stepCount, columns);
    renderer.DrawLoadedSequence(surface, state.deviceStatus);
  };
  redraw();  // the window's surface has drawn this before
  const std::string out = gDir + "/redraw.png";
  std::string message;
  TimeEach(st, "redraw+save", "saving failed", [&] {
    const auto t0 = Clock::now();
    redraw();
    const bool saved = SavePngFile(surface.Image(), out, message);
    const auto t1 = Clock::now();
    return saved ? t1 - t0 : Clock::duration(-1);
  });
}

void BM_RedrawAlone(benchmark::State& st) {
  LoadedTool t;
  if (!t.ok) {
    st.SkipWithError("the tool could not connect and load the file");
    return;
  }
  const ToolState& state = t.tool->State();
  const GraphGeometry& geometry = t.tool->Dlg().Geometry();
  const Rect client = t.tool->Window().ClientRect();
  const GraphFonts fonts = CreateGraphFonts();
  WaveformColumns columns;
  const GraphRenderer renderer(geometry, columns, fonts, state, client);
  QtImageSurface surface(client.Width(), client.Height(), ApplicationButtonFace());
  renderer.DrawLoadedSequence(surface, state.deviceStatus);
  TimeEach(st, "redraw", "", [&] {
    const auto t0 = Clock::now();
    BuildWaveformColumns(geometry.plotRect, state.stepData.data(), state.stepCount, columns);
    renderer.DrawLoadedSequence(surface, state.deviceStatus);
    return Clock::now() - t0;
  });
}

void BM_SaveAlone(benchmark::State& st) {
  LoadedTool t;
  if (!t.ok) {
    st.SkipWithError("the tool could not connect and load the file");
    return;
  }
  const std::string out = gDir + "/save.png";
  std::string message;
  TimeEach(st, "save", "saving failed", [&] {
    const auto t0 = Clock::now();
    const bool saved = SavePngFile(*t.tool->Window().SurfaceImage(), out, message);
    const auto t1 = Clock::now();
    return saved ? t1 - t0 : Clock::duration(-1);
  });
}

BENCHMARK(BM_PlotStepFile)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineFileSelectAndSave)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineRedrawAndSave)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawAlone)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAlone)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmx::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qmx::InstallFontSubstitutions();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qmx42r_plot_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  qmx::bench::gDir = dir.string();
  qmx::bench::gFile = qmx::bench::WriteStepFile(dir.string(), "full.csv", qmx::limits::kMaxSteps);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto get = [](const std::map<std::string, double>& m, const char* key) {
    const auto it = m.find(key);
    return it != m.end() ? it->second : -1.0;
  };
  const auto& wall = qmx::bench::gMedianMs;
  const auto& cpu = qmx::bench::gMedianCpuMs;
  const double plot = get(wall, "plot");
  const double selectSave = get(wall, "select+save");
  const double redrawSave = get(wall, "redraw+save");
  const double plotCpu = get(cpu, "plot");
  const double redrawSaveCpu = get(cpu, "redraw+save");
  if (plot > 0 && selectSave > 0 && redrawSave > 0 && plotCpu > 0 && redrawSaveCpu > 0) {
    std::printf("\nPlotStepFile, %d steps (read, layout, draw, PNG), medians:\n", qmx::limits::kMaxSteps);
    std::printf("  wall: %.2f ms\n", plot);
    std::printf("    against File select on the window plus saving its surface (%.2f ms): %.2fx\n", selectSave,
                plot / selectSave);
    std::printf("    against the window's redraw plus saving it (%.2f ms): %.2fx\n", redrawSave, plot / redrawSave);
    std::printf("    parts: redraw alone %.3f ms, PNG save alone %.2f ms\n", get(wall, "redraw"), get(wall, "save"));
    std::printf("  CPU: %.2f ms\n", plotCpu);
    std::printf("    against the window's redraw plus saving it (%.2f ms): %.2fx\n", redrawSaveCpu,
                plotCpu / redrawSaveCpu);
    std::printf("    parts: redraw alone %.3f ms, PNG save alone %.2f ms\n", get(cpu, "redraw"), get(cpu, "save"));
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
