/*
 * Checks which controls the rules switch on for a given tool state, and how the result reaches the
 * window. A table of cases is turned into ToolState values; one test passes each case to
 * ComputeControlStates and compares both the on/off flags and the order of the ids. The other test
 * puts a single case through UpdateControlStates against a scripted window and reads back its log
 * of enable calls. Both rely on the same ordered list of 21 ruled controls, so a new ruled control
 * has to be added there at its place in the sequence.
 */
#include "commands/control_enabling.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "tests/support/scripted_window.h"

namespace qmx {
namespace {

// Every control the rules govern, in the order they set them.
const std::vector<int> kRuledControls = {
    ids::kSerialList, ids::kSearch, ids::kConnect, ids::kDisconnect, ids::kModeDirect,
    ids::kModePcStart, ids::kModeTriggerRising, ids::kModeTriggerFalling, ids::kModeStepRising,
    ids::kModeStepFalling, ids::kVoltageEntry, ids::kOutput, ids::kCancelDirect, ids::kFileSelect,
    ids::kFilePath, ids::kStepTimeEntry, ids::kStepTimeDisplay, ids::kSetStepTime, ids::kWrite,
    ids::kStart, ids::kCancelProgram,
};

// The six mode buttons appear in the table only as a block: rows with enable true, a connection
// and status 0 or 1 have them all, rows with status 2 or 3 have none.
const std::set<int> kRadios = {ids::kModeDirect, ids::kModePcStart, ids::kModeTriggerRising,
                               ids::kModeTriggerFalling, ids::kModeStepRising, ids::kModeStepFalling};

// Takes the base set by value, so kRadios itself stays unchanged while each row builds its own
// union.
std::set<int> With(std::set<int> base, std::initializer_list<int> more) {
  base.insert(more);
  return base;
}

// The inputs of one case and the ids expected to be on; a ruled control missing from `enabled` is
// expected to be off. Status and mode are -1 when there is no connection.
struct Row {
  const char* name;
  bool enable;
  bool connected;
  int status;
  int mode;
  bool loaded;
  bool written;
  bool polling;
  std::set<int> enabled;
};

// Only these six fields come from the row; the rest of ToolState keeps its defaults, so the
// expected sets can't depend on them.
ToolState StateOf(const Row& r) {
  ToolState s;
  s.connected = r.connected;
  s.deviceStatus = r.status;
  s.outputMode = r.mode;
  s.dataLoaded = r.loaded;
  s.memoryWritten = r.written;
  s.pollingActive = r.polling;
  return s;
}

// Neighbouring rows differ in few inputs to isolate a rule. In mode 1 Ready, for example, the row
// without a file has Start but not Write, and the row with an unwritten file has Write but not
// Start.
const Row kRows[] = {
    {"disconnected after a normal start", true, false, -1, -1, false, true, false,
     {ids::kSerialList, ids::kSearch, ids::kConnect}},
    {"disconnected with a file loaded", true, false, -1, -1, true, false, false,
     {ids::kSerialList, ids::kSearch, ids::kConnect}},
    {"enable false while connected and ready", false, true, 1, 1, true, true, false, {}},
    {"enable false while disconnected", false, false, -1, -1, false, true, false, {}},
    {"mode 0 while Waiting", true, true, 2, 0, false, true, false,
     {ids::kDisconnect, ids::kVoltageEntry, ids::kOutput, ids::kCancelDirect}},
    {"mode 0 Ready", true, true, 1, 0, true, false, false,
     With(kRadios, {ids::kDisconnect, ids::kVoltageEntry, ids::kOutput, ids::kCancelDirect})},
    {"mode 1 Ready, no file since start", true, true, 1, 1, false, true, false,
     With(kRadios, {ids::kDisconnect, ids::kFileSelect, ids::kStepTimeEntry, ids::kStepTimeDisplay,
                    ids::kSetStepTime, ids::kStart, ids::kCancelProgram})},
    {"mode 1 Ready, file loaded and not written", true, true, 1, 1, true, false, false,
     With(kRadios, {ids::kDisconnect, ids::kFileSelect, ids::kFilePath, ids::kStepTimeEntry,
                    ids::kStepTimeDisplay, ids::kSetStepTime, ids::kWrite, ids::kCancelProgram})},
    {"mode 3 No data, file written", true, true, 0, 3, true, true, false,
     With(kRadios, {ids::kDisconnect, ids::kFileSelect, ids::kFilePath, ids::kStepTimeEntry,
                    ids::kStepTimeDisplay, ids::kSetStepTime, ids::kWrite, ids::kCancelProgram})},
    {"mode 4 Ready, file loaded and not written", true, true, 1, 4, true, false, false,
     With(kRadios, {ids::kDisconnect, ids::kFileSelect, ids::kFilePath, ids::kWrite, ids::kStart,
                    ids::kCancelProgram})},
    {"mode 2 Running while monitored", true, true, 3, 2, true, true, true,
     {ids::kDisconnect, ids::kCancelProgram}},
    {"mode 5 Waiting while monitored", true, true, 2, 5, true, true, true,
     {ids::kDisconnect, ids::kCancelProgram}},
    {"mode 1 Ready while still monitored", true, true, 1, 1, true, true, true,
     With(kRadios, {ids::kDisconnect, ids::kSetStepTime, ids::kWrite, ids::kStart, ids::kCancelProgram})},
    {"mode 7 reported, Ready", true, true, 1, 7, true, true, false, With(kRadios, {ids::kDisconnect})},
    {"mode 7 reported, Running", true, true, 3, 7, true, true, false, {ids::kDisconnect}},
    {"connected before the mode is known", true, true, 1, -1, true, true, false,
     With(kRadios, {ids::kDisconnect})},
};

TEST(ControlEnabling, EachStateEnablesExactlyItsControls) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const ControlStates states = ComputeControlStates(StateOf(row), row.enable);
    EXPECT_EQ(states.closeItem, row.enable);
    std::vector<int> order;
    for (const auto& [id, on] : states.controls) {
      order.push_back(id);
      EXPECT_EQ(on, row.enabled.count(id) == 1) << "control " << id;
    }
    // Comparing the whole sequence catches a missing, repeated or misplaced id, which the loop
    // above would pass over because it visits only the ids it was given.
    EXPECT_EQ(order, kRuledControls);
  }
}

