#pragma once

#include <cstdint>

#include "platform/dialog_window.h"

namespace qmx {

// Shows the unit's output mode in the six mode radio buttons: the button of
// modes 0..5 on and its caption marked " *", the others off and plain; any
// other value leaves all six off and unmarked.
void ShowOutputMode(DialogWindow& window, std::int32_t mode);

// Shows the unit's programmed step time as "<ms> mS"; empty below 1.
void ShowStepTime(DialogWindow& window, std::int32_t ms);

// Plain caption of a mode's radio button (mode 0..5); empty for any other value.
const char* ModeCaption(int mode);

}  // namespace qmx
