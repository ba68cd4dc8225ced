// The output: direct voltage, the step list, its timing and triggers, and
// starting and stopping a run.
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/limits.h"
#include "core/unit_names.h"
#include "scpi/command_table.h"
#include "scpi/parameters.h"
#include "scpi/session_state.h"

namespace qmx::scpi {

namespace {

using Access = SessionState::Access;

constexpr NumericRange kVolts = {limits::kMinOutputVolts, limits::kMaxOutputVolts, 0.0};
// The unit's step time in seconds; 0.1 s is what a unit starts with.
constexpr NumericRange kDwell = {limits::kMinStepTimeMs / 1000.0, limits::kMaxStepTimeMs / 1000.0, 0.1};
constexpr auto kMaxSteps = static_cast<std::size_t>(limits::kMaxSteps);

// A query that may name MIN, MAX or DEF answers that limit; true when it
// did (or failed).
bool AnswerLimit(SessionState& s, const ProgramUnit& unit, const NumericRange& range) {
  if (!s.Check(ExpectParameters(unit, 0, 1))) return true;
  if (unit.parameters.empty()) return false;
  const int which = ReadLimitName(unit.parameters.front());
  if (which < 0) {
    s.Fail(err::kIllegalParameterValue, "MIN, MAX or DEF, or nothing");
    return true;
  }
  s.Reply(FormatReal(which == 0 ? range.min : which == 1 ? range.max : range.def));
  return true;
}

void SetVoltage(SessionState& s, ProgramUnit& unit) {
  double volts = 0.0;
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  if (!s.Check(ReadNumber(unit.parameters.front(), Quantity::Volts, kVolts, volts))) return;
  const Unit* u = s.OpenUnit(Access::Change);
  if (u == nullptr || !s.Call(u->DirectOutput(volts))) return;
  s.Record().lastVolts = volts;
}

// What the unit puts out as far as the server knows: in a list mode the
// running step's value of a list the server wrote, else the last voltage
// the server set; SCPI's not-a-number when it knows neither.
void Voltage(SessionState& s, ProgramUnit& unit) {
  if (AnswerLimit(s, unit, kVolts)) return;
  const Unit* u = s.OpenUnit(Access::Look);
  std::uint8_t mode = 0;
  if (u == nullptr || !s.Call(u->GetOutputMode(mode))) return;
  const UnitRecord& record = s.Record();
  if (mode != 0) {
    std::int32_t counter = 0;
    if (!s.Call(u->ReadStepCounter(counter))) return;
    if (record.writtenList && counter >= 1 && static_cast<std::size_t>(counter) <= record.writtenList->size()) {
      s.Reply(FormatReal((*record.writtenList)[static_cast<std::size_t>(counter - 1)]));
      return;
    }
  }
  s.Reply(FormatReal(record.lastVolts.value_or(kNotANumber)));
}

void SetVoltageMode(SessionState& s, ProgramUnit& unit) {
  int choice = 0;
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  if (!s.Check(ReadChoice(unit.parameters.front(), {"FIXed", "LIST"}, choice))) return;
  const Unit* u = s.OpenUnit(Access::Change);
  if (u == nullptr) return;
  s.Call(u->SetOutputMode(choice == 0 ? 0 : ListOutputMode(s.trigger)));
}

// Reads the unit's mode; a mode this tool does not know is a hardware error.
bool ReadMode(SessionState& s, const Unit& u, std::int32_t& mode) {
  std::uint8_t value = 0;
  if (!s.Call(u.GetOutputMode(value))) return false;
  mode = value;
  if (mode > limits::kMaxOutputMode) {
    s.Fail(err::kHardwareError, "the unit reports output mode " + std::to_string(mode) + ", which this tool does not know");
    return false;
  }
  return true;
}

void VoltageMode(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  const Unit* u = s.OpenUnit(Access::Look);
  std::int32_t mode = 0;
  if (u != nullptr && ReadMode(s, *u, mode)) s.Reply(mode == 0 ? "FIX" : "LIST");
}

// The place of the first value outside `range` (NaN among them), or the
// count when all are inside. Lists of thousands are the rule and a value
// outside the rare case, so the values are compared eight at a time with no
// branch per value, and only the eight that hold one are looked at singly.
std::size_t FirstOutside(const std::vector<double>& values, const NumericRange& range) {
  const double* const v = values.data();
  const std::size_t n = values.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128d low = _mm_set1_pd(range.min);
  const __m128d high = _mm_set1_pd(range.max);
  const auto inside = [&](std::size_t i) {
    const __m128d pair = _mm_loadu_pd(v + i);
    return _mm_and_pd(_mm_cmpge_pd(pair, low), _mm_cmple_pd(pair, high));
  };
  for (; n - at >= 8; at += 8) {
    const __m128d all = _mm_and_pd(_mm_and_pd(inside(at), inside(at + 2)), _mm_and_pd(inside(at + 4), inside(at + 6)));
    if (_mm_movemask_pd(all) != 3) break;
  }
#endif
  for (; at < n; ++at) {
    if (!(v[at] >= range.min && v[at] <= range.max)) return at;
  }
  return n;
}

// A list from its parameters: numbers (with suffixes, MIN, MAX) or one REAL
// block in the session's format. Nothing is kept of a list with one bad
// value, or with more than `room` values. A long list of plain numbers is
// taken out of the unit.
bool ReadList(SessionState& s, ProgramUnit& unit, std::size_t room, std::vector<double>& values) {
  if (unit.ParameterCount() == 0) {
    s.Fail(err::kMissingParameter, "a list of values or a block is needed");
    return false;
  }
  if (!unit.parameters.empty() && unit.parameters.front().kind == ParameterKind::Block) {
    if (!s.Check(ExpectParameters(unit, 1, 1))) return false;
    if (s.format.realBits == 0) {
      s.Fail(err::kSettingsConflict, "a block needs FORMat REAL,32 or REAL,64");
      return false;
    }
    if (!s.Check(DecodeRealBlock(unit.parameters.front().block, s.format, room, values))) return false;
    if (const std::size_t i = FirstOutside(values, kVolts); i != values.size()) {
      s.Fail(err::kDataOutOfRange,
             "value " + std::to_string(i + 1) + " (" + FormatReal(values[i]) + ") is outside -10 to 10 V");
      return false;
    }
    if (values.empty()) {
      s.Fail(err::kMissingParameter, "the block holds no value");
      return false;
    }
    return true;
  }
  if (unit.ParameterCount() > room) {
    s.Fail(err::kTooMuchData, std::to_string(unit.ParameterCount()) + " values, room for " + std::to_string(room));
    return false;
  }
  if (!unit.numbers.empty()) {
    // Plain numbers, read and converted by the parser: only their range is
    // left to check.
    if (const std::size_t i = FirstOutside(unit.numbers, kVolts); i != unit.numbers.size()) {
      Error e = CheckRange(unit.numbers[i], kVolts);
      e.detail = "value " + std::to_string(i + 1) + ": " + e.detail;
      s.Fail(e);
      return false;
    }
    values = std::move(unit.numbers);
    return true;
  }
  values.resize(unit.parameters.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    Error e = ReadNumber(unit.parameters[i], Quantity::Volts, kVolts, values[i]);
    if (e.Failed()) {
      e.detail = "value " + std::to_string(i + 1) + ": " + e.detail;
      s.Fail(e);
      return false;
    }
  }
  return true;
}

bool WriteList(SessionState& s, const Unit& u, std::vector<double> values) {
  if (!s.Call(u.WriteStepMemory(values.data(), static_cast<std::int32_t>(values.size())))) return false;
  s.Record().writtenList = std::move(values);
  s.pendingList.reset();
  return true;
}

void SetList(SessionState& s, ProgramUnit& unit) {
  std::vector<double> values;
  if (!ReadList(s, unit, kMaxSteps, values)) return;
  const Unit* u = s.OpenUnit(Access::Change);
  if (u != nullptr) WriteList(s, *u, std::move(values));
}

// Clients that cannot send a long line build the list in pieces; it goes
// into the unit whole, at INITiate. The first piece extends the list the
// server last wrote, as LIST:VOLTage then APPend would.
void AppendList(SessionState& s, ProgramUnit& unit) {
  std::vector<double> base;
  if (s.pendingList) {
    base = *s.pendingList;
  } else {
    const Unit* u = s.OpenUnit(Access::Change);
    if (u == nullptr) return;
    if (s.Record().writtenList) base = *s.Record().writtenList;
  }
  std::vector<double> values;
  if (!ReadList(s, unit, kMaxSteps - base.size(), values)) return;
  base.insert(base.end(), values.begin(), values.end());
  s.pendingList = std::move(base);
}

// The list the session is building, or else the one the server wrote if
// the unit still holds as many steps (another program may have written it).
void List(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 2))) return;
  if (unit.parameters.size() == 1) {
    s.Fail(err::kMissingParameter, "LIST:VOLTage? <start>,<count>");
    return;
  }
  std::vector<double> list;
  if (s.pendingList) {
    list = *s.pendingList;
  } else {
    const Unit* u = s.OpenUnit(Access::Look);
    std::int32_t count = 0;
    if (u == nullptr || !s.Call(u->GetStepCount(count))) return;
    const std::optional<std::vector<double>>& written = s.Record().writtenList;
    if (!written || written->size() != static_cast<std::size_t>(count)) {
      s.Fail(err::kDataStale, "the unit's step memory was not written through this server");
      return;
    }
    list = *written;
  }
  std::size_t first = 0;
  std::size_t count = list.size();
  if (unit.parameters.size() == 2) {
    std::int64_t start = 0;
    std::int64_t n = 0;
    if (!s.Check(ReadInteger(unit.parameters[0], 1, static_cast<std::int64_t>(list.size()), start))) return;
    if (!s.Check(ReadInteger(unit.parameters[1], 1, static_cast<std::int64_t>(list.size()) - start + 1, n))) return;
    first = static_cast<std::size_t>(start - 1);
    count = static_cast<std::size_t>(n);
  }
  const std::vector<double> part(list.begin() + static_cast<std::ptrdiff_t>(first),
                                 list.begin() + static_cast<std::ptrdiff_t>(first + count));
  if (s.format.realBits != 0) {
    s.Reply(EncodeRealBlock(part, s.format));
    return;
  }
  std::string text;
  for (const double v : part) {
    if (!text.empty()) text += ',';
    text += FormatReal(v);
  }
  s.Reply(std::move(text));
}

