// A message box's exec() runs a nested event loop that delivers timer
// events: while a command's box is open in the real program, the run monitor
// must not run, and its tick is taken once the box has been closed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <algorithm>
#include <string>
#include <vector>

#include "core/control_ids.h"
#include "tests/e2e/real_program.h"

namespace qmx::e2e {
namespace {

std::size_t CountCalls(const std::vector<std::string>& lines, const char* name) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [name](const std::string& line) {
    return line.rfind(std::string(name) + " ", 0) == 0;
  }));
}

TEST(MessageBoxTicks, AreTakenAfterTheCommandsBoxIsClosed) {
  // The box stays open for five tick periods.
  constexpr qint64 kOpenMs = 500;
  bool boxSeen = false;
  bool timerRanWhileOpen = false;
  std::size_t statusReadsWhileOpen = 0;
  std::vector<std::string> texts;
  QElapsedTimer open;
  QtDialogWindow* window = nullptr;
  test::SimControl* units = nullptr;

  const auto onBox = [&](QMessageBox& box) {
    if (!boxSeen) {
      boxSeen = true;
      texts.push_back(box.text().toStdString());
      open.start();
    }
    timerRanWhileOpen = timerRanWhileOpen || window->IsTimerRunning(ids::kMonitorTimer);
    if (open.elapsed() < kOpenMs) return;
    statusReadsWhileOpen = CountCalls(units->CallLogLines(), "QMX42R_GetStatus");
    box.done(QMessageBox::Ok);
  };

  RealProgram program;
  program.Run(
      [&](QtDialogWindow& w, test::SimControl& sim) {
        window = &w;
        units = &sim;
        ASSERT_NO_FATAL_FAILURE(ConnectTo(w, "42001"));
        // Each call takes 5 ms of the units' time, so the one-step run of
        // 1 ms is over by the status read that follows Start: the run is
        // followed while the unit is Ready, and "Set" can be clicked, with
        // the refused entry typed before the start.
        sim.SetCallTimeUs(5000);
        ASSERT_NO_FATAL_FAILURE(TypeInto(w, ids::kStepTimeEntry, QStringLiteral("0")));
        sim.EnableCallLog(true);
        sim.ClearCallLog();
        ASSERT_NO_FATAL_FAILURE(Click(w, ids::kStart));
        const std::vector<std::string> started = sim.CallLogLines();
        ASSERT_EQ(started.size(), 2u);
        ASSERT_NE(started[1].find("status=1"), std::string::npos) << started[1];
        ASSERT_TRUE(w.IsTimerRunning(ids::kMonitorTimer));
        ASSERT_FALSE(w.IsControlEnabled(ids::kFileSelect)) << "the run is not being followed";
        sim.ClearCallLog();

        ASSERT_NO_FATAL_FAILURE(Click(w, ids::kSetStepTime));  // returns once the box is closed

        ASSERT_TRUE(boxSeen);
        EXPECT_TRUE(timerRanWhileOpen);
        EXPECT_EQ(statusReadsWhileOpen, 0u) << "the run monitor ran while the box was open";
        // The tick taken after the box ended the monitoring.
        EXPECT_TRUE(WaitUntil([&] { return w.IsControlEnabled(ids::kFileSelect); }, kPatienceMs));
        EXPECT_FALSE(w.IsTimerRunning(ids::kMonitorTimer));
        const std::vector<std::string> after = sim.CallLogLines();
        EXPECT_EQ(CountCalls(after, "QMX42R_GetStatus"), 1u);
        EXPECT_EQ(CountCalls(after, "QMX42R_SetStepTime"), 0u);
        sim.SetCallTimeUs(0);
      },
      onBox);
  EXPECT_EQ(texts, std::vector<std::string>{"Step time Error!"});
}

}  // namespace
}  // namespace qmx::e2e
