#pragma once

#include <array>
#include <utility>

#include "core/tool_state.h"
#include "platform/dialog_window.h"

namespace qmx {

// Which controls the operator may use, as a pure function of the tool state.
struct ControlStates {
  bool closeItem = false;
  // (control id, enabled), in the order the rules set them.
  std::array<std::pair<int, bool>, 21> controls{};

  bool IsEnabled(int id) const;
};

ControlStates ComputeControlStates(const ToolState& state, bool enable);

// Applies the rules to the window and repaints its invalid parts at once. The
// spin control, progress bar, hidden frames and labels are not touched.
void UpdateControlStates(DialogWindow& window, const ToolState& state, bool enable);

}  // namespace qmx
