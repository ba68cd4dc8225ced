// The error queue, the OPERation register, the data format, unit selection
// and locking.
#include <algorithm>

#include "scpi/command_table.h"
#include "scpi/parameters.h"
#include "scpi/session_state.h"

namespace qmx::scpi {

namespace {

using Access = SessionState::Access;

// Reading an error also removes it from the queue. The parameter check comes first, so a query
// that fails it takes nothing out.
void NextError(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(s.errors.Pop());
}
void ErrorCount(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(static_cast<std::int64_t>(s.errors.Size())));
}
void AllErrors(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(s.errors.PopAll());
}
void Version(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply("1999.0");
}

// A query that acts: it asks for the lock under this session's id and answers 1 or 0, so a refusal
// is an ordinary reply and not an SCPI error.
void RequestLock(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  if (const std::optional<std::int32_t> serial = s.ResolveSerial(Access::Look)) {
    s.Reply(s.instrument.RequestLock(*serial, s.id) ? "1" : "0");
  }
}
// Passes the session's own id along with the serial, and sends no reply even when it succeeds.
void ReleaseLock(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  if (const std::optional<std::int32_t> serial = s.ResolveSerial(Access::Look)) {
    s.instrument.ReleaseLock(*serial, s.id);
  }
}
// NONE, SELF (this session) or OTHER (another session of the server).
void LockOwner(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  if (const std::optional<std::int32_t> serial = s.ResolveSerial(Access::Look)) {
    const std::uint64_t owner = s.instrument.LockOwner(*serial);
    // Owner 0 means nobody holds the lock, so it is tested before the comparison with this
    // session's id.
    s.Reply(owner == 0 ? "NONE" : owner == s.id ? "SELF" : "OTHER");
  }
}

void OperationEvents(SessionState& s, ProgramUnit& unit) {
  // The refresh has to come before the read, so that a change since the last command can still
  // reach the event register. If it fails, the events are not taken and stay for a later query.
  if (s.NoParameters(unit) && s.RefreshOperation(Access::Look)) {
    s.Reply(FormatInteger(s.status.TakeOperationEvents()));
  }
}
void OperationCondition(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit) && s.RefreshOperation(Access::Look)) {
    s.Reply(FormatInteger(s.status.OperationCondition()));
  }
}

// Shared by the enable and both filter setters. `reg` refers to the field inside the session's
// status registers, so the assignment takes effect directly, and a failed check leaves the old
// value.
void SetRegister(SessionState& s, const ProgramUnit& unit, std::uint16_t& reg) {
  std::int64_t value = 0;
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  // The whole 16-bit range is accepted but bit 15 is dropped: 65535 is stored, and read back, as
  // 32767.
  if (s.Check(ReadInteger(unit.parameters.front(), 0, 65535, value))) reg = static_cast<std::uint16_t>(value & 0x7fff);
}
void SetOperationEnable(SessionState& s, ProgramUnit& unit) {
  SetRegister(s, unit, s.status.OperationEnable());
}
void OperationEnable(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(s.status.OperationEnable()));
}
void SetPositiveTransitions(SessionState& s, ProgramUnit& unit) {
  SetRegister(s, unit, s.status.PositiveTransitions());
}
void PositiveTransitions(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(s.status.PositiveTransitions()));
}
void SetNegativeTransitions(SessionState& s, ProgramUnit& unit) {
  SetRegister(s, unit, s.status.NegativeTransitions());
}
void NegativeTransitions(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(FormatInteger(s.status.NegativeTransitions()));
}
void Preset(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.status.PresetOperation();
}

