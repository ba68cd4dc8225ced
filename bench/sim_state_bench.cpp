// A call on the simulated units kept in a state file that processes share,
// against the same call on the units of this process alone. Both libraries
// are loaded side by side (copies under two paths, so two instances), each
// with unit 42001 running a 16384-step sequence in PC-start mode (1 s steps,
// so that most calls find the step they found before, as a run monitor's do)
// and unit 42002 idle in PC-start mode for the writes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 15;
constexpr int kSteps = 16384;

struct Library {
  void* module = nullptr;
  std::int32_t (*open)(std::int32_t, std::uint8_t*) = nullptr;
  std::int32_t (*status)(std::uint8_t, std::uint8_t*, std::uint8_t*) = nullptr;
  std::int32_t (*counter)(std::uint8_t, std::int32_t*) = nullptr;
  std::int32_t (*write)(std::uint8_t, const double*, std::int32_t) = nullptr;
  std::int32_t (*start)(std::uint8_t) = nullptr;
  std::uint8_t running = 0;
  std::uint8_t idle = 0;
};

Library gInProcess, gStateFile;
std::vector<double> gValues;
int gStateFd = -1;

template <typename Fn>
bool Resolve(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(module, name));
  return fn != nullptr;
}

// Loads a private copy of the simulated library and starts the run.
bool Load(const fs::path& copy, Library& library) {
  library.module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", copy.c_str(), dlerror());
    return false;
  }
  if (!Resolve(library.module, "QMX42R_OpenBySerialNumber", library.open) ||
      !Resolve(library.module, "QMX42R_GetStatus", library.status) ||
      !Resolve(library.module, "QMX42R_ReadStepCounter", library.counter) ||
      !Resolve(library.module, "QMX42R_WriteStepMemory", library.write) ||
      !Resolve(library.module, "QMX42R_Start", library.start)) {
    return false;
  }
  std::uint8_t status = 0, detail = 0;
  return library.open(42001, &library.running) == 0 && library.open(42002, &library.idle) == 0 &&
         library.write(library.running, gValues.data(), kSteps) == 0 && library.start(library.running) == 0 &&
         library.status(library.running, &status, &detail) == 0 && status == 3;
}

void Status(benchmark::State& state, Library& library) {
  std::uint8_t status = 0, detail = 0;
  for (auto _ : state) {
    if (library.status(library.running, &status, &detail) != 0) state.SkipWithError("GetStatus failed");
    benchmark::DoNotOptimize(status);
  }
}

void Counter(benchmark::State& state, Library& library) {
  std::int32_t counter = 0;
  for (auto _ : state) {
    if (library.counter(library.running, &counter) != 0) state.SkipWithError("ReadStepCounter failed");
    benchmark::DoNotOptimize(counter);
  }
}

// What the run monitor asks on every tick.
void StatusAndCounter(benchmark::State& state, Library& library) {
  std::uint8_t status = 0, detail = 0;
  std::int32_t counter = 0;
  for (auto _ : state) {
    if (library.status(library.running, &status, &detail) != 0 || library.counter(library.running, &counter) != 0) {
      state.SkipWithError("a call failed");
    }
    benchmark::DoNotOptimize(counter);
  }
}

// The least a call on a file can cost: one read of what a status read of
// unit 42001 reads (the clock and the unit's state, 384 bytes from offset 256).
void Pread(benchmark::State& state, Library&) {
  char buffer[384];
  for (auto _ : state) {
    if (pread(gStateFd, buffer, sizeof buffer, 256) != static_cast<ssize_t>(sizeof buffer)) state.SkipWithError("pread");
    benchmark::DoNotOptimize(buffer);
  }
}

void Write(benchmark::State& state, Library& library) {
  for (auto _ : state) {
    if (library.write(library.idle, gValues.data(), kSteps) != 0) state.SkipWithError("WriteStepMemory failed");
  }
}

