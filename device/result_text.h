#pragma once

#include <cstdint>
#include <string>

namespace qmx {

// The operator's message for a device library result code. The test is on the
// code read as unsigned, so every negative code is "undefined".
std::string ResultText(std::int32_t code);

}  // namespace qmx