TEST(ControlEnabling, UpdateSetsCloseItemThenEachControlOnceAndRepaints) {
  test::ScriptedWindow window(MainDialogTemplate());
  // Rows are picked by position, so the name check stops the test if an insertion above shifts the
  // table.
  const Row& running = kRows[10];
  ASSERT_STREQ(running.name, "mode 2 Running while monitored");

  // Disabling comes first, so the second pass also shows that controls come back on. The log is
  // cleared and the update count taken afresh for each pass.
  for (const bool enable : {false, true}) {
    SCOPED_TRACE(enable ? "enable" : "disable");
    window.enableLog.clear();
    const int updatesBefore = window.updates;
    UpdateControlStates(window, StateOf(running), enable);

    // 21 ruled controls plus the close item make 22 entries. The size must hold before the loop
    // indexes i + 1.
    ASSERT_EQ(window.enableLog.size(), kRuledControls.size() + 1);
    EXPECT_EQ(window.enableLog.front(), (std::pair<int, bool>{0, enable}));  // 0: the close item
    for (std::size_t i = 0; i < kRuledControls.size(); ++i) {
      const int id = kRuledControls[i];
      EXPECT_EQ(window.enableLog[i + 1].first, id);
      EXPECT_EQ(window.IsControlEnabled(id), enable && running.enabled.count(id) == 1) << "control " << id;
    }
    EXPECT_EQ(window.IsCloseItemEnabled(), enable);
    EXPECT_EQ(window.updates, updatesBefore + 1);
    // The spin control, the progress bar and the hidden frames are left alone.
    EXPECT_TRUE(window.IsControlEnabled(ids::kStepTimeSpin));
    EXPECT_TRUE(window.IsControlEnabled(ids::kProgress));
    EXPECT_TRUE(window.IsControlEnabled(ids::kGraphFrame));
  }
}

}  // namespace
}  // namespace qmx
