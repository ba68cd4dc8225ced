#pragma once

#include <cstdint>
#include <string_view>

// What the tool accepts as a typed direct-output voltage and step time, and
// what it says when it refuses one. The window's entries and the command
// line's arguments follow the same rules.
namespace qmx {

inline constexpr const char* kVoltageErrorText = "Voltage Error!";
inline constexpr const char* kStepTimeErrorText = "Step time Error!";

// A step time: ParseStepTimeText, then 1 to 65536 ms.
bool AcceptStepTimeEntry(std::string_view text, std::uint32_t& ms);

}  // namespace qmx
