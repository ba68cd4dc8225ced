/*
 * Latches standard and OPERation events until they are read or cleared, and derives the status
 * byte from them on demand. A condition change passes through the transition filters into the
 * event register, whose enabled bits feed one summary bit. Building the status byte clears
 * nothing, whereas the Take methods empty the register they return.
 */
#include "scpi/status_registers.h"

namespace qmx::scpi {

std::uint8_t EventBitForError(int code) {
  if (code <= -100 && code > -200) return esr::kCommandError;
  if (code <= -200 && code > -300) return esr::kExecutionError;
  if (code <= -300 && code > -400) return esr::kDeviceError;
  if (code <= -400 && code > -500) return esr::kQueryError;
  return 0;
}

std::uint8_t StatusRegisters::TakeEvents() {
  const std::uint8_t events = esr_;
  esr_ = 0;
  return events;
}

void StatusRegisters::SetOperationCondition(std::uint16_t condition) {
  condition &= 0x7fff;
  const auto rose = static_cast<std::uint16_t>(condition & ~operCondition_);
  const auto fell = static_cast<std::uint16_t>(operCondition_ & ~condition);
  // With the preset filters, going from 0x0008 to 0x0020 records only 0x0020, since the fallen bit
  // meets an empty negative filter. ORing keeps earlier unread events.
  operEvent_ |= static_cast<std::uint16_t>((rose & operPtr_) | (fell & operNtr_));
  operCondition_ = condition;
}

std::uint16_t StatusRegisters::TakeOperationEvents() {
  const std::uint16_t events = operEvent_;
  operEvent_ = 0;
  return events;
}

std::uint8_t StatusRegisters::StatusByte(bool errorQueued) const {
  std::uint8_t byte = 0;
  if (errorQueued) byte |= stb::kErrorAvailable;
  if ((esr_ & ese_) != 0) byte |= stb::kEventSummary;
  if ((operEvent_ & operEnable_) != 0) byte |= stb::kOperationSummary;
  // The request bit summarises the others through the service request
  // enable, its own bit excluded.
  if ((byte & sre_ & static_cast<std::uint8_t>(~stb::kServiceRequest)) != 0) byte |= stb::kServiceRequest;
  return byte;
}

void StatusRegisters::ClearEvents() {
  esr_ = 0;
  operEvent_ = 0;
}

void StatusRegisters::PresetOperation() {
  operEnable_ = 0;
  operPtr_ = 0x7fff;
  operNtr_ = 0;
}

}  // namespace qmx::scpi
