/*
 * Writes the unit's output mode and programmed step time into the dialog's controls.
 */
#include "display/mode_indicators.h"

#include <string>

#include "core/control_ids.h"
#include "core/unit_names.h"

namespace qmx {

const char* ModeCaption(int mode) {
  const char* name = ModeName(mode);
  return name != nullptr ? name : "";
}

void ShowOutputMode(DialogWindow& window, std::int32_t mode) {
  for (int m = 0; m < ids::kModeButtonCount; ++m) {
    const bool current = m == mode;
    window.SetCheck(ids::ModeButton(m), current);
    // ModeName must return a name for each m below kModeButtonCount, since a std::string cannot be
    // built from null; ModeCaption accepts other modes by testing for it.
    std::string caption = ModeName(m);
    if (current) caption += " *";
    window.SetControlText(ids::ModeButton(m), caption);
  }
  window.UpdateNow();
}

void ShowStepTime(DialogWindow& window, std::int32_t ms) {
  window.SetControlText(ids::kStepTimeDisplay, ms < 1 ? std::string() : std::to_string(ms) + " mS");
  window.UpdateNow();
}

}  // namespace qmx
