#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/block_data.h"
#include "scpi/error_queue.h"
#include "scpi/instrument_state.h"
#include "scpi/list_mode.h"
#include "scpi/program_parser.h"
#include "scpi/session.h"
#include "scpi/status_registers.h"
#include "scpi/unit_calls.h"

namespace qmx::scpi {

// A session's state, as the command handlers see it.
class SessionState {
 public:
  SessionState(InstrumentState& instrument, std::optional<std::int32_t> pinnedSerial);
  ~SessionState();

  std::string Execute(std::string_view message);

  // --- for the handlers ---

  // A query's reply, joined to the others of the message.
  void Reply(std::string text);
  // Queues the error and sets its event bit; the running query answers
  // nothing.
  void Fail(int code, std::string detail = {});
  void Fail(const Error& error) { Fail(error.code, error.detail); }
  // Each queues its failure and returns whether there was none: a checked
  // parameter, a unit call, a command that takes no parameters.
  bool Check(const Error& error);
  bool Call(const UnitCallResult& result);
  bool NoParameters(const ProgramUnit& unit);

  // Queues the failed call's error. Code 7 on a call that changes the unit is
  // explained from the unit's status where it can be (a run under way, no
  // list stored, the wrong mode).
  void FailCall(const UnitCallResult& result);

  // How a handler asks for the unit.
  enum class Access {
    Look,    // a query
    Change,  // refused while another session holds the unit's lock
    Quiet,   // as Look, but failures queue nothing (*STB?, *IDN?)
  };
  // The serial number this session talks to, resolved once per message:
  // the selected (or pinned) unit, else the only one attached. Queues the
  // error (unless Quiet) and returns nothing when there is none.
  std::optional<std::int32_t> ResolveSerial(Access access);
  // The unit, open until the message ends (the unit's calls are this
  // session's alone meanwhile); nullptr after queuing the error.
  const Unit* OpenUnit(Access access);
  // Its record; only while OpenUnit() has it open.
  UnitRecord& Record() { return *record_; }
  // The attached units' serial numbers; false after queuing the error.
  bool AttachedSerials(std::vector<std::int32_t>& serials);

  // After INSTrument:SELect: the unit is closed and resolved anew.
  void ForgetUnit();

  // The unit's status read now and noted in the OPERation condition, with
  // this session's armed state; false when it could not be read (Quiet:
  // the condition stays as it was and nothing is queued).
  bool RefreshOperation(Access access);
  bool ReadStatus(const Unit& unit, std::int32_t& unitStatus);
  void NoteStatus(std::int32_t unitStatus);

  // Puts the session's settings to their *RST values.
  void ResetSettings();

  InstrumentState& instrument;
  const std::optional<std::int32_t> pinnedSerial;
  const std::uint64_t id;

  ErrorQueue errors;
  StatusRegisters status;
  std::optional<std::int32_t> selectedSerial;
  TriggerSettings trigger;
  DataFormat format;
  // BUS trigger: INITiate armed the unit, *TRG starts it.
  bool armed = false;
  // The list being built with LIST:VOLTage:APPend, written at INITiate.
  std::optional<std::vector<double>> pendingList;

  Session::Figures figures;

 private:
  void CloseUnit();
  void RunUnit(ProgramUnit& unit);

  std::string response_;
  bool replied_ = false;
  bool failed_ = false;
  std::optional<std::int32_t> resolved_;
  UnitSession units_;
  std::optional<std::int32_t> openSerial_;
  UnitRecord* record_ = nullptr;
  std::unique_lock<std::mutex> hold_;
  // The header path that relative headers of the message continue from.
  std::vector<std::string> path_;
};

}  // namespace qmx::scpi
