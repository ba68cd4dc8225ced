// The real program follows a PC-start run of 16384 steps of 1 ms against the
// simulated units, polled from its start to its end. The units' clock is held
// and moved 100 ms each time the program has polled, so the run lasts as
// many polls as it would in real time (about 164), however late the
// program's timer fires on a loaded machine.
#include <gtest/gtest.h>


#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/control_ids.h"
#include "core/limits.h"
#include "display/graph_geometry.h"
#include "display/window_graph_geometry.h"
#include "tests/e2e/real_program.h"
#include "tests/support/heap_in_use.h"


namespace qmx::e2e {
namespace {

// One tick as the call log shows it: the status read and the counter read.
struct Tick {
  int status = -1;
  int counter = -1;
};

int OutValue(const std::string& line, const char* key) {
  const std::string needle = std::string(" ") + key + "=";
  const std::size_t at = line.find(needle);
  if (at == std::string::npos) return -1;
  int value = -1;
  const char* begin = line.data() + at + needle.size();
  std::from_chars(begin, line.data() + line.size(), value);
  return value;
}

// Pairs the status and counter reads of the log into ticks; false when the
// log holds anything else or a read failed.
bool TicksOf(const std::vector<std::string>& lines, std::vector<Tick>& ticks, std::string& odd) {
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    if (i + 1 >= lines.size() || lines[i].rfind("QMX42R_GetStatus ", 0) != 0 ||
        lines[i + 1].rfind("QMX42R_ReadStepCounter ", 0) != 0 || lines[i].find("-> 0 ") == std::string::npos ||
        lines[i + 1].find("-> 0 ") == std::string::npos) {
      odd = lines[i];
      return false;
    }
    ticks.push_back(Tick{OutValue(lines[i], "status"), OutValue(lines[i + 1], "counter")});
  }
  return true;
}

// Resident memory is what the operator's system counts. Under
// AddressSanitizer it is the sanitizer's shadow and allocator reserves as
// much as the program's, so that build only reports it, with the heap in use.
// So does the Windows build: under Wine the working set holds Wine's own
// memory as well (its drawing and X11 layers).
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr bool kResidentMemoryIsTheProgramsOwn = false;
#else
constexpr bool kResidentMemoryIsTheProgramsOwn = true;
#endif
long long HeapInUse() { return static_cast<long long>(test::HeapInUse()); }

// Every pixel of the area (edges included) has the colour of its first.
bool IsPlain(const QImage& image, const Rect& r) {
  const QRgb ground = image.pixel(r.left, r.top);
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) {
      if (image.pixel(x, y) != ground) return false;
    }
  }
  return true;
}

// What the X server shows of the area is the window's picture of it.
bool SameOnScreen(const QtDialogWindow& w, const QImage& picture, const Rect& r) {
  const QImage screen = w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) {
      if (!screen.valid(x, y) || (screen.pixel(x, y) & 0xFFFFFF) != (picture.pixel(x, y) & 0xFFFFFF)) return false;
    }
  }
  return true;
}

