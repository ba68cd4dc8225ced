#pragma once

#include <cstdint>

namespace qmx::scpi {

// IEEE 488.2 standard event status register bits.
namespace esr {
inline constexpr std::uint8_t kOperationComplete = 1u << 0;
inline constexpr std::uint8_t kQueryError = 1u << 2;
inline constexpr std::uint8_t kDeviceError = 1u << 3;
inline constexpr std::uint8_t kExecutionError = 1u << 4;
inline constexpr std::uint8_t kCommandError = 1u << 5;
inline constexpr std::uint8_t kPowerOn = 1u << 7;
}  // namespace esr

// Status byte bits.
namespace stb {
inline constexpr std::uint8_t kErrorAvailable = 1u << 2;
inline constexpr std::uint8_t kEventSummary = 1u << 5;
inline constexpr std::uint8_t kServiceRequest = 1u << 6;
inline constexpr std::uint8_t kOperationSummary = 1u << 7;
}  // namespace stb

// OPERation register bits: the SCPI bits for a sweep under way and for
// waiting for a trigger, and the first instrument-defined bit for a stored
// list that is ready to start.
namespace oper {
inline constexpr std::uint16_t kRunning = 1u << 3;
inline constexpr std::uint16_t kWaitingForTrigger = 1u << 5;
inline constexpr std::uint16_t kReady = 1u << 8;
}  // namespace oper

// The ESR bit an error number sets: command errors (-1xx), execution errors
// (-2xx), device-specific errors (-3xx), query errors (-4xx); 0 for others.
std::uint8_t EventBitForError(int code);

// A session's status registers: the standard event status register with its
// enable, the service request enable, and the OPERation register with its
// transition filters and enable.
class StatusRegisters {
 public:
  void SetEvent(std::uint8_t bits) { esr_ |= bits; }
  // *ESR?: read and clear.
  std::uint8_t TakeEvents();
  std::uint8_t& EventEnable() { return ese_; }
  std::uint8_t& ServiceRequestEnable() { return sre_; }

  // A new OPERation condition: bits that rose pass the positive filter and
  // bits that fell pass the negative one into the event register.
  void SetOperationCondition(std::uint16_t condition);
  std::uint16_t OperationCondition() const { return operCondition_; }
  // STATus:OPERation[:EVENt]?: read and clear.
  std::uint16_t TakeOperationEvents();
  std::uint16_t& OperationEnable() { return operEnable_; }
  std::uint16_t& PositiveTransitions() { return operPtr_; }
  std::uint16_t& NegativeTransitions() { return operNtr_; }

  // The status byte for `errorQueued` (the error queue is not empty).
  std::uint8_t StatusByte(bool errorQueued) const;

  // *CLS: every event register and nothing else.
  void ClearEvents();
  // STATus:PRESet: the OPERation filters and enable to their preset values.
  void PresetOperation();

 private:
  std::uint8_t esr_ = esr::kPowerOn;
  std::uint8_t ese_ = 0;
  std::uint8_t sre_ = 0;
  std::uint16_t operCondition_ = 0;
  std::uint16_t operEvent_ = 0;
  std::uint16_t operEnable_ = 0;
  std::uint16_t operPtr_ = 0x7fff;
  std::uint16_t operNtr_ = 0;
};

}  // namespace qmx::scpi
