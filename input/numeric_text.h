#pragma once

#include <cstdint>
#include <string>

namespace qmx {

// A whole number as text with a fixed number of decimals: scale code 2 gives
// no decimals, code 3 treats the value as thousandths. Trailing zeros after
// the point, and a bare trailing point, are removed.
bool FixedPointText(std::int64_t value, std::int32_t scaleCode, std::string& text);

}  // namespace qmx
