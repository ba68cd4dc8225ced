#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Parsers of option and argument values. Each returns true and fills its
// value, or returns false and fills `message` with what the window would say
// for the same entry (its "Voltage Error!" / "Step time Error!") or, for what
// the window has no entry for, what was wrong.
namespace qmx::cli {

inline constexpr const char* kModeKeywords = "direct, pc, trigger-rising, trigger-falling, step-rising, step-falling";

// An output mode: a keyword of kModeKeywords or its number 0 to 5.
bool ParseModeValue(std::string_view text, std::uint8_t& mode, std::string& message);

// The keyword of mode 0..5; nullptr for any other value.
const char* ModeKeyword(std::int32_t mode);

// A direct-output voltage, by exactly the window's rules for its voltage
// entry; the range is the unit's to judge.
bool ParseVoltageValue(std::string_view text, double& volts, std::string& message);

// A step time in ms, by exactly the window's rules for its step-time entry
// (digits only, 1 to 65536).
bool ParseStepTimeValue(std::string_view text, std::uint32_t& ms, std::string& message);

// A picture's scale: device pixels per window pixel, a plain decimal from
// 1 to 4.
bool ParseScaleValue(std::string_view text, double& scale, std::string& message);

// A serial number: an optional minus and decimal digits, a signed 32-bit value.
bool ParseSerialValue(std::string_view text, std::int32_t& serial, std::string& message);

}  // namespace qmx::cli
