#pragma once

#include <cstdint>
#include <string>

namespace qmx {

// The code a unit answers an open with while someone else has it open.
inline constexpr std::int32_t kResultCannotOpen = 3;

// The operator's message for a device library result code. The test is on the
// code read as unsigned, so every negative code is "undefined".
std::string ResultText(std::int32_t code);

}  // namespace qmx