// Works on local values and stores the result only at the end, so a bad choice or length leaves
// the previous format in force.
void SetFormat(SessionState& s, ProgramUnit& unit) {
  int kind = 0;
  if (!s.Check(ExpectParameters(unit, 1, 2))) return;
  if (!s.Check(ReadChoice(unit.parameters.front(), {"ASCii", "REAL"}, kind))) return;
  // 0 bits stands for ASCii throughout; REAL without a length means 64.
  int bits = kind == 0 ? 0 : 64;
  if (unit.parameters.size() == 2) {
    std::int64_t length = 0;
    // This range applies to both kinds, so a length of 65 fails even for ASCii. REAL,16 passes
    // here and is refused by the narrower test below.
    if (!s.Check(ReadInteger(unit.parameters[1], 0, 64, length))) return;
    // ASCii's length (significant digits) is accepted and has no effect:
    // values are always sent in full.
    if (kind == 1) {
      if (length != 32 && length != 64) {
        s.Fail(err::kIllegalParameterValue, "REAL takes 32 or 64");
        return;
      }
      bits = static_cast<int>(length);
    }
  }
  s.format.realBits = bits;
}
void Format(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  // The length is given only for REAL, as in REAL,32, because ASCii keeps none.
  s.Reply(s.format.realBits == 0 ? "ASC" : "REAL," + FormatInteger(s.format.realBits));
}
void SetByteOrder(SessionState& s, ProgramUnit& unit) {
  int order = 0;
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  // `order` is the position in the choice list, so 1 is SWAPped.
  if (s.Check(ReadChoice(unit.parameters.front(), {"NORMal", "SWAPped"}, order))) s.format.swapped = order == 1;
}
void ByteOrder(SessionState& s, ProgramUnit& unit) {
  if (s.NoParameters(unit)) s.Reply(s.format.swapped ? "SWAP" : "NORM");
}

void Catalog(SessionState& s, ProgramUnit& unit) {
  std::vector<std::int32_t> serials;
  if (!s.NoParameters(unit) || !s.AttachedSerials(serials)) return;
  if (serials.empty()) {
    // The server writes no line for an empty reply, so an empty list goes out as two quote
    // characters and the client still gets an answer.
    s.Reply("\"\"");
    return;
  }
  s.Reply(SerialList(serials));
}

void Select(SessionState& s, std::int32_t serial) {
  // A session pinned to one unit may select that unit again but no other. The test precedes every
  // change, so a refusal leaves the session as it was.
  if (s.pinnedSerial && *s.pinnedSerial != serial) {
    s.Fail(err::kSettingsConflict, "this port serves unit " + std::to_string(*s.pinnedSerial) + " only");
    return;
  }
  // What the session armed or built was for the unit it talked to (perhaps
  // the only one attached, chosen without a selection).
  if (s.ResolveSerial(Access::Quiet) != serial) {
    // The comparison must run before selectedSerial changes, while the session still resolves to
    // its former unit. Selecting the same unit again keeps the armed state and the pending list;
    // if no unit could be resolved, both are dropped.
    s.armed = false;
    s.pendingList.reset();
  }
  s.selectedSerial = serial;
  s.ForgetUnit();
}

// By serial number, as a number or a string of digits ("42001").
void SetInstrument(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  // A copy, because a string of digits is relabelled as numeric below and the caller's parameter
  // should stay unchanged.
  Parameter p = unit.parameters.front();
  if (p.kind == ParameterKind::String) {
    // Ten digits are enough for 2147483647. A larger ten-digit value such as 9999999999 gets past
    // this test and is left to the range check in ReadInteger. Signs, spaces and decimal points
    // are refused here.
    if (p.text.empty() || p.text.size() > 10 ||
        p.text.find_first_not_of("0123456789") != std::string::npos) {
      s.Fail(err::kIllegalParameterValue, "a serial number is a whole number");
      return;
    }
    p.kind = ParameterKind::Numeric;
  }
  std::int64_t serial = 0;
  if (!s.Check(ReadInteger(p, 1, 2147483647, serial))) return;
  std::vector<std::int32_t> serials;
  if (!s.AttachedSerials(serials)) return;
  if (std::find(serials.begin(), serials.end(), serial) == serials.end()) {
    s.Fail(err::kIllegalParameterValue, "unit " + std::to_string(serial) + " is not attached");
    return;
  }
  // The range check above caps the serial at 2147483647, so the narrowing cast loses nothing.
  Select(s, static_cast<std::int32_t>(serial));
}
void SelectedInstrument(SessionState& s, ProgramUnit& unit) {
  if (!s.NoParameters(unit)) return;
  if (const std::optional<std::int32_t> serial = s.ResolveSerial(Access::Look)) s.Reply(FormatInteger(*serial));
}

