#include "display/mode_indicators.h"

#include <array>
#include <string>

#include "core/control_ids.h"

namespace qmx {

namespace {
constexpr std::array<const char*, ids::kModeButtonCount> kCaptions = {
    "Direct output",      "PC start",           "Trigger start rising",
    "Trigger start falling", "Step trigger rising", "Step trigger falling",
};
}  // namespace

const char* ModeCaption(int mode) {
  if (mode < 0 || mode >= ids::kModeButtonCount) return "";
  return kCaptions[static_cast<std::size_t>(mode)];
}

void ShowOutputMode(DialogWindow& window, std::int32_t mode) {
  for (int m = 0; m < ids::kModeButtonCount; ++m) {
    const bool current = m == mode;
    window.SetCheck(ids::ModeButton(m), current);
    std::string caption = kCaptions[static_cast<std::size_t>(m)];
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