// Keeps each benchmark's median and minimum over the repetitions. On a
// machine shared with other work the minimum is the steadier figure: other
// work only ever adds time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      if (run.aggregate_name == "min") minimums[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> medians;
  std::map<std::string, double> minimums;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the benchmarks are interleaved at random, so that a
  // baseline and the run it is compared with see the same machine load.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  gValues.resize(kSteps);
  for (int i = 0; i < kSteps; ++i) gValues[static_cast<std::size_t>(i)] = (i % 2001 - 1000) / 100.0;

  char pattern[] = "/tmp/qmx42r-sim-state-bench-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return 1;
  const fs::path dir = made;
  fs::create_directories(dir / "in-process");
  fs::create_directories(dir / "state-file");
  fs::copy_file(QMX42R_BENCH_SIM_LIBRARY, dir / "in-process" / "libQMX42R.so");
  fs::copy_file(QMX42R_BENCH_SIM_LIBRARY, dir / "state-file" / "libQMX42R.so");
  setenv("QMX42R_SIM_UNITS", "42001:mode=1,steptime=1000;42002:mode=1", 1);
  unsetenv("QMX42R_SIM_STATE");
  unsetenv("QMX42R_SIM_FAULTS");
  unsetenv("QMX42R_SIM_LOG");
  const bool inProcess = Load(dir / "in-process" / "libQMX42R.so", gInProcess);
  setenv("QMX42R_SIM_STATE", (dir / "units.state").c_str(), 1);
  const bool stateFile = Load(dir / "state-file" / "libQMX42R.so", gStateFile);
  if (!inProcess || !stateFile) {
    std::fprintf(stderr, "the simulated units could not be set up\n");
    fs::remove_all(dir);
    return 1;
  }

  gStateFd = open((dir / "units.state").c_str(), O_RDONLY | O_CLOEXEC);
  const auto add = [](const std::string& name, void (*fn)(benchmark::State&, Library&), bool both = true) {
    for (auto [where, library] : {std::pair{"state_file", &gStateFile}, std::pair{"in_process", &gInProcess}}) {
      benchmark::RegisterBenchmark((both ? name + "_" + where : name).c_str(), fn, std::ref(*library))
          ->Unit(benchmark::kMicrosecond)
          ->Repetitions(kRepetitions)
          ->ComputeStatistics("min",
                              [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
          ->ReportAggregatesOnly(true)
          ->UseRealTime();
      if (!both) break;
    }
  };
  add("pread_384", Pread, false);
  add("GetStatus", Status);
  add("ReadStepCounter", Counter);
  add("GetStatus_ReadStepCounter", StatusAndCounter);
  add("WriteStepMemory_16384", Write);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  close(gStateFd);
  fs::remove_all(dir);

  const auto print = [](const char* title, std::map<std::string, double>& times) {
    const double pread = times["pread_384"];
    std::printf("\n%s of %d repetitions (wall clock); one pread of 384 bytes: %.3f us\n", title, kRepetitions, pread);
    std::printf("  %-28s %11s %11s %12s %22s\n", "", "state file", "in process", "ratio", "/ (in process + preads)");
    // A read call on the state file costs one pread; the pair, two.
    const struct {
      const char* name;
      int preads;
    } rows[] = {{"GetStatus", 1}, {"ReadStepCounter", 1}, {"GetStatus_ReadStepCounter", 2}, {"WriteStepMemory_16384", 0}};
    for (const auto& row : rows) {
      const std::string a = std::string(row.name) + "_state_file", b = std::string(row.name) + "_in_process";
      if (times.count(a) == 0 || times.count(b) == 0 || times[b] <= 0) continue;
      std::printf("  %-28s %8.3f us %8.3f us %11.1fx", row.name, times[a], times[b], times[a] / times[b]);
      if (row.preads > 0) std::printf(" %21.2fx", times[a] / (times[b] + row.preads * pread));
      std::printf("\n");
    }
  };
  print("minimum", reporter.minimums);
  print("median", reporter.medians);
  return 0;
}
