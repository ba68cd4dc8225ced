// Speed and memory of the step file reader and of ParseDoubleText, each as a
// ratio against a baseline measured in the same run. The files are generated
// into a temporary directory at start and removed at the end.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/limits.h"
#include "input/numeric_text.h"
#include "input/step_file_reader.h"

// --- Heap accounting: every allocation of the process carries its size in a
// header, so the peak of bytes in use can be read around one call.
namespace {

// Both counters hold the bytes callers asked for, without the headers. They are atomic because any
// thread may allocate.
std::atomic<std::size_t> gHeapInUse{0};
std::atomic<std::size_t> gHeapPeak{0};
// Using the strictest fundamental alignment as the header size keeps the pointer handed out as
// well aligned as the one malloc gave. The header must also have room for the std::size_t stored
// in it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// On failure this returns null with both counters untouched; the operators below either throw or
// pass the null on.
void* CountedAlloc(std::size_t size) noexcept {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  // fetch_add returns the total before the addition, so size is added again: with 100 bytes in use
  // and a request for 40, now is 140.
  const std::size_t now = gHeapInUse.fetch_add(size) + size;
  std::size_t peak = gHeapPeak.load();
  // A failed exchange reloads peak with the current value. The loop therefore ends once this
  // thread has stored its total or another thread has recorded one at least as high.
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return raw + kHeader;
}

// Accepts only null or a pointer from CountedAlloc, since it steps back over the header without a
// check.
void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  // The header lies before the pointer the program was given.
  void* raw = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) - kHeader);
  std::size_t size = 0;
  std::memcpy(&size, raw, sizeof size);
  gHeapInUse.fetch_sub(size);
  std::free(raw);
}

}  // namespace

// These operators belong together: a block from one of the new forms carries a header, and the
// matching delete has to step back over it. Replacing only some of them would hand malloc a
// pointer it never returned. A request for zero bytes still allocates the header, so it gets a
// pointer of its own.
void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
// The size passed in is ignored; the header's figure is the one that was added, so the subtraction
// matches it exactly.
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

// Taken from the reader, so that the baselines read in blocks of the reader's own size and the
// generated files follow if it changes.
constexpr std::size_t kWindow = qmx::kFileWindowSize;
constexpr std::uint64_t kBigBytes = std::uint64_t{256} << 20;
constexpr int kRepetitions = 15;

// Filled once by MakeFiles before any benchmark runs and only read after that, until main removes
// the directory.
struct Files {
  std::filesystem::path dir;
  std::string separators;  // 256 MiB of separators, no value
  std::string dense;       // 16384 values
  std::string early;       // the same 16384 values, then 256 MiB of further values
  std::string longValue;   // one value of 3 MiB spanning window boundaries, for the memory figure
  std::vector<std::string> tokens;  // the values of `dense`, split beforehand
};

Files gFiles;

// Writes head once, then unit over and over until total further bytes are out, cutting the last
// copy short to fit. A total of 0 writes head alone, which is the one case where unit may be
// empty: the loop advances by its size.
void WriteRepeated(const std::string& path, const std::string& head, const std::string& unit, std::uint64_t total) {
  std::ofstream out(path, std::ios::binary);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  for (std::uint64_t written = 0; written < total; written += unit.size()) {
    out.write(unit.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(unit.size(), total - written)));
  }
  if (!out.good()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void MakeFiles() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qmx42r_bench_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards pattern holds the name of the new
  // directory.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  gFiles.dir = pattern;
  // The fixed seed makes each run generate the same random sequence, so that results of different
  // runs can be compared.
  std::mt19937_64 random(42);

  // Separators in runs of mixed kinds and lengths, as blank lines, padding
  // and empty fields would give.
  const std::string kinds = "\t\n\r ,;";
  std::string unit;
  // The last run may overshoot, leaving unit up to 39 bytes longer than a window. Its copies then
  // need not line up with the reader's windows.
  while (unit.size() < kWindow) {
    const std::size_t run = 1 + random() % 40;
    for (std::size_t i = 0; i < run; ++i) unit.push_back(kinds[random() % kinds.size()]);
  }
  gFiles.separators = (gFiles.dir / "separators.txt").string();
  WriteRepeated(gFiles.separators, "", unit, kBigBytes);

  // Volts with six decimals, one per line, as a data logger writes them.
  std::string dense;
  std::uniform_real_distribution<double> volts(-10.0, 10.0);
  for (int i = 0; i < qmx::limits::kMaxSteps; ++i) {
    char text[32];
    // The longest text is ten characters, as in -10.000000, so the buffer suffices. to_chars
    // writes no terminator; r.ptr marks the end.
    const auto r = std::to_chars(text, text + sizeof text, volts(random), std::chars_format::fixed, 6);
    gFiles.tokens.emplace_back(text, r.ptr);
    // The token is kept without its line ending, so the conversion benchmarks need no splitting.
    dense += gFiles.tokens.back();
    dense += "\r\n";
  }
  gFiles.dense = (gFiles.dir / "dense.csv").string();
  WriteRepeated(gFiles.dense, dense, "", 0);
  gFiles.early = (gFiles.dir / "early.csv").string();
  WriteRepeated(gFiles.early, dense, dense, kBigBytes);

  const std::size_t zeros = 3 * kWindow;
  gFiles.longValue = (gFiles.dir / "long.txt").string();
  // The exponent cancels the zeros, so the long text is an ordinary 0.5: with three zeros it would
  // be 0.0005e3. The short values 1 and 2 stand on either side of it.
  WriteRepeated(gFiles.longValue, "1\r\n0." + std::string(zeros, '0') + "5e" + std::to_string(zeros) + "\r\n2\r\n",
                "", 0);
}

