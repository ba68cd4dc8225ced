// The IEEE 488.2 common commands (*TRG is with the trigger commands).
#include "scpi/command_table.h"
#include "scpi/parameters.h"
#include "scpi/session_state.h"

namespace qmx::scpi {

namespace {

using Access = SessionState::Access;

// A register's new value from the one parameter.
bool RegisterValue(SessionState& s, const ProgramUnit& unit, std::int64_t max, std::int64_t& value) {
  return s.Check(ExpectParameters(unit, 1, 1)) && s.Check(ReadInteger(unit.parameters.front(), 0, max, value));
}

void Identify(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  // The identity never fails: without a unit to name, the serial field is 0.
  const std::optional<std::int32_t> serial = s.ResolveSerial(Access::Quiet);
  const std::string& version = s.instrument.Options().toolVersion;
  s.Reply("QMX42R Tool,QMX42R," + std::to_string(serial.value_or(0)) + "," + (version.empty() ? "0" : version));
}

// The defined state: the run cancelled, direct output at 0 V; and this
// session's settings as they were when it began.
void Reset(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  s.ResetSettings();
  const Unit* u = s.OpenUnit(Access::Change);
  if (u == nullptr) return;
  // One call after the other, each only if the one before succeeded.
  if (!s.Call(u->Cancel())) return;
  s.Record().lastVolts = 0.0;
  if (s.Call(u->SetOutputMode(0))) s.Call(u->DirectOutput(0.0));
}

void ClearStatus(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  s.errors.Clear();
  s.status.ClearEvents();
}

void SetEventEnable(SessionState& s, ProgramUnit& unit) {
  std::int64_t value = 0;
  if (RegisterValue(s, unit, 255, value)) s.status.EventEnable() = static_cast<std::uint8_t>(value);
}

void EventEnable(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(s.status.EventEnable()));
}

void EventStatus(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(s.status.TakeEvents()));
}

void SetServiceRequestEnable(SessionState& s, ProgramUnit& unit) {
  std::int64_t value = 0;
  // Bit 6 cannot be enabled: it is the summary itself.
  if (RegisterValue(s, unit, 255, value)) s.status.ServiceRequestEnable() = static_cast<std::uint8_t>(value & ~0x40);
}

void ServiceRequestEnable(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(s.status.ServiceRequestEnable()));
}

void StatusByte(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  // The byte always answers; the operation summary is as fresh as the unit
  // lets it be.
  s.RefreshOperation(Access::Quiet);
  s.Reply(FormatInteger(s.status.StatusByte(s.errors.Size() > 0)));
}

// Every command completes before the next is read (a run is followed
// through the OPERation register), so both are at once.
void OperationComplete(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.status.SetEvent(esr::kOperationComplete);
}

void OperationCompleteQuery(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply("1");
}

void Wait(SessionState& s, ProgramUnit& unit) { s.NoParameters(unit); }

// The test the server can make of itself: the device library is bound.
void SelfTest(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(s.instrument.Bound() ? "0" : "1");
}

}  // namespace

void AddCommonCommands(std::vector<CommandEntry>& entries) {
  entries.insert(entries.end(), {
                                    {"*IDN", nullptr, Identify},
                                    {"*RST", Reset, nullptr},
                                    {"*CLS", ClearStatus, nullptr},
                                    {"*ESE", SetEventEnable, EventEnable},
                                    {"*ESR", nullptr, EventStatus},
                                    {"*SRE", SetServiceRequestEnable, ServiceRequestEnable},
                                    {"*STB", nullptr, StatusByte},
                                    {"*OPC", OperationComplete, OperationCompleteQuery},
                                    {"*WAI", Wait, nullptr},
                                    {"*TST", nullptr, SelfTest},
                                });
}

}  // namespace qmx::scpi
