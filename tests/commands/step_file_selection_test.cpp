// The window's file step: the dialog it shows, and what a chosen file
// changes in the tool state and the path edit (nothing when the read fails).
#include "commands/step_file_selection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/control_ids.h"
#include "core/limits.h"
#include "core/tool_state.h"
#include "platform/dialog_template.h"
#include "tests/support/scripted_window.h"
#include "tests/support/temp_folder.h"

namespace qmx {
namespace {

// Gives each test a state with an old sequence, a window holding only the path edit, and a folder
// for its files. The tests script the dialog's answer, call SelectStepFile once and compare state,
// edit and message with what was there before.
class SelectStepFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sequence loaded earlier, which a failed read must leave in force.
    for (std::size_t i = 0; i < kOld.size(); ++i) state_->stepData[i] = kOld[i];
    // The count decides how much of stepData is in force; entries beyond it mean nothing.
    state_->stepCount = static_cast<std::int32_t>(kOld.size());
  }

  static DialogTemplate PathOnly() {
    DialogTemplate dialog;
    dialog.caption = "QMX42R";
    dialog.width = 200;
    dialog.height = 50;
    ControlTemplate edit;
    edit.id = ids::kFilePath;
    edit.kind = ControlKind::kEdit;
    edit.caption = "old path";
    edit.width = 150;
    edit.height = 14;
    dialog.controls.push_back(edit);
    return dialog;
  }

  // Binary mode keeps the line ends as given; text mode on Windows would turn "\n" into "\r\n".
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before its path is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The sequence the state holds.
  std::vector<double> Sequence() const {
    // Cuts stepData at stepCount, so one comparison covers both the values and their number.
    return {state_->stepData.begin(), state_->stepData.begin() + state_->stepCount};
  }

  // None of these values occurs in the files written below, so a sequence that was only partly
  // replaced cannot pass for either one.
  const std::vector<double> kOld{100.0, 101.0, 102.0};
  test::TempFolder folder_{"qmx42r_commands"};
  std::unique_ptr<ToolState> state_ = std::make_unique<ToolState>();
  test::ScriptedWindow window_{PathOnly()};
};

TEST_F(SelectStepFileTest, CancelChangesNothingAndTheDialogOffersTheTwoFilters) {
  window_.AnswerOpenFile(std::nullopt);
  // Starts as true so that the cancel has to clear it; the message is preset for the opposite
  // reason, to show that it is left alone.
  bool selected = true;
  std::string message = "untouched";
  // A cancel is no failure: the result stays true, and only `selected` tells that no file was
  // chosen.
  EXPECT_TRUE(SelectStepFile(window_, *state_, selected, message));
  EXPECT_FALSE(selected);
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(window_.At(ids::kFilePath).text, "old path");
  EXPECT_EQ(Sequence(), kOld);

  ASSERT_EQ(window_.fileDialogs.size(), 1u);
  const std::vector<FileFilter>& filters = window_.fileDialogs[0];
  ASSERT_EQ(filters.size(), 2u);
  // Half-width katakana, byte for byte.
  EXPECT_EQ(filters[0].label, "CSV" "\xEF\xBE\x8C" "\xEF\xBD\xA7" "\xEF\xBD\xB2" "\xEF\xBE\x99" " (*.csv; *.txt)");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.csv", "*.txt"}));
  EXPECT_EQ(filters[1].label, "\xE3\x81\x99" "\xE3\x81\xB9" "\xE3\x81\xA6" "\xE3\x81\xAE"
                              "\xEF\xBE\x8C" "\xEF\xBD\xA7" "\xEF\xBD\xB2" "\xEF\xBE\x99" " (*.*)");
  EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*.*"}));
}

TEST_F(SelectStepFileTest, ChosenFileIsReadAndItsPathShown) {
  const std::string path = Write("steps.csv", "0.5\r\n-1.5\r\n2\r\n");
  window_.AnswerOpenFile(path);
  bool selected = false;
  std::string message;
  EXPECT_TRUE(SelectStepFile(window_, *state_, selected, message));
  EXPECT_TRUE(selected);
  EXPECT_EQ(message, "");
  EXPECT_EQ(window_.At(ids::kFilePath).text, path);
  // Three values replace three, and the CR of each line end is no part of a number.
  EXPECT_EQ(Sequence(), (std::vector<double>{0.5, -1.5, 2}));
}

TEST_F(SelectStepFileTest, AFileOverTheLimitIsTakenUpToItWithTheWarning) {
  std::string bytes;
  // The loop runs up to and including kMaxSteps, which writes one line more than the limit. The
  // values repeat 0 to 9, so the value at any index is known to be i % 10.
  for (int i = 0; i <= limits::kMaxSteps; ++i) bytes += std::to_string(i % 10) + "\n";
  window_.AnswerOpenFile(Write("long.csv", bytes));
  bool selected = false;
  std::string message;
  // True together with a message means a warning: the steps up to the limit are in force and only
  // the surplus is dropped.
  EXPECT_TRUE(SelectStepFile(window_, *state_, selected, message));
  EXPECT_EQ(message, "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。");
  EXPECT_EQ(state_->stepCount, limits::kMaxSteps);
  EXPECT_EQ(state_->stepData[limits::kMaxSteps - 1], (limits::kMaxSteps - 1) % 10);
}

TEST_F(SelectStepFileTest, FailedReadKeepsThePathAndTheSequence) {
  // The first line is not a number. The valid 1 after it must not be taken either, since a failed
  // read changes nothing in the state.
  window_.AnswerOpenFile(Write("steps.csv", "Volt\r\n1\r\n"));
  bool selected = false;
  std::string message;
  EXPECT_FALSE(SelectStepFile(window_, *state_, selected, message));
  // With a false result this tells a failed read from a cancel, which returns true and clears
  // `selected`.
  EXPECT_TRUE(selected);
  EXPECT_EQ(message, "無効なデータが含まれています。\n\n読み込みを中止しました。");
  EXPECT_EQ(window_.At(ids::kFilePath).text, "old path");
  EXPECT_EQ(Sequence(), kOld);
}

}  // namespace
}  // namespace qmx