void ListPoints(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  if (s.pendingList) {
    s.Reply(FormatInteger(static_cast<std::int64_t>(s.pendingList->size())));
    return;
  }
  const Unit* u = s.OpenUnit(Access::Look);
  std::int32_t count = 0;
  if (u != nullptr && s.Call(u->GetStepCount(count))) s.Reply(FormatInteger(count));
}

void SetDwell(SessionState& s, ProgramUnit& unit) {
  double seconds = 0.0;
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  if (!s.Check(ReadNumber(unit.parameters.front(), Quantity::Seconds, kDwell, seconds))) return;
  // The unit counts whole milliseconds.
  const auto ms = static_cast<std::uint32_t>(std::clamp<long long>(
      std::llround(seconds * 1000.0), limits::kMinStepTimeMs, limits::kMaxStepTimeMs));
  const Unit* u = s.OpenUnit(Access::Change);
  if (u != nullptr) s.Call(u->SetStepTime(ms));
}

void Dwell(SessionState& s, ProgramUnit& unit) {
  if (AnswerLimit(s, unit, kDwell)) return;
  const Unit* u = s.OpenUnit(Access::Look);
  std::int32_t ms = 0;
  if (u != nullptr && s.Call(u->GetStepTime(ms))) s.Reply(FormatReal(ms / 1000.0));
}

