/*
 * Drives the mode and step-time display functions against a scripted window built from the main
 * dialog template, then reads back control texts, check states and the update count. One window
 * serves a whole table of calls, so row order matters: leftovers from an earlier row fail a later
 * one.
 */
#include "display/mode_indicators.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/control_ids.h"
#include "display/main_dialog_template.h"
#include "tests/support/scripted_window.h"

namespace qmx {
namespace {

// Indexed by mode in the button loop below, so it needs an entry for every index under
// ids::kModeButtonCount.
const char* const kPlain[] = {"Direct output", "PC start", "Trigger start rising",
                              "Trigger start falling", "Step trigger rising", "Step trigger falling"};

TEST(ModeIndicators, OneButtonOnAndMarkedOrNone) {
  test::ScriptedWindow window(MainDialogTemplate());
  // Each call must also undo what the one before it showed.
  const struct {
    int mode;
    int marked;  // -1: none
  } steps[] = {{1, 1}, {5, 5}, {0, 0}, {7, -1}, {3, 3}, {-1, -1}, {INT_MIN, -1}, {6, -1}};
  for (const auto& step : steps) {
    SCOPED_TRACE("ShowOutputMode(" + std::to_string(step.mode) + ")");
    const int updatesBefore = window.updates;
    ShowOutputMode(window, step.mode);
    for (int m = 0; m < ids::kModeButtonCount; ++m) {
      const int id = ids::ModeButton(m);
      // After mode 5, only button 5 reads "Step trigger falling *"; mode 7 matches no button, so
      // all stay plain.
      const std::string expected = std::string(kPlain[m]) + (m == step.marked ? " *" : "");
      EXPECT_EQ(window.ControlText(id), expected);
      EXPECT_EQ(window.IsChecked(id), m == step.marked) << "button " << id;
    }
    EXPECT_GT(window.updates, updatesBefore);
  }
}

TEST(ModeIndicators, StepTimeShowsMillisecondsOrNothing) {
  test::ScriptedWindow window(MainDialogTemplate());
  const struct {
    int ms;
    const char* shown;
  } rows[] = {{250, "250 mS"}, {1, "1 mS"}, {65536, "65536 mS"}, {0, ""}, {-1, ""}, {INT_MIN, ""},
              {INT_MAX, "2147483647 mS"}};
  // The zero row follows 65536, so its empty text proves the old reading was cleared.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ms);
    const int updatesBefore = window.updates;
    ShowStepTime(window, row.ms);
    EXPECT_EQ(window.ControlText(ids::kStepTimeDisplay), row.shown);
    EXPECT_GT(window.updates, updatesBefore);
  }
}

TEST(ModeIndicators, CaptionOfAModeOutsideTheTableIsEmpty) {
  EXPECT_STREQ(ModeCaption(0), "Direct output");
  EXPECT_STREQ(ModeCaption(5), "Step trigger falling");
  // Six is the first index past the table; EXPECT_STREQ would also reject a null pointer here.
  EXPECT_STREQ(ModeCaption(6), "");
  EXPECT_STREQ(ModeCaption(-1), "");
}

}  // namespace
}  // namespace qmx
