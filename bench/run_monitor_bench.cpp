// One run-monitor tick against a simulated unit that is running a long
// sequence from a loaded file, on the real Qt window offscreen: the cost of
// CtestDlg::OnTimer(1) as a share of the 100 ms tick period, against the two
// library calls a tick cannot do without.
//
// The unit's clock is manual, so every tick sees exactly the state the
// benchmark gives it: either the next step (the counter, the readout and now
// and then the progress bar change on every tick) or the same step again.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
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
#include "core/control_ids.h"
#include "core/limits.h"
#include "device/entry_points.h"
#include "platform/qt/qt_text.h"

namespace qmx::bench {
namespace {

constexpr std::int32_t kSerial = 42001;
constexpr std::int32_t kStepMs = 1000;
constexpr int kTicks = 10000;  // fewer than the steps, so the run never ends
constexpr double kPeriodUs = ids::kMonitorPeriodMs * 1000.0;

std::string gDir;

// The tool connected to a unit in PC-start mode that runs the loaded,
// written 16384-step file.
struct RunningTool {
  std::unique_ptr<ToolOnWindow> tool = std::make_unique<ToolOnWindow>();
  SimUnits sim;
  bool ok = false;

  RunningTool() {
    if (!sim.Ok() || !sim.Configure("42001:mode=1,steptime=1000")) return;
    sim.UseManualClock(true);
    if (!tool->ConnectFirst()) return;
    const std::string file = WriteStepFile(gDir, "long.csv", limits::kMaxSteps);
    if (tool->LoadFile(file).count() < 0) return;
    tool->Dlg().OnCommand(ids::kWrite);
    tool->Dlg().OnCommand(ids::kStart);
    // Only the benchmark's ticks reach the dialog: no modal loop runs.
    sim.AdvanceMs(kStepMs / 2);  // into the first step
    ok = tool->State().pollingActive && sim.Status(kSerial) == 3;
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::map<std::string, double> gMedianUs;

// arg 0: the unit moves one step between ticks; 1: it stays on its step.
// paint: each tick is followed by the paint it asks for.
void TickLoop(benchmark::State& st, bool paint, const char* name) {
  RunningTool run;
  if (!run.ok) {
    st.SkipWithError("the unit could not be started");
    return;
  }
  const bool advance = st.range(0) == 0;
  std::vector<double> us;
  us.reserve(kTicks);
  for (auto _ : st) {
    if (advance) run.sim.AdvanceMs(kStepMs);
    const auto t0 = ToolOnWindow::Clock::now();
    run.tool->Dlg().OnTimer(ids::kMonitorTimer);
    if (paint) run.tool->Repaint();
    const auto t1 = ToolOnWindow::Clock::now();
    const double d = std::chrono::duration<double>(t1 - t0).count();
    st.SetIterationTime(d);
    us.push_back(d * 1e6);
  }
  if (!run.tool->State().pollingActive || run.sim.Status(kSerial) != 3) {
    st.SkipWithError("the run was not monitored to the last tick");
    return;
  }
  const double median = Median(us);
  st.counters["median_us"] = median;
  st.counters["p99_us"] = Percentile(us, 0.99);
  st.counters["pct_of_period"] = median / kPeriodUs * 100.0;
  gMedianUs[std::string(name) + std::to_string(st.range(0))] = median;
}

void BM_Tick(benchmark::State& st) { TickLoop(st, false, "tick"); }
void BM_TickAndPaint(benchmark::State& st) { TickLoop(st, true, "paint"); }

// Baseline: the status and step-counter reads alone, through the same
// library instance and handle.
void BM_BaselineTwoCalls(benchmark::State& st) {
  RunningTool run;
  if (!run.ok) {
    st.SkipWithError("the unit could not be started");
    return;
  }
  void* lib = dlopen(QMX42R_BENCH_SIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  auto getStatus = reinterpret_cast<QMX42R_GetStatus_t>(dlsym(lib, "QMX42R_GetStatus"));
  auto readCounter = reinterpret_cast<QMX42R_ReadStepCounter_t>(dlsym(lib, "QMX42R_ReadStepCounter"));
  const std::uint8_t handle = run.tool->State().deviceHandle;
  const bool advance = st.range(0) == 0;
  std::vector<double> us;
  us.reserve(kTicks);
  for (auto _ : st) {
    if (advance) run.sim.AdvanceMs(kStepMs);
    const auto t0 = ToolOnWindow::Clock::now();
    std::uint8_t status = 0;
    std::uint8_t detail = 0;
    std::int32_t counter = 0;
    benchmark::DoNotOptimize(getStatus(handle, &status, &detail));
    benchmark::DoNotOptimize(readCounter(handle, &counter));
    const auto t1 = ToolOnWindow::Clock::now();
    const double d = std::chrono::duration<double>(t1 - t0).count();
    st.SetIterationTime(d);
    us.push_back(d * 1e6);
  }
  if (lib != nullptr) dlclose(lib);
  const double median = Median(us);
  st.counters["median_us"] = median;
  gMedianUs["calls" + std::to_string(st.range(0))] = median;
}

BENCHMARK(BM_Tick)->Arg(0)->Arg(1)->Iterations(kTicks)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAndPaint)->Arg(0)->Arg(1)->Iterations(kTicks)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineTwoCalls)->Arg(0)->Arg(1)->Iterations(kTicks)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qmx::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qmx::InstallFontSubstitutions();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qmx42r_tick_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  qmx::bench::gDir = dir.string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nmedian tick, as a share of the %d ms period (target <= 5 %%), and against the two library calls:\n",
              qmx::ids::kMonitorPeriodMs);
  for (const char* arg : {"0", "1"}) {
    const auto& m = qmx::bench::gMedianUs;
    const auto tick = m.find(std::string("tick") + arg);
    const auto paint = m.find(std::string("paint") + arg);
    const auto base = m.find(std::string("calls") + arg);
    if (tick == m.end() || paint == m.end() || base == m.end() || base->second <= 0) continue;
    std::printf("  %s: OnTimer %.1f us = %.3f %% of the period (%.1fx the two calls); with its paint %.1f us = %.3f %%\n",
                arg[0] == '0' ? "a new step every tick " : "the same step each tick", tick->second,
                tick->second / qmx::bench::kPeriodUs * 100.0, tick->second / base->second, paint->second,
                paint->second / qmx::bench::kPeriodUs * 100.0);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(dir);
  return 0;
}
