#include "commands/step_file_selection.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "core/control_ids.h"

namespace qmx {

void TakeStepFile(const StepFileContents& contents, ToolState& state) {
  // The reader never returns more than the unit holds; the bound is kept
  // here too, since the state's array is that size.
  const std::size_t count = std::min(contents.values.size(), state.stepData.size());
  std::copy_n(contents.values.begin(), count, state.stepData.begin());
  state.stepCount = static_cast<std::int32_t>(count);
}

bool SelectStepFile(DialogWindow& window, ToolState& state, bool& selected, std::string& message) {
  selected = false;
  std::optional<std::string> path;
  try {
    // The katakana in both labels are half-width characters: keep the bytes.
    const std::vector<FileFilter> filters{
        {"CSVﾌｧｲﾙ (*.csv; *.txt)", {"*.csv", "*.txt"}},
        {"すべてのﾌｧｲﾙ (*.*)", {"*.*"}},
    };
    path = window.AskOpenFile(filters);
  } catch (const std::bad_alloc&) {
    message = kOutOfMemoryText;
    return false;
  }
  if (!path) return true;
  selected = true;
  const StepFileContents contents = ReadStepFile(*path);
  if (!contents.ok) {
    message = contents.error;
    return false;
  }
  TakeStepFile(contents, state);
  if (contents.OverLimit()) message = contents.warning;
  window.SetControlText(ids::kFilePath, *path);
  return true;
}

}  // namespace qmx
