// Loading a 16384-value step file and redrawing, on the real Qt window
// offscreen: the time from the file dialog's answer to the end of the
// "File select" handler and one repaint of the window. Against what it
// cannot do without: reading the same file into a tool state, a repaint of
// the window alone, and the same handler with the dialog cancelled (the
// dialog's ending, the handler's frame and the repaint, without a file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/tool_on_window.h"
#include "core/limits.h"
#include "input/step_file_reader.h"
#include "platform/qt/qt_text.h"

namespace qmx::bench {
namespace {

std::string gFile;
std::map<std::string, double> gUs;

// A tool connected to a unit in PC-start mode, ready for "File select".
struct ConnectedTool {
  std::unique_ptr<ToolOnWindow> tool = std::make_unique<ToolOnWindow>();
  SimUnits sim;
  bool ok = false;
  ConnectedTool() {
    ok = sim.Ok() && sim.Configure("42001:mode=1,steptime=100") && tool->ConnectFirst();
  }
};

// Times `step` once per iteration (a negative duration means it failed with
// `failure`) and records the mean in microseconds under `key`.
template <typename Step>
bool TimeEach(benchmark::State& st, const char* key, const char* failure, Step step) {
  double total = 0;
  for (auto _ : st) {
    const ToolOnWindow::Clock::duration d = step();
    if (d.count() < 0) {
      st.SkipWithError(failure);
      return false;
    }
    const double s = std::chrono::duration<double>(d).count();
    st.SetIterationTime(s);
    total += s;
  }
  gUs[key] = total / static_cast<double>(st.iterations()) * 1e6;
  return true;
}

void BM_LoadAndRedraw(benchmark::State& st) {
  ConnectedTool t;
  if (!t.ok) {
    st.SkipWithError("not connected");
    return;
  }
  const bool ok = TimeEach(st, "load", "the file dialog's answer was not loaded",
                           [&] { return t.tool->LoadFile(gFile); });
  if (ok && t.tool->State().stepCount != limits::kMaxSteps) st.SkipWithError("not all values were loaded");
}

void BM_BaselineCancelledDialog(benchmark::State& st) {
  ConnectedTool t;
  if (!t.ok) {
    st.SkipWithError("not connected");
    return;
  }
  TimeEach(st, "cancel", "the file dialog could not be cancelled", [&] { return t.tool->CancelFileDialog(); });
}

void BM_BaselineReadFile(benchmark::State& st) {
  TimeEach(st, "read", "the file could not be read", [&] {
    const auto t0 = ToolOnWindow::Clock::now();
    const bool ok = ReadStepFile(gFile).ok;
    const auto t1 = ToolOnWindow::Clock::now();
    return ok ? t1 - t0 : ToolOnWindow::Clock::duration(-1);
  });
}

void BM_BaselineRepaint(benchmark::State& st) {
  ConnectedTool t;
  if (!t.ok) {
    st.SkipWithError("not connected");
    return;
  }
  TimeEach(st, "paint", "", [&] {
    const auto t0 = ToolOnWindow::Clock::now();
    t.tool->Repaint();
    return ToolOnWindow::Clock::now() - t0;
  });
}

BENCHMARK(BM_LoadAndRedraw)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineCancelledDialog)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineReadFile)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineRepaint)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmx::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qmx::InstallFontSubstitutions();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qmx42r_load_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  qmx::bench::gFile = qmx::bench::WriteStepFile(dir.string(), "full.csv", qmx::limits::kMaxSteps);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto& m = qmx::bench::gUs;
  const auto load = m.find("load");
  const auto read = m.find("read");
  const auto paint = m.find("paint");
  const auto cancel = m.find("cancel");
  if (load != m.end() && read != m.end() && paint != m.end() && cancel != m.end() && read->second > 0 &&
      paint->second > 0 && cancel->second > 0) {
    std::printf("\nfile dialog's answer to repainted window, %d values: %.2f ms\n", qmx::limits::kMaxSteps,
                load->second / 1000.0);
    std::printf("  against reading the file alone (%.2f ms): %.2fx\n", read->second / 1000.0,
                load->second / read->second);
    std::printf("  against reading it plus one repaint (%.2f ms): %.2fx\n", (read->second + paint->second) / 1000.0,
                load->second / (read->second + paint->second));
    std::printf("  against the same with the dialog cancelled (%.2f ms): %.2fx; the difference, %.2f ms, is the\n"
                "  tool's own read, columns and redraw\n",
                cancel->second / 1000.0, load->second / cancel->second, (load->second - cancel->second) / 1000.0);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
