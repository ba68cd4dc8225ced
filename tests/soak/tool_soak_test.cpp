// A long operator session in one process: the whole tool on the scripted
// window, bound to the simulated units, goes through connect, load, write,
// start, cancel and disconnect a thousand times. Its heap must stay flat and
// every handle it opens must be closed again.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/control_ids.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/tool_harness.h"

namespace qmx {
namespace {

using test::HeapInUse;
using test::ToolHarness;

constexpr int kCycles = 1000;
constexpr int kWarmUp = 200;  // the heap's own buffers have grown to their size by then
// Any allocation the tool forgot once per cycle costs at least 16 bytes (a
// heap chunk's smallest size); allowing half of that on average still
// catches it, while the heap's own rounding is far below it.
constexpr std::size_t kAllowedBytesPerCycle = 8;

TEST(ToolSoak, AThousandCyclesKeepTheHeapFlatAndCloseEveryHandle) {
  ToolHarness tool("42001:mode=1,steptime=100;42002:mode=0");
  // Two files, read alternately, so that every cycle loads a new sequence.
  const std::vector<std::string> files = {tool.MakeFile("1.5\r\n-2.5\r\n4\r\n0.25\r\n"),
                                          tool.MakeFile("-1,2,-3,4,-5,6,-7,8")};
  const std::vector<std::vector<double>> sequences = {{1.5, -2.5, 4, 0.25}, {-1, 2, -3, 4, -5, 6, -7, 8}};
  tool.Click(ids::kSearch);
  tool.window.SetListSelection(ids::kSerialList, 0);
  tool.Calls();

  std::size_t heapAfterWarmUp = 0;
  std::size_t handlesOpened = 0;  // opens the call log shows
  std::size_t handlesClosed = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::size_t which = static_cast<std::size_t>(cycle % 2);
    tool.Click(ids::kConnect);
    tool.window.AnswerOpenFile(files[which]);
    tool.Click(ids::kFileSelect);
    tool.Click(ids::kWrite);
    tool.Click(ids::kStart);
    tool.Elapse(100 * (1 + cycle % 3));  // one to three ticks of the run
    const bool followed = tool.State().pollingActive;
    tool.Click(ids::kCancelProgram);
    tool.Click(ids::kDisconnect);

    // Each cycle did all it should, quietly, and ended disconnected.
    ASSERT_TRUE(tool.window.messages.empty()) << tool.window.messages.front().text;
    ASSERT_FALSE(tool.State().connected);
    ASSERT_FALSE(tool.window.IsTimerRunning(ids::kMonitorTimer));
    ASSERT_TRUE(followed);
    ASSERT_EQ(tool.sim.StepMemory(42001), sequences[which]);
    // The unit took exactly one handle this cycle and it was closed once.
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    for (const std::string& line : tool.Calls()) {
      const std::size_t at = line.find(" handle=");
      if (line.rfind("QMX42R_OpenBySerialNumber ", 0) == 0) opened.push_back(line.substr(at + 8));
      if (line.rfind("QMX42R_Close ", 0) == 0) closed.push_back(line.substr(at + 8, line.find(' ', at + 1) - at - 8));
    }
    handlesOpened += opened.size();
    handlesClosed += closed.size();
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(closed, std::vector<std::string>{opened[0]});

    // What the test's own instruments recorded is theirs, not the tool's.
    tool.window.progressLog.clear();
    tool.window.enableLog.clear();
    tool.window.fileDialogs.clear();
    tool.Canvas().ClearTexts();
    if (cycle + 1 == kWarmUp) heapAfterWarmUp = HeapInUse();
  }
  const std::size_t heapAtEnd = HeapInUse();
  const std::size_t growth = heapAtEnd > heapAfterWarmUp ? heapAtEnd - heapAfterWarmUp : 0;
  std::printf("heap in use after %d cycles: %zu bytes; after %d: %zu bytes (%+lld)\n", kWarmUp, heapAfterWarmUp,
              kCycles, heapAtEnd, static_cast<long long>(heapAtEnd) - static_cast<long long>(heapAfterWarmUp));
  EXPECT_LE(growth, kAllowedBytesPerCycle * (kCycles - kWarmUp));

  // More handles went out than a unit's handle numbers (255) can hold open
  // at once, and both units can still be opened: none is left open.
  EXPECT_EQ(handlesOpened, static_cast<std::size_t>(kCycles));
  EXPECT_EQ(handlesClosed, handlesOpened);
  EXPECT_EQ(tool.sim.TryOpen(42001), 0);
  EXPECT_EQ(tool.sim.TryOpen(42002), 0);
}

}  // namespace
}  // namespace qmx