// A wrong result marks the benchmark as failed but does not end the process. The returned values
// are destroyed here, so freeing them is part of the measured time.
void ReadOrDie(benchmark::State& state, const std::string& path, std::int32_t expectedCount) {
  const qmx::StepFileContents read = qmx::ReadStepFile(path);
  if (!read.ok || read.values.size() != static_cast<std::size_t>(expectedCount)) {
    state.SkipWithError("the reader failed");
  }
}

// read() of the whole file through a 1 MiB buffer like the reader's window;
// `perBlock(block, length)` sees each block read, and what it returns is
// added up.
template <typename PerBlock>
std::uint64_t ReadWhole(const std::string& path, unsigned char* buffer, PerBlock perBlock) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, kWindow);
    // Zero means end of file and -1 an error; both end the loop.
    if (got <= 0) break;
    total += perBlock(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return total;
}

// The read() calls and nothing else: the floor for any reader of the file,
// which must at least bring every byte in.
std::uint64_t ReadOnly(const std::string& path, unsigned char* buffer) {
  // Returning the length alone leaves the block's bytes untouched, and the total comes to the
  // file's size.
  return ReadWhole(path, buffer, [](const unsigned char*, std::size_t length) { return std::uint64_t{length}; });
}

// The read() calls and a sum over every byte, which the reader never does.
std::uint64_t ReadAndSum(const std::string& path, unsigned char* buffer) {
  return ReadWhole(path, buffer, [](const unsigned char* block, std::size_t length) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += block[i];
    return sum;
  });
}

std::uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

void BM_SeparatorsReader(benchmark::State& state) {
  // A file without values must still be read successfully: the check wants ok together with a
  // count of 0.
  for (auto _ : state) ReadOrDie(state, gFiles.separators, 0);
  // Bytes per iteration times iterations lets the library print a throughput next to the time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(gFiles.separators)));
}

void BM_SeparatorsReadSum(benchmark::State& state) {
  // Allocated before the loop, so the baseline's time holds no allocation.
  std::vector<unsigned char> buffer(kWindow);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAndSum(gFiles.separators, buffer.data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(gFiles.separators)));
}

void BM_SeparatorsReadOnly(benchmark::State& state) {
  std::vector<unsigned char> buffer(kWindow);
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnly(gFiles.separators, buffer.data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(gFiles.separators)));
}

void BM_DenseReader(benchmark::State& state) {
  for (auto _ : state) ReadOrDie(state, gFiles.dense, qmx::limits::kMaxSteps);
}

void BM_DenseReadSum(benchmark::State& state) {
  std::vector<unsigned char> buffer(kWindow);
  for (auto _ : state) benchmark::DoNotOptimize(ReadAndSum(gFiles.dense, buffer.data()));
}

void BM_DenseReadOnly(benchmark::State& state) {
  std::vector<unsigned char> buffer(kWindow);
  for (auto _ : state) benchmark::DoNotOptimize(ReadOnly(gFiles.dense, buffer.data()));
}

