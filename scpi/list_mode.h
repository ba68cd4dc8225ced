#pragma once

#include <cstdint>

namespace qmx::scpi {

// The trigger settings of a list, as SCPI names them.
enum class TriggerSource { Immediate, Bus, External };
enum class TriggerSlope { Positive, Negative };
enum class ListStep { Auto, Once };

struct TriggerSettings {
  TriggerSource source = TriggerSource::Immediate;
  TriggerSlope slope = TriggerSlope::Positive;
  ListStep step = ListStep::Auto;
};

// The unit's output mode for a list with these settings: started by the PC
// (IMMediate, or BUS armed by INITiate and started by *TRG) is mode 1, PC
// start, whatever the step; EXTernal with AUTO steps paced by the step time
// is a start trigger (2 rising, 3 falling); EXTernal with ONCE, one edge per
// step, is a step trigger (4 rising, 5 falling).
std::uint8_t ListOutputMode(const TriggerSettings& settings);

// The unit's status values as LIST:STATe? names them; nullptr for others.
const char* ListStateName(std::int32_t status);

}  // namespace qmx::scpi
