#pragma once

#include <string>

#include "core/tool_state.h"
#include "input/step_file_reader.h"
#include "platform/dialog_window.h"

namespace qmx {

// Takes a step file's values into the tool state: the sequence and its
// count. The rest of the state is the command's to change.
void TakeStepFile(const StepFileContents& contents, ToolState& state);

// Shows the file-open dialog through the window interface, reads the chosen
// file, and on success takes its values into the state and sets the file path
// edit (ids::kFilePath) to the full path. `selected` is false when the
// operator cancelled (result true, nothing changed); result false means the
// chosen file could not be read, `message` says why and the state is as it
// was. A successful read that left the over-limit warning puts it in
// `message`; otherwise `message` is left as it was.
bool SelectStepFile(DialogWindow& window, ToolState& state, bool& selected, std::string& message);

}  // namespace qmx