// The conversion part of the baseline: the tokens are already split and the target array already
// allocated, so little but from_chars is timed.
void BM_DenseFromChars(benchmark::State& state) {
  std::vector<double> values(gFiles.tokens.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < gFiles.tokens.size(); ++i) {
      const std::string& t = gFiles.tokens[i];
      std::from_chars(t.data(), t.data() + t.size(), values[i]);
    }
    // The two calls together make the stored values count as used; without them the compiler could
    // drop the conversions.
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
}

// Same tokens, same target and same loop as BM_DenseFromChars, so the ratio of the two shows the
// difference in conversion alone.
void BM_ConvertParseDoubleText(benchmark::State& state) {
  std::vector<double> values(gFiles.tokens.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < gFiles.tokens.size(); ++i) qmx::ParseDoubleText(gFiles.tokens[i], values[i]);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
}

// The file is 256 MiB longer than the dense one but the same count is expected. A time close to
// that of BM_DenseReader shows that the reader does not go through the rest.
void BM_EarlyStopReader(benchmark::State& state) {
  for (auto _ : state) ReadOrDie(state, gFiles.early, qmx::limits::kMaxSteps);
}

// Keeps each benchmark's median and minimum over the repetitions. On a
// machine shared with other work the minimum is the steadier figure: other
// work only ever adds time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The base class still prints the usual table; the loop below only collects figures from it.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The library computes "median" itself, while "min" exists only because main registers a
      // statistic of that name. The map key is the bare name given at registration, without the
      // suffixes for repetitions or real time.
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      if (run.aggregate_name == "min") {
        minimums[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpuMinimums[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> medians;
  std::map<std::string, double> minimums;
  std::map<std::string, double> cpuMinimums;
};

// Conversion results must be bit-identical to std::from_chars.
int CountMismatches() {
  int mismatches = 0;
  for (const std::string& t : gFiles.tokens) {
    double a = 0.0;
    double b = 0.0;
    const bool ok = qmx::ParseDoubleText(t, a);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), b);
    // Comparing bits rather than values also tells 0.0 from -0.0, which == would call equal.
    if (!ok || r.ec != std::errc{} || std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b)) ++mismatches;
  }
  return mismatches;
}

