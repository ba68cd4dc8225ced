/*
 * Parses a step time and checks its range, writing the caller's ms only after both have passed.
 */
#include "input/entry_rules.h"

#include "core/limits.h"
#include "input/numeric_text.h"

namespace qmx {

bool AcceptStepTimeEntry(std::string_view text, std::uint32_t& ms) {
  std::uint32_t value = 0;
  if (!ParseStepTimeText(text, value) || value < limits::kMinStepTimeMs || value > limits::kMaxStepTimeMs) {
    return false;
  }
  ms = value;
  return true;
}

}  // namespace qmx