TEST(RealProgramSoak, ALongRunOfOneMillisecondStepsIsFollowedToItsEnd) {
  constexpr int kSteps = limits::kMaxSteps;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("long.csv"));
  std::vector<double> values;
  {
    std::string text;
    for (int i = 0; i < kSteps; ++i) {
      // A slow triangle between -8 and +8 V in 1/64 V steps (exact).
      const int phase = i % 1024;
      const double v = (phase < 512 ? phase : 1024 - phase) / 32.0 - 8.0;
      values.push_back(v);
      std::array<char, 32> buffer{};
      text.append(buffer.data(), std::to_chars(buffer.data(), buffer.data() + buffer.size(), v).ptr);
      text += "\r\n";
    }
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
  }

  RealProgram program;
  program.Run([&](QtDialogWindow& w, test::SimControl& sim) {
    auto* progress = qobject_cast<QProgressBar*>(w.Control(ids::kProgress));
    ASSERT_NE(progress, nullptr);
    ASSERT_NO_FATAL_FAILURE(ConnectTo(w, "42001"));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kModePcStart));
    ASSERT_NO_FATAL_FAILURE(ChooseFile(w, file));
    const long long afterLoad = ResidentBytes();
    const long long heapAfterLoad = HeapInUse();
    ASSERT_GT(afterLoad, 0);

    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kWrite));
    ASSERT_EQ(sim.StepMemory(42001), values);
    ASSERT_NO_FATAL_FAILURE(TypeInto(w, ids::kStepTimeEntry, QStringLiteral("1")));
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kSetStepTime));
    ASSERT_EQ(sim.State(42001).stepTimeMs, 1);

    sim.UseManualClock(true);
    sim.EnableCallLog(true);
    sim.ClearCallLog();
    ASSERT_NO_FATAL_FAILURE(Click(w, ids::kStart));
    const std::vector<std::string> started = sim.CallLogLines();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].rfind("QMX42R_Start ", 0), 0u) << started[0];
    sim.ClearCallLog();
    ASSERT_FALSE(w.IsControlEnabled(ids::kStart));

    // Followed to the end: the bar never goes back and reaches 100. Each
    // counter read (a tick's last call) moves the clock on by 100 ms; the
    // ticks read after the move are counted before the next one, so no two
    // ticks are more than one move apart.
    const auto counterReads = [&] {
      std::size_t n = 0;
      for (const std::string& line : sim.CallLogLines()) n += line.rfind("QMX42R_ReadStepCounter ", 0) == 0;
      return n;
    };
    int last = 0;
    bool wentBack = false;
    std::size_t seen = 0;
    int moves = 0;
    while (!w.IsControlEnabled(ids::kStart)) {
      const bool ticked = WaitUntil(
          [&] {
            const int now = progress->value();
            wentBack = wentBack || now < last;
            last = now;
            return w.IsControlEnabled(ids::kStart) || counterReads() > seen;
          },
          kPatienceMs);
      ASSERT_TRUE(ticked) << "no tick for " << kPatienceMs << " ms; progress " << progress->value()
                          << ", unit status " << sim.State(42001).status;
      ASSERT_LT(moves, 2 * kSteps / 100) << "the run went on past its end";
      sim.AdvanceMs(100);
      ++moves;
      seen = counterReads();
    }
    EXPECT_EQ(progress->value(), 100);
    EXPECT_FALSE(wentBack);
    EXPECT_EQ(sim.State(42001).counter, kSteps);

    // Every tick read the status and the counter; all saw the run going on
    // but the last, which saw its end and ended the monitoring, so the end
    // was seen by the first tick after it.
    std::vector<Tick> ticks;
    std::string odd;
    ASSERT_TRUE(TicksOf(sim.CallLogLines(), ticks, odd)) << "unexpected call: " << odd;
    ASSERT_GE(ticks.size(), 2u);
    for (std::size_t i = 0; i + 1 < ticks.size(); ++i) {
      ASSERT_EQ(ticks[i].status, 3) << "tick " << i;
      if (i > 0) {
        ASSERT_GE(ticks[i].counter, ticks[i - 1].counter) << "tick " << i;
      }
    }
    EXPECT_EQ(ticks.back().status, 1);
    EXPECT_EQ(ticks.back().counter, kSteps);
    // Polled the whole way: no tick saw the run more than one move of the
    // clock (100 steps) on from the tick before.
    std::size_t largestGap = static_cast<std::size_t>(ticks.front().counter);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      largestGap = std::max(largestGap, static_cast<std::size_t>(ticks[i].counter - ticks[i - 1].counter));
    }
    std::printf("%zu ticks followed the run (%d moves of the clock); the largest gap between two was %zu steps\n",
                ticks.size(), moves, largestGap);
    EXPECT_LE(largestGap, 100u);

    const long long atEnd = ResidentBytes();
    const long long heapAtEnd = HeapInUse();
    std::printf("resident memory after the load: %lld KiB, at the end of the run: %lld KiB (%+lld KiB); "
                "heap in use %lld KiB, %lld KiB (%+lld KiB)\n",
                afterLoad / 1024, atEnd / 1024, (atEnd - afterLoad) / 1024, heapAfterLoad / 1024, heapAtEnd / 1024,
                (heapAtEnd - heapAfterLoad) / 1024);
    if (kResidentMemoryIsTheProgramsOwn) {
      EXPECT_LE(std::llabs(atEnd - afterLoad), 1024LL * 1024LL);
    }
    // The end is on screen: the badge reads Ready and the running step's
    // readout has been cleared, in the picture and on the X server.
    const GraphGeometry geometry = ReadGraphGeometry(w);
    const QImage* picture = w.SurfaceImage();
    ASSERT_NE(picture, nullptr);
    const Rect strip = geometry.runReadoutRect;
    EXPECT_TRUE(IsPlain(*picture, strip)) << "the running step's voltage is still shown";
    EXPECT_TRUE(WaitUntil([&] { return SameOnScreen(w, *picture, strip) && SameOnScreen(w, *picture, geometry.badgeRect); },
                          kPatienceMs))
        << "the screen does not show the end of the run";
    ASSERT_NO_FATAL_FAILURE(SaveScreen(w, "soak-end.png"));
  });
  EXPECT_TRUE(program.Unexpected().empty()) << program.Unexpected().front();
}

}  // namespace
}  // namespace qmx::e2e