// By position in INSTrument:CATalog?, from 1.
void SetInstrumentNumber(SessionState& s, ProgramUnit& unit) {
  std::vector<std::int32_t> serials;
  if (!s.Check(ExpectParameters(unit, 1, 1)) || !s.AttachedSerials(serials)) return;
  std::int64_t n = 0;
  // Tested before the number is read, because the list size is its upper limit: an empty list
  // would give the impossible range 1 to 0 instead of a clear error.
  if (serials.empty()) {
    s.Fail(err::kHardwareMissing, "no unit is attached");
    return;
  }
  if (!s.Check(ReadInteger(unit.parameters.front(), 1, static_cast<std::int64_t>(serials.size()), n))) return;
  // n lies between 1 and the list size, so n - 1 is a valid index: with 42001,42002 attached, 2
  // selects 42002.
  Select(s, serials[static_cast<std::size_t>(n - 1)]);
}
void InstrumentNumber(SessionState& s, ProgramUnit& unit) {
  std::vector<std::int32_t> serials;
  if (!s.NoParameters(unit)) return;
  const std::optional<std::int32_t> serial = s.ResolveSerial(Access::Look);
  if (!serial || !s.AttachedSerials(serials)) return;
  const auto it = std::find(serials.begin(), serials.end(), *serial);
  // The serial and the list come from separate calls, so a resolved unit can be absent from the
  // list, for instance when it was unplugged.
  if (it == serials.end()) {
    s.Fail(err::kHardwareMissing, "unit " + std::to_string(*serial) + " is no longer attached");
    return;
  }
  s.Reply(FormatInteger(it - serials.begin() + 1));
}

}  // namespace

// Appends to the entries already present. In each row the second member handles the command form
// and the third the query form, with nullptr where that form does not exist. SYSTem:LOCK:REQuest
// therefore sits in the query column although it changes the lock.
void AddSystemCommands(std::vector<CommandEntry>& entries) {
  entries.insert(entries.end(), {
                                    {"SYSTem:ERRor[:NEXT]", nullptr, NextError},
                                    {"SYSTem:ERRor:COUNt", nullptr, ErrorCount},
                                    {"SYSTem:ERRor:ALL", nullptr, AllErrors},
                                    {"SYSTem:VERSion", nullptr, Version},
                                    {"SYSTem:LOCK:REQuest", nullptr, RequestLock},
                                    {"SYSTem:LOCK:RELease", ReleaseLock, nullptr},
                                    {"SYSTem:LOCK:OWNer", nullptr, LockOwner},
                                    {"STATus:OPERation[:EVENt]", nullptr, OperationEvents},
                                    {"STATus:OPERation:CONDition", nullptr, OperationCondition},
                                    {"STATus:OPERation:ENABle", SetOperationEnable, OperationEnable},
                                    {"STATus:OPERation:PTRansition", SetPositiveTransitions, PositiveTransitions},
                                    {"STATus:OPERation:NTRansition", SetNegativeTransitions, NegativeTransitions},
                                    {"STATus:PRESet", Preset, nullptr},
                                    {"FORMat[:DATA]", SetFormat, Format},
                                    {"FORMat:BORDer", SetByteOrder, ByteOrder},
                                    {"INSTrument:CATalog", nullptr, Catalog},
                                    {"INSTrument[:SELect]", SetInstrument, SelectedInstrument},
                                    {"INSTrument:NSELect", SetInstrumentNumber, InstrumentNumber},
                                });
}

}  // namespace qmx::scpi
