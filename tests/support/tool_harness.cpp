/*
 * Puts the whole dialog on a scripted window and lets a test drive it by clicks and files, reading
 * results back from the units' call log and the texts drawn. Each public constructor ends in the
 * private one, which prepares the simulated units before the dialog exists and only then runs its
 * initialisation. The units live in a library shared by path, so the destructor closes the dialog
 * before it clears injected faults and files.
 */
#include "tests/support/tool_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/control_ids.h"
#include "display/main_dialog_template.h"

namespace qmx::test {

ToolHarness::ToolHarness(const std::string& units) : ToolHarness(&units) {}

ToolHarness::ToolHarness(UnitsFromTheSettings) : ToolHarness(nullptr) {}

// A null pointer means the units the library already holds are kept; otherwise the text replaces
// them.
ToolHarness::ToolHarness(const std::string* units) : window(MainDialogTemplate()), sim(QMX42R_TEST_SIM_LIBRARY) {
  EXPECT_TRUE(sim.Loaded());
  // The clock is stopped first, so that the configuration starts the units'
  // time at exactly 0 and every run is the same to the microsecond.
  sim.UseManualClock(true);
  if (units != nullptr) EXPECT_TRUE(sim.Configure(*units)) << *units;
  sim.EnableCallLog(true);
  // Drops what the configuration logged, so the log begins with the dialog's own calls.
  sim.ClearCallLog();
  dlg = std::make_unique<CtestDlg>(window, CtestDlg::Libraries{QMX42R_TEST_TOOL_DRIVER_LIBRARY, QMX42R_TEST_TOOL_DEVICE_LIBRARY});
  window.Attach(*dlg);
  // The window's clock and the units' clock move together.
  window.onTimePasses = [this](std::int64_t ms) { sim.AdvanceMs(ms); };
  dlg->OnInitDialog();
  EXPECT_TRUE(window.messages.empty());
}

ToolHarness::~ToolHarness() {
  // Closing comes before ClearFaults, so a fault injected for the shutdown still takes effect.
  if (!closed_) Close();
  sim.ClearFaults();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string ToolHarness::MakeFile(const std::string& contents) {
  if (folder_.empty()) {
    std::random_device random;
    folder_ = (std::filesystem::temp_directory_path() / ("qmx42r-tool-test-" + std::to_string(random()))).string();
    std::filesystem::create_directories(folder_);
  }
  const std::string path = folder_ + "/steps" + std::to_string(++files_) + ".csv";
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is handed out.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

void ToolHarness::SelectFile(std::optional<std::string> path) {
  window.AnswerOpenFile(std::move(path));
  Click(ids::kFileSelect);
}

void ToolHarness::LoadSteps(const std::vector<double>& volts) {
  std::string text;
  for (double v : volts) {
    char buffer[32];
    // Gives the shortest text that reads back as the same double, whatever the locale: 2.5 becomes
    // "2.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    text.append(buffer, result.ptr);
    text += "\r\n";
  }
  const std::size_t before = window.messages.size();
  SelectFile(MakeFile(text));
  EXPECT_EQ(window.messages.size(), before) << "loading the steps showed a message";
}

void ToolHarness::Close() {
  dlg->OnDestroy();
  closed_ = true;
}

bool ToolHarness::TryConnectTo(std::int32_t serial, std::size_t* messageCount) {
  Click(ids::kSearch);
  const std::string wanted = std::to_string(serial);
  for (int i = 0; i < window.ListCount(ids::kSerialList); ++i) {
    // A serial missing from the list leaves the selection alone, and Connect is still clicked.
    if (window.ListEntry(ids::kSerialList, i) == wanted) window.SetListSelection(ids::kSerialList, i);
  }
  Click(ids::kConnect);
  if (messageCount != nullptr) *messageCount = window.messages.size();
  window.messages.clear();
  // Called for its side effect of emptying the log.
  Calls();
  Canvas().ClearTexts();
  return State().connected;
}

void ToolHarness::ConnectTo(std::int32_t serial) {
  std::size_t messageCount = 0;
  EXPECT_TRUE(TryConnectTo(serial, &messageCount)) << "could not connect to " << serial;
  EXPECT_EQ(messageCount, 0u);
}

std::vector<std::string> ToolHarness::Calls() {
  std::vector<std::string> lines = sim.CallLogLines();
  sim.ClearCallLog();
  return lines;
}

std::vector<std::string> ToolHarness::CallNames() {
  std::vector<std::string> names;
  for (const std::string& line : Calls()) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

std::vector<std::string> ToolHarness::TextsOnRow(int y) {
  std::vector<std::string> out;
  for (const auto& t : Canvas().TextsAtRow(y)) out.push_back(t.text);
  return out;
}

std::string ToolHarness::LastTextIn(const Rect& strip) {
  std::string last;
  for (const auto& t : Canvas().Texts()) {
    // No early exit: a later text on the same row replaces an earlier one.
    if (t.y == strip.bottom) last = t.text;
  }
  return last;
}

std::string ToolHarness::DirectReadout() { return LastTextIn(Geometry().directReadoutRect); }
std::string ToolHarness::RunReadout() { return LastTextIn(Geometry().runReadoutRect); }

}  // namespace qmx::test