template <typename T>
void SetSetting(SessionState& s, const ProgramUnit& unit, std::initializer_list<std::string_view> choices, T& setting) {
  int choice = 0;
  if (!s.Check(ExpectParameters(unit, 1, 1))) return;
  if (s.Check(ReadChoice(unit.parameters.front(), choices, choice))) setting = static_cast<T>(choice);
}

void Answer(SessionState& s, const ProgramUnit& unit, std::initializer_list<const char*> names, int value) {
  if (s.Check(ExpectParameters(unit, 0, 0))) s.Reply(names.begin()[value]);
}

void SetStep(SessionState& s, ProgramUnit& unit) { SetSetting(s, unit, {"AUTO", "ONCE"}, s.trigger.step); }
void Step(SessionState& s, ProgramUnit& unit) {
  Answer(s, unit, {"AUTO", "ONCE"}, static_cast<int>(s.trigger.step));
}
void SetSource(SessionState& s, ProgramUnit& unit) {
  SetSetting(s, unit, {"IMMediate", "BUS", "EXTernal"}, s.trigger.source);
}
void Source(SessionState& s, ProgramUnit& unit) {
  Answer(s, unit, {"IMM", "BUS", "EXT"}, static_cast<int>(s.trigger.source));
}
void SetSlope(SessionState& s, ProgramUnit& unit) {
  SetSetting(s, unit, {"POSitive", "NEGative"}, s.trigger.slope);
}
void Slope(SessionState& s, ProgramUnit& unit) {
  Answer(s, unit, {"POS", "NEG"}, static_cast<int>(s.trigger.slope));
}