// Peak heap in use during one read, beyond what was in use before it.
std::size_t ReadPeakHeap(const std::string& path) {
  const std::size_t before = gHeapInUse.load();
  // Lowering the peak to the present use discards what earlier work reached. The figure belongs to
  // this read only as long as no other thread allocates meanwhile.
  gHeapPeak.store(before);
  const std::size_t peak = [&] {
    [[maybe_unused]] const qmx::StepFileContents read = qmx::ReadStepFile(path);
    // Loaded while the result is still alive, though the order is not critical: freeing lowers the
    // bytes in use but never the peak.
    return gHeapPeak.load();
  }();
  return peak - before;
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the benchmarks are interleaved at random, so that a
  // baseline and the run it is compared with see the same machine load.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // Placed directly after the program name, ahead of the user's own arguments.
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  // Initialize takes out the flags it knows and lowers count, so whatever remains is reported as
  // unrecognized below.
  benchmark::Initialize(&count, args.data());
  argc = count;
  argv = args.data();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("generating files...\n");
  MakeFiles();

  const int mismatches = CountMismatches();

  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    // With aggregates only, the reporter receives the statistics and not the single repetitions.
    // UseRealTime makes wall clock time decide how many iterations are run.
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("min",
                            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
  };
  // The names are also the keys that printRatios looks up; a name changed here alone makes its
  // ratios vanish from the output.
  add("separators_reader", BM_SeparatorsReader);
  add("separators_read_sum", BM_SeparatorsReadSum);
  add("separators_read_only", BM_SeparatorsReadOnly);
  add("dense_reader", BM_DenseReader);
  add("dense_read_sum", BM_DenseReadSum);
  add("dense_read_only", BM_DenseReadOnly);
  add("dense_from_chars", BM_DenseFromChars);
  add("convert_ParseDoubleText", BM_ConvertParseDoubleText);
  add("early_stop_reader", BM_EarlyStopReader);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // The heap is measured after the benchmarks, with one read per file, so that it does not disturb
  // the timings.
  const std::size_t peakDense = ReadPeakHeap(gFiles.dense);
  const std::size_t peakSeparators = ReadPeakHeap(gFiles.separators);
  const std::size_t peakEarly = ReadPeakHeap(gFiles.early);
  const std::size_t peakLong = ReadPeakHeap(gFiles.longValue);
  // Counts "0.", the zeros, "5e" and the digits of the exponent: for a 1 MiB window 2 + 3145728 +
  // 2 + 7 = 3145739.
  const std::size_t longValueLength = 2 + 3 * kWindow + 2 + std::to_string(3 * kWindow).size();
  std::filesystem::remove_all(gFiles.dir);

  auto printRatios = [&](const char* title, const char* clock, std::map<std::string, double>& m) {
    // A benchmark filter can leave names out. Checking first keeps m[] from inserting a zero time
    // and the ratio from dividing by it.
    auto have = [&](std::initializer_list<const char*> names) {
      for (const char* n : names) {
        if (m.count(n) == 0) return false;
      }
      return true;
    };
    std::printf("\nRatios, %s of %d repetitions, %s:\n", title, kRepetitions, clock);
    if (have({"separators_reader", "separators_read_sum"})) {
      // Throughput is the inverse of time, so the baseline's time goes on top: 40 us for the sum
      // against 50 us for the reader gives 0.80x.
      std::printf("  separators only, throughput reader / read()+sum   : %.2fx  (want >= 0.5, aim 0.9)\n",
                  m["separators_read_sum"] / m["separators_reader"]);
    }
    if (have({"separators_reader", "separators_read_only"})) {
      std::printf("  separators only, throughput reader / read() alone : %.2fx  (no target: the floor)\n",
                  m["separators_read_only"] / m["separators_reader"]);
    }
    if (have({"dense_reader", "dense_read_sum", "dense_from_chars"})) {
      // Here times are compared directly and lower is better: a reader at 130 us against 60 us of
      // reading plus 40 us of converting gives 1.30x.
      std::printf("  16384 values, reader / (read()+sum + from_chars)  : %.2fx  (want <= 1.3)\n",
                  m["dense_reader"] / (m["dense_read_sum"] + m["dense_from_chars"]));
    }
    if (have({"dense_reader", "dense_read_only", "dense_from_chars"})) {
      std::printf("  16384 values, reader / (read() alone + from_chars): %.2fx  (no target: the floor)\n",
                  m["dense_reader"] / (m["dense_read_only"] + m["dense_from_chars"]));
    }
    if (have({"convert_ParseDoubleText", "dense_from_chars"})) {
      std::printf("  conversion, ParseDoubleText / from_chars          : %.2fx  (want <= 1.5)\n",
                  m["convert_ParseDoubleText"] / m["dense_from_chars"]);
    }
    if (have({"early_stop_reader", "dense_reader"})) {
      std::printf("  early stop, 16384 values + 256 MiB / 16384 values : %.2fx  (want <= 1.05)\n",
                  m["early_stop_reader"] / m["dense_reader"]);
    }
  };
  printRatios("minimum", "real time", reporter.minimums);
  printRatios("minimum", "CPU time", reporter.cpuMinimums);
  printRatios("median", "real time", reporter.medians);
  std::printf("\nConversion results differing from std::from_chars: %d of %zu\n", mismatches, gFiles.tokens.size());
  std::printf("\nReader's peak heap, the returned values (%zu bytes) included (window %zu bytes):\n",
              static_cast<std::size_t>(qmx::limits::kMaxSteps) * sizeof(double), kWindow);
  // The difference is signed because a peak below the window size would wrap around as an unsigned
  // number.
  std::printf("  16384 values              : %zu bytes (window + %zd)\n", peakDense,
              static_cast<std::ptrdiff_t>(peakDense) - static_cast<std::ptrdiff_t>(kWindow));
  std::printf("  256 MiB of separators     : %zu bytes (window + %zd)\n", peakSeparators,
              static_cast<std::ptrdiff_t>(peakSeparators) - static_cast<std::ptrdiff_t>(kWindow));
  std::printf("  early stop file           : %zu bytes (window + %zd)\n", peakEarly,
              static_cast<std::ptrdiff_t>(peakEarly) - static_cast<std::ptrdiff_t>(kWindow));
  std::printf("  one %zu-byte value        : %zu bytes (window + %zd, the value text)\n", longValueLength, peakLong,
              static_cast<std::ptrdiff_t>(peakLong) - static_cast<std::ptrdiff_t>(kWindow));
  benchmark::Shutdown();
  // Only differing conversions make the exit code 1; a ratio that misses its target is printed but
  // does not.
  return mismatches == 0 ? 0 : 1;
}
