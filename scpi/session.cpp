/*
 * Runs program messages for one client connection. The parser splits a message into program units,
 * and each one is looked up in the command table and passed to its handler, which calls back into
 * SessionState for the instrument, replies and errors. The instrument is opened when a handler
 * first asks for it and held, with its record's mutex, until the message ends or another unit is
 * chosen. Errors pass through Fail, which queues them and marks the running query as failed.
 * Session itself only forwards to SessionState.
 */
#include "scpi/session.h"

#include "core/unit_names.h"
#include "scpi/command_table.h"
#include "scpi/parameters.h"
#include "scpi/session_state.h"

namespace qmx::scpi {

SessionState::SessionState(InstrumentState& instrumentState, std::optional<std::int32_t> pinned)
    : instrument(instrumentState),
      pinnedSerial(pinned),
      id(instrumentState.NewSessionId()),
      errors(instrumentState.Options().errorQueueLength),
      units_(instrumentState.DriverLibrary(), instrumentState.DeviceLibrary()) {}

SessionState::~SessionState() {
  CloseUnit();
  instrument.ReleaseLocks(id);
}

// Clears what belongs to one message; the selected unit, trigger settings, armed flag and pending
// list carry over to the next.
std::string SessionState::Execute(std::string_view message) {
  figures = {};
  response_.clear();
  path_.clear();
  resolved_.reset();
  ProgramParser parser(message);
  ProgramUnit unit;
  Error error;
  while (true) {
    const ProgramParser::Step step = parser.Next(unit, error);
    if (step == ProgramParser::Step::End) break;
    if (step == ProgramParser::Step::Failed) {
      // A unit that fails to parse does not end the message: the units after it still run, and
      // path_ stays as the last command found left it.
      Fail(error);
      if (unit.query) {
        ++figures.queries;
        ++figures.failedQueries;
      }
      continue;
    }
    RunUnit(unit);
  }
  // Whatever happened, the unit is free for the window and other programs
  // once the message is done.
  CloseUnit();
  return std::move(response_);
}

void SessionState::RunUnit(ProgramUnit& unit) {
  replied_ = false;
  failed_ = false;
  if (unit.query) ++figures.queries;

  const CommandTable& table = Commands();
  const CommandEntry* entry = nullptr;
  Error error;
  std::vector<std::string> header = unit.mnemonics;
  // A header without a leading ':' continues from the previous command's
  // path ("LIST:VOLT 1,2;DWEL 0.1"); failing that it is read from the root.
  if (!unit.common && !unit.absolute && !path_.empty()) {
    // After "LIST:VOLT 1,2" path_ is {LIST}, so "DWEL" is tried as LIST:DWEL first. A miss here is
    // not reported, because the lookup from the root follows and gives its own error.
    std::vector<std::string> continued = path_;
    continued.insert(continued.end(), unit.mnemonics.begin(), unit.mnemonics.end());
    Error ignored;
    entry = table.Find(continued, false, ignored);
    if (entry != nullptr) header = std::move(continued);
  }
  if (entry == nullptr) entry = table.Find(unit.mnemonics, unit.common, error);

  if (entry == nullptr) {
    Fail(error);
  } else if (CommandHandler handler = unit.query ? entry->query : entry->command; handler == nullptr) {
    Fail(err::kUndefinedHeader, unit.query ? "this command has no query form" : "this header is a query only");
  } else {
    handler(*this, unit);
  }
  // The path is the header without its last mnemonic, kept even when the handler failed. Common
  // commands leave it alone, so "LIST:VOLT 1,2;*TRG;DWEL 0.1" still finds LIST:DWEL.
  if (entry != nullptr && !unit.common) path_.assign(header.begin(), header.end() - 1);

  if (unit.query) {
    if (replied_) {
      ++figures.replies;
    } else if (failed_) {
      ++figures.failedQueries;
    } else {
      ++figures.unanswered;
    }
  }
}

void SessionState::Reply(std::string text) {
  const std::size_t limit = instrument.Options().maxResponseBytes;
  // The separator is counted even for the first reply. With a limit of 100 and 60 bytes gathered,
  // 39 more fit and 40 fail; the replies already gathered stay.
  if (response_.size() + text.size() + 1 > limit) {
    Fail(err::kQueryDeadlocked, "the replies of one message may not pass " + std::to_string(limit) + " bytes");
    return;
  }
  // An earlier reply may have been empty, so the count is tested too: an empty reply followed by
  // "5" gives ";5".
  if (!response_.empty() || figures.replies > 0) response_ += ';';
  response_ += text;
  replied_ = true;
}

void SessionState::Fail(int code, std::string detail) {
  ++figures.errorsQueued;
  errors.Push(code, detail);
  status.SetEvent(EventBitForError(code));
  failed_ = true;
}

bool SessionState::Check(const Error& error) {
  if (error.Failed()) Fail(error);
  return !error.Failed();
}

bool SessionState::Call(const UnitCallResult& result) {
  if (result.Failed()) FailCall(result);
  return !result.Failed();
}

bool SessionState::NoParameters(const ProgramUnit& unit) { return Check(ExpectParameters(unit, 0, 0)); }

void SessionState::FailCall(const UnitCallResult& result) {
  const std::int32_t serial = openSerial_.value_or(resolved_.value_or(0));
  if (result.code == kResultExecution && openSerial_) {
    const std::string returned = std::string("(") + result.call + " returned 7)";
    // The results of these two reads are dropped on purpose: handing them to Call would lead back
    // here and queue a second error.
    std::uint8_t unitStatus = 0xff;
    std::uint8_t detail = 0;
    std::uint8_t mode = 0xff;
    units_.OpenUnit().GetStatus(unitStatus, detail);
    units_.OpenUnit().GetOutputMode(mode);
    const std::string_view call = result.call;
    // A run is tested first, so a voltage refused during a list run is answered with ABORt rather
    // than with advice about the mode.
    if (RunInProgress(unitStatus)) {
      Fail(err::kSettingsConflict, "a run is under way: ABORt first " + returned);
      return;
    }
    if (call == entry_names::kDirectOutput && mode != 0) {
      Fail(err::kSettingsConflict, "VOLTage needs VOLTage:MODE FIXed; the output mode is " + std::to_string(mode) +
                                       " " + returned);
      return;
    }
    if (call == entry_names::kStart && unitStatus == kStatusNoData) {
      Fail(err::kSettingsConflict, "no list is stored: send LIST:VOLTage first " + returned);
      return;
    }
  }
  Fail(CallError(serial, result));
}

bool SessionState::AttachedSerials(std::vector<std::int32_t>& serials) {
  if (!instrument.Bound()) {
    Fail(err::kHardwareMissing, instrument.BindFailure());
    return false;
  }
  return Check(SessionErrorText(units_.ListSerials(serials), 0));
}

// Only a success is remembered, so after a failure the next command of the message tries again. A
// selected or pinned number is taken without checking that it is attached; opening it shows that.
std::optional<std::int32_t> SessionState::ResolveSerial(Access access) {
  if (resolved_) return resolved_;
  const bool quiet = access == Access::Quiet;
  if (!instrument.Bound()) {
    if (!quiet) Fail(err::kHardwareMissing, instrument.BindFailure());
    return std::nullopt;
  }
  if (selectedSerial) {
    resolved_ = selectedSerial;
  } else if (pinnedSerial) {
    resolved_ = pinnedSerial;
  } else {
    std::vector<std::int32_t> serials;
    SessionError error = units_.ListSerials(serials);
    if (!error.Failed() && serials.size() != 1) {
      error.failure = serials.empty() ? SessionFailure::kNoUnit : SessionFailure::kUnitNotChosen;
      error.serials = serials;
    }
    if (error.Failed()) {
      if (!quiet) Fail(SessionErrorText(error, 0));
      return std::nullopt;
    }
    resolved_ = serials.front();
  }
  return resolved_;
}

const Unit* SessionState::OpenUnit(Access access) {
  const std::optional<std::int32_t> serial = ResolveSerial(access);
  if (!serial) return nullptr;
  // Tested before the shortcut for an open unit, so a change that follows a query in the same
  // message is still refused.
  if (access == Access::Change) {
    const std::uint64_t owner = instrument.LockOwner(*serial);
    if (owner != 0 && owner != id) {
      Fail(err::kCommandProtected, "unit " + std::to_string(*serial) + " is locked by another session");
      return nullptr;
    }
  }
  if (openSerial_ == serial) return &units_.OpenUnit();
  // The old unit's mutex is let go before the next is taken. A session thus never holds two, and
  // two sessions switching units cannot block each other.
  CloseUnit();
  record_ = &instrument.Record(*serial);
  hold_ = std::unique_lock<std::mutex>(record_->calls);
  if (const SessionError error = units_.Open(*serial); error.Failed()) {
    hold_.unlock();
    record_ = nullptr;
    if (access != Access::Quiet) Fail(SessionErrorText(error, *serial));
    return nullptr;
  }
  openSerial_ = serial;
  return &units_.OpenUnit();
}

void SessionState::CloseUnit() {
  // The library's answer to a close is of no use: the handle is its own
  // again either way.
  units_.Close();
  openSerial_.reset();
  if (hold_.owns_lock()) hold_.unlock();
  record_ = nullptr;
}

void SessionState::ForgetUnit() {
  CloseUnit();
  // Without this, a later command in the same message would still get the serial number resolved
  // before the selection.
  resolved_.reset();
}

bool SessionState::ReadStatus(const Unit& unit, std::int32_t& unitStatus) {
  std::uint8_t value = 0;
  std::uint8_t detail = 0;
  if (!Call(unit.GetStatus(value, detail))) return false;
  unitStatus = value;
  NoteStatus(unitStatus);
  return true;
}

void SessionState::NoteStatus(std::int32_t unitStatus) {
  // The condition is rebuilt whole each time, so bits of an earlier status drop out. An armed
  // session with a ready unit shows both waiting for trigger and ready.
  std::uint16_t condition = armed ? oper::kWaitingForTrigger : 0;
  if (unitStatus == kStatusRunning) condition |= oper::kRunning;
  if (unitStatus == kStatusWaiting) condition |= oper::kWaitingForTrigger;
  if (unitStatus == kStatusReady) condition |= oper::kReady;
  status.SetOperationCondition(condition);
}

bool SessionState::RefreshOperation(Access access) {
  const Unit* unit = OpenUnit(access);
  if (unit == nullptr) return false;
  std::int32_t unitStatus = 0;
  if (access != Access::Quiet) return ReadStatus(*unit, unitStatus);
  // Quiet reads the status directly, since ReadStatus would queue a failure through Call.
  std::uint8_t value = 0;
  std::uint8_t detail = 0;
  if (unit->GetStatus(value, detail).Failed()) return false;
  NoteStatus(value);
  return true;
}

void SessionState::ResetSettings() {
  trigger = {};
  format = {};
  armed = false;
  pendingList.reset();
}

Session::Session(Instrument& instrument, std::optional<std::int32_t> pinnedSerial)
    : state_(std::make_unique<SessionState>(instrument.State(), pinnedSerial)) {}

// Defined here, where SessionState is a complete type, as unique_ptr needs to delete it.
Session::~Session() = default;

std::string Session::Execute(std::string_view programMessage) { return state_->Execute(programMessage); }

void Session::InputOverrun() {
  state_->Fail(err::kInputBufferOverrun, "a message longer than the server takes was discarded");
}

const Session::Figures& Session::LastFigures() const { return state_->figures; }

std::size_t Session::QueuedErrors() const { return state_->errors.Size(); }

}  // namespace qmx::scpi