// Starts the list: a list built with APPend is written first, the unit is
// put in the mode the trigger settings call for, and then started, or with
// the BUS source armed for *TRG.
void Initiate(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  const Unit* u = s.OpenUnit(Access::Change);
  if (u == nullptr) return;
  if (s.armed) {
    s.Fail(err::kInitIgnored, "already armed: *TRG starts the list, ABORt disarms");
    return;
  }
  if (s.pendingList && !WriteList(s, *u, *s.pendingList)) return;
  std::int32_t mode = 0;
  if (!ReadMode(s, *u, mode)) return;
  if (mode == 0) {
    s.Fail(err::kSettingsConflict, "VOLTage:MODE is FIXed: set VOLTage:MODE LIST first");
    return;
  }
  if (const std::uint8_t wanted = ListOutputMode(s.trigger); mode != wanted) {
    if (!s.Call(u->SetOutputMode(wanted))) return;
  }
  std::int32_t unitStatus = 0;
  if (!s.ReadStatus(*u, unitStatus)) return;
  if (RunInProgress(unitStatus)) {
    s.Fail(err::kInitIgnored, "a run is under way");
    return;
  }
  if (unitStatus == kStatusNoData) {
    s.Fail(err::kSettingsConflict, "no list is stored: send LIST:VOLTage first");
    return;
  }
  if (s.trigger.source == TriggerSource::Bus) {
    s.armed = true;
    s.NoteStatus(unitStatus);
    return;
  }
  s.Call(u->Start());
}

void Trigger(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  if (!s.armed) {
    s.Fail(err::kTriggerIgnored, "nothing is armed: TRIGger:SOURce BUS, then INITiate");
    return;
  }
  const Unit* u = s.OpenUnit(Access::Change);
  if (u == nullptr) return;
  s.armed = false;
  s.Call(u->Start());
}

void Abort(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  s.armed = false;
  const Unit* u = s.OpenUnit(Access::Change);
  if (u != nullptr && s.Call(u->Cancel())) s.Record().lastVolts = 0.0;
}

void StepIndex(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  const Unit* u = s.OpenUnit(Access::Look);
  std::int32_t counter = 0;
  if (u != nullptr && s.Call(u->ReadStepCounter(counter))) s.Reply(FormatInteger(counter));
}

void ListState(SessionState& s, ProgramUnit& unit) {
  if (!s.Check(ExpectParameters(unit, 0, 0))) return;
  const Unit* u = s.OpenUnit(Access::Look);
  std::int32_t unitStatus = 0;
  if (u == nullptr || !s.ReadStatus(*u, unitStatus)) return;
  if (const char* name = ListStateName(unitStatus)) {
    s.Reply(name);
  } else {
    s.Fail(err::kHardwareError, "the unit reports status " + std::to_string(unitStatus));
  }
}

}  // namespace

void AddSourceCommands(std::vector<CommandEntry>& entries) {
  entries.insert(entries.end(), {
                                    {"[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]", SetVoltage, Voltage},
                                    {"[SOURce:]VOLTage:MODE", SetVoltageMode, VoltageMode},
                                    {"[SOURce:]LIST:VOLTage[:LEVel]", SetList, List},
                                    {"[SOURce:]LIST:VOLTage[:LEVel]:APPend", AppendList, nullptr},
                                    {"[SOURce:]LIST:VOLTage[:LEVel]:POINts", nullptr, ListPoints},
                                    {"[SOURce:]LIST:DWELl", SetDwell, Dwell},
                                    {"[SOURce:]LIST:STEP", SetStep, Step},
                                    {"[SOURce:]LIST:INDex", nullptr, StepIndex},
                                    {"[SOURce:]LIST:STATe", nullptr, ListState},
                                    {"TRIGger[:SEQuence]:SOURce", SetSource, Source},
                                    {"TRIGger[:SEQuence]:SLOPe", SetSlope, Slope},
                                    {"TRIGger[:SEQuence][:IMMediate]", Trigger, nullptr},
                                    {"*TRG", Trigger, nullptr},
                                    {"INITiate[:IMMediate]", Initiate, nullptr},
                                    {"ABORt", Abort, nullptr},
                                });
}

}  // namespace qmx::scpi
