/*
 * Plays sessions of operator and world actions against the tool on a scripted window with
 * simulated units, and checks a set of invariants after each applied action. Explore draws a setup
 * and then each action from the caller's generator, choosing by what the live window allows;
 * Replay runs a given list through the same Session; Shrink replays ever shorter lists to cut a
 * failing one down. Session::Step is the common path: snapshot, apply, then compare window, tool
 * state, call log and simulator with what the session tracked itself. Finish must follow the last
 * step, because closing has checks of its own.
 */
#include "tests/campaign/operator_campaign.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "core/control_ids.h"
#include "device/result_text.h"
#include "display/graph_renderer.h"
#include "display/mode_indicators.h"
#include "tests/support/tool_harness.h"

namespace qmx::campaign {

// Shared by all sessions in the process and only ever counted up. Replays made while shrinking
// count too, so a long shrink still shows progress to a watcher that compares two readings.
std::atomic<std::uint64_t> actionsBegun{0};

// Sums field by field, so a counter added to Tally must be added here as well, or it is lost
// whenever sessions are summed into a leg.
void Tally::Add(const Tally& o) {
  sessions += o.sessions;
  actions += o.actions;
  skipped += o.skipped;
  messages += o.messages;
  deferredTicks += o.deferredTicks;
  ticksInModal += o.ticksInModal;
  idleWhileFollowed += o.idleWhileFollowed;
  connects += o.connects;
  runsStarted += o.runsStarted;
  filesLoaded += o.filesLoaded;
  disconnectsByFault += o.disconnectsByFault;
  for (const auto& [kind, n] : o.byKind) byKind[kind] += n;
}

std::string Tally::Summary() const {
  std::ostringstream out;
  out << sessions << " sessions, " << actions << " actions (";
  // Indexed by the numeric value of ActionKind, so the twelve names must stay in the order of the
  // enum; a new kind needs its name at the same position.
  const char* const names[] = {"click", "select", "voltage", "step time", "file", "about", "close",
                               "elapse", "edge", "fault", "unplug", "plug"};
  bool first = true;
  for (const auto& [kind, n] : byKind) {
    out << (first ? "" : ", ") << names[static_cast<int>(kind)] << " " << n;
    first = false;
  }
  out << "), " << messages << " message boxes, " << deferredTicks << " ticks fell due during a command, "
      << ticksInModal << " ticks during an open box, " << idleWhileFollowed
      << " actions while a run was followed with the unit not busy, " << connects << " connections, " << runsStarted
      << " runs started, " << filesLoaded << " files loaded, " << disconnectsByFault
      << " disconnections by a refused call";
  // Skipped actions are mentioned only when there were some, which happens when a list asks for
  // something the window or the simulator refuses at that moment.
  if (skipped != 0) out << ", " << skipped << " actions skipped";
  return out.str();
}

namespace {

using test::ToolHarness;

// Compared exactly with the caption of each box in CheckAfter, so a changed tool title has to be
// changed here too.
constexpr const char* kCaption = "QMX42R Tool v1.0";

// The calls WorldAction can plant a fault on. The names go to the simulator as they are, and the
// call-log checks compare against the same spelling.
const char* const kEntryPoints[] = {
    "QMX42R_GetNumberOfDevices", "QMX42R_GetSerialNumber", "QMX42R_Open",          "QMX42R_OpenBySerialNumber",
    "QMX42R_Close",              "QMX42R_GetStatus",       "QMX42R_GetOutputMode", "QMX42R_SetOutputMode",
    "QMX42R_DirectOutput",       "QMX42R_GetStepTime",     "QMX42R_SetStepTime",   "QMX42R_GetStepCount",
    "QMX42R_WriteStepMemory",    "QMX42R_ReadStepCounter", "QMX42R_Start",         "QMX42R_Cancel",
};

// The plain buttons, offered with a common weight. File select, the mode buttons, About and
// closing are left out because OperatorAction offers them separately with weights or arguments of
// their own.
const int kButtons[] = {ids::kSearch,      ids::kConnect,  ids::kDisconnect,     ids::kOutput,
                        ids::kCancelDirect, ids::kWrite,   ids::kSetStepTime,    ids::kStart,
                        ids::kCancelProgram};

// The boxes a tick can show: a refused status or counter read.
const std::set<std::string>& DeviceMessages() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> t;
    // These texts come from the tool's own ResultText, so a rewording there is followed here,
    // unlike the literal texts in KnownMessages, which must match byte for byte.
    for (std::int32_t code : {1, 2, 3, 4, 5, 6, 7, 8, 9}) t.insert(ResultText(code));
    return t;
  }();
  return texts;
}

// Every text a box of the tool may show.
const std::set<std::string>& KnownMessages() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> t = {
        "Voltage Error!",
        "Step time Error!",
        "ファイルオープンエラーです。",
        "メモリが不足しています。",
        "ファイル読み込みエラーです。",
        "無効なデータが含まれています。\n\n読み込みを中止しました。",
        "処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。",
        DeviceOperations::kTooManyStepsError,
    };
    // The device errors belong to the known texts as well, because a click can show one just as a
    // tick can.
    t.insert(DeviceMessages().begin(), DeviceMessages().end());
    return t;
  }();
  return texts;
}

// Fixed notation with four decimals, independent of the locale: 2.5 gives "2.5000". The largest
// double has 309 digits before the point, so with sign, point and decimals it needs 315 characters
// and fits the buffer.
std::string Fixed4(double v) {
  std::array<char, 400> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::fixed, 4).ptr;
  return std::string(buffer.data(), end);
}

// Each item is quoted, so that an empty text or one with blanks at its ends can be told apart in a
// failure message; an empty list gives "{}".
std::string Join(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + Quoted(items[i]);
  return out + "}";
}

// Fields of one call-log line: "NAME k=v ... -> CODE k=v ...".
struct LogLine {
  std::string name;
  // Set when the word "injected" stands anywhere in the line, which marks a call answered by a
  // planted fault instead of by the library.
  bool injected = false;
  std::map<std::string, std::string> args;
  std::map<std::string, std::string> outs;
  std::int64_t code = 0;
};

// Splits at white space, with the arrow dividing arguments from results: "NAME handle=3 -> 0
// status=1" gives args handle=3, code 0 and outs status=1. The same key can therefore stand on
// both sides without clashing. Values must not contain blanks.
LogLine ParseLogLine(const std::string& line) {
  LogLine parsed;
  std::istringstream words(line);
  std::string word;
  words >> parsed.name;
  bool after = false;
  while (words >> word) {
    if (word == "->") {
      after = true;
      // The word right after the arrow is the result code and is consumed here, so that the loop
      // does not look at it as a key and value.
      words >> word;
      std::from_chars(word.data(), word.data() + word.size(), parsed.code);
      continue;
    }
    if (word == "injected") parsed.injected = true;
    const std::size_t eq = word.find('=');
    // Words without an equals sign carry no field and are passed over.
    if (eq == std::string::npos) continue;
    (after ? parsed.outs : parsed.args)[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return parsed;
}

// Reads the leading digits and ignores what follows them. Text that does not start with a number,
// or a number too large for an int, gives 0.
int ToInt(const std::string& text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Picks the serial numbers out of the setup text: "42001:mode=1;42002:mode=0" gives 42001 and
// 42002. The order is kept because TrackHandles relies on it to work out which unit a plain open
// takes.
std::vector<std::int32_t> SerialsOf(const std::string& units) {
  std::vector<std::int32_t> serials;
  std::size_t begin = 0;
  // The loop ends because begin moves past the end after the last entry. The equality lets an
  // empty text or a closing semicolon run one more round, whose empty entry is skipped.
  while (begin <= units.size()) {
    std::size_t end = units.find(';', begin);
    if (end == std::string::npos) end = units.size();
    const std::string entry = units.substr(begin, end - begin);
    if (!entry.empty()) serials.push_back(ToInt(entry.substr(0, entry.find(':'))));
    begin = end + 1;
  }
  return serials;
}

// The enabling rules, written from their table by control number: which of
// the controls the rules govern is enabled in this state (the tool enables
// them all at once, so `enable` is true here). The six mode radio buttons
// are 1046 to 1051.
std::map<int, bool> ControlsTheRulesEnable(const ToolState& s) {
  const bool c = s.connected;
  const bool p = s.pollingActive;
  const bool l = s.dataLoaded;
  // Statuses 2 and 3 are Waiting and Running, 1 is Ready. The -1 of a disconnected tool also
  // counts as not busy, which does no harm because each rule that uses it asks for a connection
  // too.
  const bool notBusy = s.deviceStatus != 2 && s.deviceStatus != 3;
  const bool ready = s.deviceStatus == 1;
  const int m = s.outputMode;
  // A mode outside 0 to 5, such as the 7 RandomSetup gives some units, is neither direct nor a
  // program mode. While connected, only 1033 and, when the unit is not busy, the mode buttons are
  // then enabled.
  const bool direct = m == 0;
  const bool startModes = m >= 1 && m <= 3;
  const bool stepModes = m == 4 || m == 5;
  const bool program = startModes || stepModes;
  // Keys are plain control numbers, so a renumbering in the tool must be repeated here. The start
  // button 1007 has two ways in: modes 1 to 3 need the memory written and the unit Ready, modes 4
  // and 5 only Ready. In mode 4 with status 1 it is enabled even when memoryWritten is false.
  std::map<int, bool> on = {
      {1002, !c},
      {1011, !c},
      {1029, !c},
      {1033, c},
      {1034, direct && c},
      {1035, direct && c},
      {1005, direct && c},
      {1014, program && c && !p},
      {1036, program && c && l && !p},
      {1025, startModes && c && !p},
      {1032, startModes && c && !p},
      {1027, startModes && c && notBusy},
      {1030, program && c && l && notBusy},
      {1007, (startModes && c && s.memoryWritten && ready) || (stepModes && c && ready)},
      {1006, program && c},
  };
  // The mode buttons do not depend on the current mode, so a unit that reports an unlisted mode
  // can still be switched to a listed one.
  for (int id = 1046; id <= 1051; ++id) on[id] = c && notBusy;
  return on;
}

// The waveform's pixel columns, written from the graph's rules apart from the
// tool's own code: each step falls into column i * n / count (truncated) at
// the row of its voltage, clipped to +-11 V; a column no step falls into
// repeats the one before; each column's span reaches the previous column's
// last row, so that the trace is unbroken.
enum class Clip { kNone, kBelow, kAbove };
// Rows are inclusive and grow downwards, so minY is the upper end. lastY is the row of the
// column's last step, the point where the next column is joined on; filled tells a column with a
// step from one still holding the zero defaults.
struct Column {
  int minY = 0;
  int maxY = 0;
  int lastY = 0;
  Clip clip = Clip::kNone;
  bool filled = false;
};

std::vector<Column> ColumnsOf(const Rect& plot, const std::vector<double>& volts) {
  const int n = plot.right - plot.left + 1;
  const double h = plot.bottom - plot.top;
  // Maps volts to rows, with +11 V on the top row and -11 V on the bottom one. For a plot from row
  // 0 to row 220, scale is -10 and base is 110.5, so 0 V lands on row 110, +11 V on 0 and -11 V on
  // 220. The added half makes the later truncation round to the nearest row.
  const double scale = (h * -0.5) / 11.0;
  const double base = (plot.top + h * 0.5) + 0.5;
  std::vector<Column> columns(static_cast<std::size_t>(n));
  // Columns per step, as a fraction. With 100 columns, 4 steps start at columns 0, 25, 50 and 75,
  // while 250 steps advance by 0.4 and put steps 0, 1 and 2 all into column 0.
  const double perStep = static_cast<double>(n) / static_cast<double>(volts.size());
  for (std::size_t i = 0; i < volts.size(); ++i) {
    Column& c = columns[static_cast<std::size_t>(static_cast<double>(i) * perStep)];
    double v = volts[i];
    // A clipped step marks its whole column, and later steps within range do not clear the mark.
    // If a column has steps beyond both limits, the later one decides the mark.
    if (v < -11.0) {
      v = -11.0;
      c.clip = Clip::kBelow;
    }
    if (v > 11.0) {
      v = 11.0;
      c.clip = Clip::kAbove;
    }
    const int y = static_cast<int>(v * scale + base);
    // The first step sets the span instead of widening it, since the default of 0 would otherwise
    // stretch the column up to row 0.
    c.minY = c.filled ? std::min(c.minY, y) : y;
    c.maxY = c.filled ? std::max(c.maxY, y) : y;
    c.lastY = y;
    c.filled = true;
  }
  // Starts at the second column because step 0 falls into column 0. Going left to right means the
  // column before is already complete when it is copied or joined.
  for (std::size_t i = 1; i < columns.size(); ++i) {
    Column& c = columns[i];
    const Column& before = columns[i - 1];
    if (!c.filled) {
      c.minY = c.maxY = c.lastY = before.lastY;
      c.clip = before.clip;
      c.filled = true;
    }
    // Joins to the previous column's last row, not to its whole span. If the previous column ended
    // on row 40 and this one covers 60 to 70, it becomes 40 to 70.
    c.minY = std::min(c.minY, before.lastY);
    c.maxY = std::max(c.maxY, before.lastY);
  }
  return columns;
}

// One session: the tool on its scripted window, the simulated units, and
// what the campaign itself knows (which file was loaded last, which handles
// are open, which units are plugged in), against which the tool is checked.
class Session {
 public:
  // Members are initialised in the order they are declared, so the harness is built from the unit
  // text before the serial numbers are read out of it.
  explicit Session(const SessionSetup& setup) : setup_(setup), tool_(setup.units), serials_(SerialsOf(setup.units)) {
    tool_.sim.SetCallTimeUs(setup.callTimeUs);
    tool_.window.modalOpenMs = setup.boxOpenMs;
    // Units named in the setup start plugged in; from here on the map follows the Unplug and Plug
    // actions the simulator accepted.
    for (std::int32_t serial : serials_) plugged_[serial] = true;
    // Set to one rather than counted, so that adding up the tallies of many sessions gives their
    // number.
    tally.sessions = 1;
  }
  // The body runs before the members are destroyed, so whatever the harness does on its way down
  // no longer takes simulated call time.
  ~Session() { tool_.sim.SetCallTimeUs(0); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ToolHarness& Tool() { return tool_; }
  const std::vector<std::int32_t>& Serials() const { return serials_; }
  // A serial number that was never attached counts as not plugged in.
  bool Plugged(std::int32_t serial) const { return plugged_.count(serial) != 0 && plugged_.at(serial); }
  bool Closed() const { return closed_; }

  // Applies the action and checks every invariant after it; `applied` says
  // whether the window allowed it.
  std::optional<Failure> Step(const Action& a, std::size_t index, bool& applied) {
    // Counted before the action is tried, so refused actions count as progress too. Relaxed order
    // is enough because nothing but the number itself is shared through it.
    actionsBegun.fetch_add(1, std::memory_order_relaxed);
    // Must be taken before Apply: the window's counters only grow during a session, and the checks
    // look at the difference to tell what this one action caused.
    const Before before = Snapshot();
    // Cleared so that a file select refused or done earlier can never be checked against a later
    // action.
    pendingFile_.reset();
    applied = Apply(a);
    // A refused action changes nothing, so no invariant is checked and it does not enter the
    // counts by kind.
    if (!applied) {
      ++tally.skipped;
      return std::nullopt;
    }
    ++tally.actions;
    ++tally.byKind[a.kind];
    if (before.idleWhileFollowed) ++tally.idleWhileFollowed;
    auto failure = CheckAfter(a, before, tool_.Calls());
    // The caller passes a position counted from 1, so the value is also the length of the list up
    // to and including the failing action. Shrink relies on that to cut the rest off.
    if (failure) failure->afterAction = index;
    return failure;
  }

  // Closes the window if the actions did not, and checks what closing left.
  std::optional<Failure> Finish() {
    // A session that closed its own window has already been through the closing checks in Step.
    if (closed_) return std::nullopt;
    const Before before = Snapshot();
    tool_.Close();
    // Set before the checks, because CheckAfter and TrackHandles choose by this flag whether to
    // judge an open window or a closed one.
    closed_ = true;
    auto failure = CheckAfter(act::Close(), before, tool_.Calls());
    // Zero stands for a failure on closing, which belongs to no action in the list; Shrink then
    // keeps the list at its full length.
    if (failure) failure->afterAction = 0;
    return failure;
  }

  Tally tally;

 private:
  // The window's counters and the tool's connection as they were just before an action. The checks
  // subtract these or compare against them; nothing in here is updated while the action runs.
  struct Before {
    std::size_t messages;
    int ticksDuringCommand;
    int ticksInModal;
    int invalidations;
    bool idleWhileFollowed;
    bool connected;
    std::uint8_t handle;
    int ticks;
    long draws;
    bool unitReady;  // the unit the tool is connected to reads Ready
  };

  // The values and path of the last readable file. They change together in CheckFileSelect, so a
  // refused or cancelled file leaves both as they were.
  struct Loaded {
    std::vector<double> values;
    std::string path;
  };

  // The unit's readiness is asked of the simulator directly, not of the tool, so the polling check
  // does not depend on the tool's own belief. Without a drawing surface the draw count is taken as
  // 0.
  Before Snapshot() {
    const ToolState& s = tool_.State();
    return Before{tool_.window.messages.size(), tool_.window.ticksDuringCommand, tool_.window.ticksInModalLoops,
                  tool_.window.invalidations, s.pollingActive && s.deviceStatus != 2 && s.deviceStatus != 3,
                  s.connected, s.deviceHandle, tool_.window.ticksDelivered,
                  tool_.window.Surf() != nullptr ? tool_.window.Surf()->DrawCalls() : 0,
                  s.connected && tool_.sim.State(SerialOf(s.deviceHandle)).status == 1};
  }

  // Gives 0 for a handle the session does not know, which callers use as a serial number that
  // stands for no tracked unit.
  std::int32_t SerialOf(int handle) const { return openHandles_.count(handle) ? openHandles_.at(handle) : 0; }

  bool Enabled(int id) const { return tool_.window.IsControlEnabled(id); }

  // Carries out the action if an operator or the world could do it now, and otherwise returns
  // false with nothing done. This matters most for shrunk lists: when an earlier action is
  // dropped, a later click may meet a disabled button and must then count as not done rather than
  // be forced through.
  bool Apply(const Action& a) {
    test::ScriptedWindow& w = tool_.window;
    // Nothing can happen to a closed window, so whatever follows a Close in a list is skipped,
    // events at the units included.
    if (closed_) return false;
    switch (a.kind) {
      case ActionKind::kClick:
        // Existence is asked first, since a list can carry a control number the window does not
        // have.
        if (!w.HasControl(a.a) || !Enabled(a.a)) return false;
        tool_.Click(a.a);
        return true;
      case ActionKind::kSelectEntry:
        // The position -1 is allowed and means no selection; the upper bound is the first position
        // past the end of the list.
        if (!Enabled(ids::kSerialList) || a.a < -1 || a.a >= w.ListCount(ids::kSerialList)) return false;
        w.SetListSelection(ids::kSerialList, a.a);
        return true;
      case ActionKind::kTypeVoltage:
        if (!Enabled(ids::kVoltageEntry)) return false;
        tool_.Type(ids::kVoltageEntry, a.text);
        return true;
      case ActionKind::kTypeStepTime:
        if (!Enabled(ids::kStepTimeEntry)) return false;
        tool_.Type(ids::kStepTimeEntry, a.text);
        return true;
      case ActionKind::kFileSelect: {
        if (!Enabled(ids::kFileSelect)) return false;
        // The contents follow from kind, count and seed, the three numbers the printed action
        // carries, so a replay does not need the file itself.
        StepFile file = MakeStepFile(a.file, a.a, a.b);
        std::optional<std::string> path;
        // A file is made and then removed, which gives a path in a usable place where nothing
        // exists. The error code overload keeps a failed removal from throwing.
        if (a.file == FileKind::kMissing) {
          path = tool_.MakeFile("");
          std::error_code ignored;
          std::filesystem::remove(*path, ignored);
        } else if (a.file != FileKind::kCancelled) {
          path = tool_.MakeFile(file.bytes);
        }
        // Holds what CheckFileSelect will expect. The path is copied, not moved, because the
        // dialog is answered with it on the next line; with no path the dialog counts as
        // cancelled.
        pendingFile_ = std::make_pair(std::move(file), path);
        tool_.SelectFile(path);
        return true;
      }
      case ActionKind::kAbout:
        tool_.dlg->OnSysCommand(ids::kAboutCommand);
        return true;
      case ActionKind::kClose:
        if (!w.IsCloseItemEnabled()) return false;
        tool_.Close();
        closed_ = true;
        return true;
      case ActionKind::kElapse:
        // A negative time from a hand-written list is treated as no time at all.
        tool_.Elapse(std::max(a.a, 0));
        return true;
      case ActionKind::kEdge:
        // The simulator decides whether an edge, a fault or a cable action can take place, and its
        // refusal makes the action count as skipped.
        return tool_.sim.SendEdge(a.a, a.b != 0);
      case ActionKind::kFault:
        return tool_.sim.InjectFault(a.text, a.a, a.b, a.c != 0);
      case ActionKind::kUnplug:
        if (!tool_.sim.Unplug(a.a)) return false;
        // Changed only after the simulator agreed, so that the map keeps matching the units that
        // are really there.
        plugged_[a.a] = false;
        // Unplugging frees the unit from whatever handle held it; the
        // tool's handle to it is dead from now on.
        std::erase_if(heldByLibrary_, [&a](const auto& h) { return h.second == a.a; });
        // The handle stays in openHandles_ although its unit is gone: the tool still holds it and
        // must still close it once.
        for (const auto& [handle, serial] : openHandles_) {
          if (serial == a.a) deadHandles_.insert(handle);
        }
        return true;
      case ActionKind::kPlug:
        if (!tool_.sim.Plug(a.a)) return false;
        // Plugging back does not revive an old handle, so deadHandles_ is left alone here.
        plugged_[a.a] = true;
        return true;
    }
    return false;
  }

  // The name is the identity of a failure: Shrink and the campaign's report list compare it as
  // text, so each invariant needs one fixed spelling. The position is left at 0 and filled in by
  // Step.
  std::optional<Failure> Broke(const char* invariant, const std::string& detail) const {
    return Failure{invariant, detail, 0};
  }

  // A file select counts as a click because it is a button press too: it may show one box, must
  // take the focus and must restore the wait cursor.
  bool IsClick(const Action& a) const { return a.kind == ActionKind::kClick || a.kind == ActionKind::kFileSelect; }

  // Returns the first broken invariant and leaves the remaining checks undone. The order matters:
  // boxes are sorted by cause first, then the call log updates handles, loaded file and unit
  // status, and only then is the tool's state compared with these records. Moving a state check up
  // would compare it with the records of the action before.
  std::optional<Failure> CheckAfter(const Action& a, const Before& before, const std::vector<std::string>& calls) {
    const ToolState& s = tool_.State();
    test::ScriptedWindow& w = tool_.window;
    const int deferred = w.ticksDuringCommand - before.ticksDuringCommand;
    const std::size_t boxes = w.messages.size() - before.messages;
    tally.messages += boxes;
    tally.deferredTicks += static_cast<std::uint64_t>(deferred);
    tally.ticksInModal += static_cast<std::uint64_t>(w.ticksInModalLoops - before.ticksInModal);

    // --- Message boxes ---
    for (std::size_t i = before.messages; i < w.messages.size(); ++i) {
      const auto& m = w.messages[i];
      if (m.caption != kCaption || m.icon != MessageIcon::kNone) {
        return Broke("MessageLooksRight", "box " + Quoted(m.text) + " captioned " + Quoted(m.caption));
      }
      if (KnownMessages().count(m.text) == 0) return Broke("KnownMessage", "box " + Quoted(m.text));
      if (m.boxesBeneath != 0) {
        return Broke("OneBoxAtATime", "box " + Quoted(m.text) + " opened on top of " + std::to_string(m.boxesBeneath));
      }
      if (m.changesWhileOpen != 0) {
        return Broke("NothingRunsWhileABoxIsOpen", "the tool changed the window " +
                                                       std::to_string(m.changesWhileOpen) + " times while " +
                                                       Quoted(m.text) + " was open");
      }
      // For these two actions no click handler of the tool shows a message, so the timer must
      // already be stopped when a box opens.
      if (m.anyTimerRunning && (a.kind == ActionKind::kElapse || a.kind == ActionKind::kAbout)) {
        // Only ticks show boxes here, and a tick's box comes after its timer
        // was stopped.
        return Broke("TickBoxAfterTimerStopped", "box " + Quoted(m.text) + " opened while a timer ran");
      }
    }
    // Each box is counted against what opened it: the click, or one tick.
    // A tick that fell due during a click is taken at the click's end, in
    // its handler; its box is the last one, a device error, opened once its
    // timer was stopped.
    std::map<int, std::vector<std::string>> byTick;
    std::vector<std::string> byClick;
    std::vector<std::size_t> clickBoxes;
    for (std::size_t i = before.messages; i < w.messages.size(); ++i) {
      const auto& m = w.messages[i];
      // A tick number other than 0 names the tick that opened the box, so two boxes with the same
      // number came from one tick.
      if (m.fromTick != 0) {
        byTick[m.fromTick].push_back(m.text);
      } else if (m.duringCommand) {
        clickBoxes.push_back(i);
      } else {
        return Broke("OneBoxPerCause", "box " + Quoted(m.text) + " opened by neither a click nor a tick");
      }
    }
    // Takes the last box away from the click and books it on a tick of its own under the key -1.
    // Example: Set step time is clicked with the entry "0", and a tick due while that error is
    // open fails with a device error. Of the two boxes the first stays with the click and the
    // second goes to the tick, so each cause has one.
    if (!clickBoxes.empty() && deferred > 0) {
      const auto& last = w.messages[clickBoxes.back()];
      // Both signs are needed. A device error shown while the timer still runs came from the
      // click's own call, and it must stay counted against the click.
      if (!last.anyTimerRunning && DeviceMessages().count(last.text) != 0) {
        byTick[-1].push_back(last.text);
        clickBoxes.pop_back();
      }
    }
    for (std::size_t i : clickBoxes) byClick.push_back(w.messages[i].text);
    // A click may show one box at most, and other actions none that is not a tick's.
    if (byClick.size() > (IsClick(a) ? 1u : 0u)) {
      return Broke("OneBoxPerCause", std::to_string(byClick.size()) + " boxes for one click: " + Join(byClick));
    }
    for (const auto& [tick, texts] : byTick) {
      if (texts.size() > 1) {
        return Broke("OneBoxPerCause", std::to_string(texts.size()) + " boxes for one tick: " + Join(texts));
      }
    }
    if (IsClick(a)) {
      const int id = a.kind == ActionKind::kClick ? a.a : ids::kFileSelect;
      if (w.FocusedControl() != id) {
        return Broke("FocusOnTheClickedControl",
                     "focus on " + IdName(w.FocusedControl()) + " after a click on " + IdName(id));
      }
      if (w.waitCursorDepth != 0) return Broke("WaitCursorBalanced", "wait cursor depth " + std::to_string(w.waitCursorDepth));
    }

    // --- What the unit was told, and its handles ---
    std::vector<LogLine> lines;
    lines.reserve(calls.size());
    for (const std::string& line : calls) lines.push_back(ParseLogLine(line));
    // Runs on the parsed log of this action alone and needs none of the records updated below.
    if (auto f = CheckEntries(a, before, lines, boxes)) return f;
    std::vector<std::int32_t> written;
    if (auto f = TrackHandles(lines, written)) return f;
    if (a.kind == ActionKind::kFileSelect) {
      // Replaces loaded_ when the file was readable, so it has to come before the checks on step
      // memory, readouts and waveform, which compare with it.
      if (auto f = CheckFileSelect(byClick)) return f;
    }
    ReadTheUnit(lines, before);
    for (const LogLine& line : lines) {
      if (line.name == "QMX42R_Start" && line.code == 0) ++tally.runsStarted;
    }
    // The simulator's memory is read after the whole action, using the units noted while the log
    // was walked, since the handle used for the write may be closed by now.
    for (std::int32_t serial : written) {
      if (auto f = CheckWrite(serial)) return f;
    }
    if (!before.connected && s.connected) ++tally.connects;
    // A connection lost without a click on Disconnect and without closing the window can only be
    // the tool letting go by itself after a call was refused.
    if (before.connected && !s.connected && !(a.kind == ActionKind::kClick && a.a == ids::kDisconnect) &&
        a.kind != ActionKind::kClose) {
      ++tally.disconnectsByFault;
    }

    // After closing there is no window state left to hold to the rules, so only the release of
    // timer and units is checked.
    if (closed_) return CheckClosed(calls);
    if (w.Surf() != nullptr && w.Surf()->DrawCalls() != before.draws && w.UnshownDrawing()) return Broke("DrawingIsShown", "the tool drew without invalidating or redrawing the window");
    if (auto f = CheckState()) return f;
    if (auto f = CheckAgainstTheUnit(a, before)) return f;
    // Comparing the plot pixel by pixel is costly, so it is done only when the window was
    // invalidated or a file was chosen.
    if (w.invalidations != before.invalidations || a.kind == ActionKind::kFileSelect) {
      if (auto f = CheckWaveform()) return f;
    }
    return std::nullopt;
  }

  // What the unit answered the tool's last status and step-counter reads,
  // from the call log.
  void ReadTheUnit(const std::vector<LogLine>& lines, const Before& before) {
    const ToolState& s = tool_.State();
    // The counter is valid for one action only, while the status is kept from action to action as
    // long as the connection is the same.
    counterRead_.reset();
    // A new connection or another handle makes the old status worthless: the tool must read it
    // again, or CheckAgainstTheUnit reports a missing status.
    if (!s.connected || !before.connected || before.handle != s.deviceHandle) unitStatus_.reset();
    if (!s.connected) return;
    const std::string handle = std::to_string(s.deviceHandle);
    for (const LogLine& line : lines) {
      // Failed and injected calls say nothing about the unit, and calls on other handles are not
      // about the current connection. Of several good reads the last one stands.
      if (line.code != 0 || line.injected || line.args.count("handle") == 0 || line.args.at("handle") != handle) continue;
      if (line.name == "QMX42R_GetStatus" && line.outs.count("status") != 0) unitStatus_ = ToInt(line.outs.at("status"));
      if (line.name == "QMX42R_ReadStepCounter" && line.outs.count("counter") != 0) {
        counterRead_ = ToInt(line.outs.at("counter"));
      }
    }
  }

  // The status badge, the progress bar and the running step's readout show
  // what the unit last answered, not what the tool believes; and a run that
  // the unit has ended is no longer followed once a tick has seen it.
  std::optional<Failure> CheckAgainstTheUnit(const Action& a, const Before& before) {
    const ToolState& s = tool_.State();
    if (!s.connected) return std::nullopt;
    const test::ScriptedWindow& w = tool_.window;
    // Being connected without one successful status read on the current handle is itself a
    // failure.
    if (!unitStatus_) return Broke("StatusIsTheUnits", "connected without a status read from the unit");
    if (s.deviceStatus != *unitStatus_) {
      return Broke("StatusIsTheUnits", "the tool holds status " + std::to_string(s.deviceStatus) + ", the unit last read " +
                                           std::to_string(*unitStatus_));
    }
    const char* const statusNames[] = {"No data", "Ready", "Waiting", "Running"};
    std::vector<std::string> expectedBadge;
    // In direct output mode the badge must be empty; in the other modes the status picks the text
    // by its number, so status 2 expects "Waiting".
    if (s.outputMode != 0 && *unitStatus_ >= 0 && *unitStatus_ <= 3) expectedBadge.push_back(statusNames[*unitStatus_]);
    const std::vector<std::string> badge = tool_.Canvas().ShownIn(tool_.Geometry().badgeRect);
    if (badge != expectedBadge) {
      return Broke("BadgeShowsTheUnit", "badge " + Join(badge) + " for status " + std::to_string(*unitStatus_) +
                                            " read from the unit in mode " + std::to_string(s.outputMode));
    }
    // Progress and running step are compared only when this action read the counter, since between
    // two reads the unit may have moved on without the tool knowing.
    if (counterRead_) {
      const std::int64_t c = *counterRead_;
      // Whole percent, rounded down: counter 3 of 8 steps gives 300 / 8 = 37. The 64-bit product
      // cannot overflow for a counter that came from an int, and a step count of 0 gives 0 instead
      // of a division by zero.
      const std::int64_t percent = s.stepCount > 0 ? std::clamp<std::int64_t>(c * 100 / s.stepCount, 0, 100) : 0;
      if (w.ProgressPos(ids::kProgress) != percent) {
        return Broke("ProgressFollowsTheUnit", "bar at " + std::to_string(w.ProgressPos(ids::kProgress)) +
                                                   " after the unit read counter " + std::to_string(c) + " of " +
                                                   std::to_string(s.stepCount));
      }
      // The readouts show only voltages from -11 V to +11 V.
      const std::vector<std::string> run = tool_.Canvas().ShownIn(tool_.Geometry().runReadoutRect);
      // The counter starts at 1 for the first step, so counter 1 shows value 0 of the file.
      // Counters outside the loaded file have no expected voltage and are left alone.
      if (s.pollingActive && s.outputMode != 0 && loaded_ && c >= 1 &&
          c <= static_cast<std::int64_t>(loaded_->values.size())) {
        const double v = loaded_->values[static_cast<std::size_t>(c - 1)];
        const std::vector<std::string> expected =
            v >= -11.0 && v <= 11.0 ? std::vector<std::string>{Fixed4(v)} : std::vector<std::string>{};
        if (run != expected) {
          return Broke("RunReadoutFollowsTheUnit", "running-step readout " + Join(run) + " at counter " +
                                                       std::to_string(c) + " of the loaded file, expected " +
                                                       Join(expected));
        }
      }
    }
    // Only a Start makes a unit that reads Ready busy again, and time alone
    // never clicks it.
    const std::int32_t serial = SerialOf(s.deviceHandle);
    // All conditions are needed: the unit was Ready on the same handle before, at least one tick
    // was delivered, and the unit is Ready still. Without a delivered tick the tool had no chance
    // to notice the end of the run.
    if (a.kind == ActionKind::kElapse && before.unitReady && before.handle == s.deviceHandle &&
        w.ticksDelivered != before.ticks && tool_.sim.State(serial).status == 1 && s.pollingActive) {
      return Broke("PollingEndsWhenTheUnitIsReady", "unit " + std::to_string(serial) + " reads Ready, yet " +
                                                        std::to_string(w.ticksDelivered - before.ticks) +
                                                        " ticks later the run is still followed");
    }
    if (s.outputMode == 0) {
      const std::vector<std::string> direct = tool_.Canvas().ShownIn(tool_.Geometry().directReadoutRect);
      // Four decimals, so within half of the last one (and -0 is 0).
      double shown = 0.0;
      const bool number = direct.size() == 1 &&
                          std::from_chars(direct[0].data(), direct[0].data() + direct[0].size(), shown).ec == std::errc{};
      // An empty readout is accepted. A shown number is compared by value: an output of 1.23456 V
      // shown as 1.2346 is 0.00004 off and passes.
      if (!direct.empty() && !(number && std::abs(shown - tool_.sim.OutputVoltage(serial)) <= 0.00005)) {
        return Broke("DirectReadoutIsTheUnitsOutput", "direct readout " + Join(direct) + ", unit outputs " +
                                                          Fixed4(tool_.sim.OutputVoltage(serial)) + " V");
      }
    }
    return std::nullopt;
  }

  // A typed entry is judged by its text alone: refused with its message and
  // no device call, or handed to the unit as the value it spells.
  std::optional<Failure> CheckEntries(const Action& a, const Before& before, const std::vector<LogLine>& lines,
                                      std::size_t boxes) {
    // Only the two buttons that send a typed entry are judged here; typing alone sends nothing
    // that could be checked.
    if (a.kind != ActionKind::kClick || (a.a != ids::kOutput && a.a != ids::kSetStepTime)) return std::nullopt;
    const test::ScriptedWindow& w = tool_.window;
    const bool voltage = a.a == ids::kOutput;
    const std::string text = w.ControlText(voltage ? ids::kVoltageEntry : ids::kStepTimeEntry);
    const char* const refusal = voltage ? "Voltage Error!" : "Step time Error!";
    const char* const call = voltage ? "QMX42R_DirectOutput" : "QMX42R_SetStepTime";
    const bool accepted = voltage ? VoltageOf(text).has_value() : StepTimeOf(text).has_value();
    if (!accepted) {
      // A tick that fell due during the box is taken afterwards and makes
      // calls of its own (and may disconnect): only the entry's call is
      // ruled out then.
      const bool tickAfter = w.ticksDuringCommand != before.ticksDuringCommand;
      const bool called = std::any_of(lines.begin(), lines.end(), [call](const LogLine& l) { return l.name == call; });
      // The refusal must be the first box of the action, because a late tick may add its own after
      // it. With no such tick the log must be empty and the connection unchanged.
      if (boxes == 0 || w.messages[before.messages].text != refusal || called || (!tickAfter && !lines.empty()) ||
          (!tickAfter && tool_.State().connected != before.connected)) {
        return Broke("EntriesJudgedByTheirText",
                     Quoted(text) + " must be refused with " + Quoted(refusal) + " and no device call");
      }
      return std::nullopt;
    }
    // The entry's call must come first in the log. Calls after it can belong to the click's
    // follow-up work or to a tick taken at its end.
    if (lines.empty() || lines[0].name != call) {
      return Broke("EntriesJudgedByTheirText", Quoted(text) + " was not sent with " + call);
    }
    if (voltage) {
      const std::string& sent = lines[0].args.count("volts") ? lines[0].args.at("volts") : std::string();
      double value = 0.0;
      const auto r = std::from_chars(sent.data(), sent.data() + sent.size(), value);
      // Compared without tolerance, so the logged number has to read back as exactly the same
      // double that the text stands for.
      if (r.ec != std::errc{} || value != *VoltageOf(text)) {
        return Broke("EntriesJudgedByTheirText", Quoted(text) + " was sent as volts=" + sent);
      }
    } else if (lines[0].args.count("ms") == 0 || ToInt(lines[0].args.at("ms")) != static_cast<int>(*StepTimeOf(text))) {
      return Broke("EntriesJudgedByTheirText", Quoted(text) + " was sent as another step time");
    }
    return std::nullopt;
  }

  // Every handle opened is closed exactly once; while connected the tool
  // holds exactly the one it uses, while disconnected none.
  // `written` gets the units that took a step memory, in order.
  std::optional<Failure> TrackHandles(const std::vector<LogLine>& lines, std::vector<std::int32_t>& written) {
    // Follows the log line by line, because one action can open, write and close in turn, and a
    // handle number means a unit only at that point in the sequence.
    for (const LogLine& line : lines) {
      // The unit is looked up now, while the handle is known; an unknown handle is noted as unit
      // 0.
      if (line.name == "QMX42R_WriteStepMemory" && line.code == 0) {
        const int handle = ToInt(line.args.at("handle"));
        written.push_back(openHandles_.count(handle) != 0 ? openHandles_.at(handle) : 0);
      }
      if ((line.name == "QMX42R_Open" || line.name == "QMX42R_OpenBySerialNumber") && line.code == 0) {
        const int handle = ToInt(line.outs.count("handle") ? line.outs.at("handle") : "0");
        std::int32_t serial = 0;
        // This call names its unit. A plain open does not, so the unit has to be worked out: with
        // 42001 and 42002 attached and 42001 still held after a refused close, the next plain open
        // gets 42002.
        if (line.name == "QMX42R_OpenBySerialNumber") {
          serial = ToInt(line.args.at("serial"));
        } else {
          // The library opens the first unit plugged in that is not open.
          for (std::int32_t candidate : serials_) {
            if (!Plugged(candidate)) continue;
            const auto holds = [candidate](const auto& h) { return h.second == candidate; };
            const bool open = std::any_of(openHandles_.begin(), openHandles_.end(), holds) ||
                              std::any_of(heldByLibrary_.begin(), heldByLibrary_.end(), holds);
            if (!open) {
              serial = candidate;
              break;
            }
          }
        }
        // A number may be given out again once it was closed, but not while the tool still holds
        // it.
        if (openHandles_.count(handle) != 0) {
          return Broke("HandleClosedOnce", "handle " + std::to_string(handle) + " handed out while still open");
        }
        openHandles_[handle] = serial;
      } else if (line.name == "QMX42R_Close") {
        const int handle = ToInt(line.args.at("handle"));
        const auto it = openHandles_.find(handle);
        if (it == openHandles_.end()) {
          return Broke("HandleClosedOnce", "handle " + std::to_string(handle) + " closed but not open");
        }
        // A close replaced by an injected fault never reached the library,
        // which still holds the unit open; the tool has let go of it all the
        // same, as it must.
        if (line.injected && deadHandles_.count(handle) == 0) heldByLibrary_[handle] = it->second;
        deadHandles_.erase(handle);
        openHandles_.erase(it);
      }
    }
    const ToolState& s = tool_.State();
    // For a closed window CheckClosed makes the comparison instead, where any handle left over is
    // a failure whatever the tool's state says.
    if (!closed_) {
      if (s.connected && (openHandles_.size() != 1 || openHandles_.count(s.deviceHandle) == 0)) {
        return Broke("ConnectionHoldsOneHandle", std::to_string(openHandles_.size()) +
                                                     " handles open while connected with handle " +
                                                     std::to_string(s.deviceHandle));
      }
      if (!s.connected && !openHandles_.empty()) {
        return Broke("ConnectionHoldsOneHandle",
                     std::to_string(openHandles_.size()) + " handles left open while disconnected");
      }
    }
    return std::nullopt;
  }

  // A file select does what the chosen file calls for, and nothing is
  // half-loaded: the sequence is the last readable file's, or unchanged.
  std::optional<Failure> CheckFileSelect(const std::vector<std::string>& shown) {
    // No file was prepared for this action, so there is nothing to expect.
    if (!pendingFile_) return std::nullopt;
    const auto& [file, path] = *pendingFile_;
    std::vector<std::string> expected;
    // The expected boxes are compared as a whole and in order, so a missing box fails just like an
    // extra one. A cancelled dialog has no path and therefore expects none.
    if (path && !file.readable) expected.push_back(file.refusal);
    if (path && file.overLimitWarning) {
      expected.push_back("処理可能な最大データ数を超えています。\n\nすべてのデータを読み込むことができませんでした。");
    }
    if (shown != expected) {
      return Broke("FileSelectAsExpected", "boxes " + Join(shown) + ", expected " + Join(expected));
    }
    // An over-limit file counts as loaded as well, with the values its StepFile lists and not
    // those of the whole file.
    if (path && file.readable) {
      loaded_ = Loaded{file.loaded, *path};
      ++tally.filesLoaded;
    }
    return std::nullopt;
  }

  std::optional<Failure> CheckWrite(std::int32_t serial) {
    // With no file loaded the unit must hold no steps after a write. Otherwise the values must be
    // equal as doubles, without tolerance.
    const std::vector<double> expected = loaded_ ? loaded_->values : std::vector<double>{};
    const std::vector<double> memory = tool_.sim.StepMemory(serial);
    if (memory != expected) {
      return Broke("WriteSendsTheLoadedFile", "unit " + std::to_string(serial) + " holds " +
                                                  std::to_string(memory.size()) + " steps, the loaded file " +
                                                  std::to_string(expected.size()));
    }
    return std::nullopt;
  }

  std::optional<Failure> CheckClosed(const std::vector<std::string>& calls) {
    if (tool_.window.IsTimerRunning(ids::kMonitorTimer)) return Broke("ClosingReleasesTheUnit", "timer still runs");
    if (!openHandles_.empty()) {
      return Broke("ClosingReleasesTheUnit", std::to_string(openHandles_.size()) + " handles open after closing");
    }
    // The probe opens the units itself: faults armed for the tool must not
    // fall on it.
    tool_.sim.ClearFaults();
    for (std::int32_t serial : serials_) {
      const bool held = std::any_of(heldByLibrary_.begin(), heldByLibrary_.end(),
                                    [serial](const auto& h) { return h.second == serial; });
      // A result of 3 is taken as the unit being held open. Units whose close was replaced by a
      // planted fault are passed over, since the tool did all it could for them; any other result,
      // as for an unplugged unit, is accepted.
      if (!held && tool_.sim.TryOpen(serial) == 3) {
        return Broke("ClosingReleasesTheUnit", "unit " + std::to_string(serial) + " still held open");
      }
    }
    // Takes the probe's own calls out of the log. The loop below still sees only the tool's calls,
    // which were collected before the probe.
    tool_.Calls();
    for (const std::string& line : calls) {
      // The blank is part of the comparison, so only this exact call name matches. Any other call
      // during closing is a failure, even one that succeeded.
      if (line.rfind("QMX42R_Close ", 0) != 0) {
        return Broke("ClosingReleasesTheUnit", "closing called " + line);
      }
    }
    return std::nullopt;
  }

  // Holds the state between two actions to its rules: the tool's values against the simulator, and
  // the window against the tool's values. It changes nothing itself, so it can be run after any
  // action on an open window.
  std::optional<Failure> CheckState() {
    const ToolState& s = tool_.State();
    const test::ScriptedWindow& w = tool_.window;
    const GraphGeometry& g = tool_.Geometry();
    const std::vector<std::string> direct = tool_.Canvas().ShownIn(g.directReadoutRect);
    const std::vector<std::string> run = tool_.Canvas().ShownIn(g.runReadoutRect);
    const std::vector<std::string> badge = tool_.Canvas().ShownIn(g.badgeRect);

    if (!s.connected) {
      // These are the resting values of a tool without a unit; a field that is to be cleared on
      // disconnecting needs its resting value added here.
      if (s.deviceStatus != -1 || s.outputMode != -1 || s.stepTimeMs != 0 || s.currentVoltage != -100.0 ||
          s.pollingActive || s.progressPercent != 0 || w.ProgressPos(ids::kProgress) != 0) {
        return Broke("DisconnectedShowsNothing", "state kept values of the unit after the disconnection");
      }
      if (!direct.empty() || !run.empty() || !badge.empty()) {
        return Broke("DisconnectedShowsNothing", "disconnected, yet the window shows direct " + Join(direct) +
                                                     ", running step " + Join(run) + ", badge " + Join(badge));
      }
    }
    // The flag and the timer must change together: a timer without the flag would tick for
    // nothing, and the flag without a timer would follow a run that is never read.
    if (s.pollingActive != w.IsTimerRunning(ids::kMonitorTimer) || (s.pollingActive && !s.connected) ||
        (s.pollingActive && w.PeriodOf(ids::kMonitorTimer) != ids::kMonitorPeriodMs)) {
      return Broke("TimerFollowsPolling", std::string("polling ") + (s.pollingActive ? "on" : "off") + ", timer " +
                                              (w.IsTimerRunning(ids::kMonitorTimer) ? "running" : "stopped"));
    }
    if (s.connected) {
      const std::int32_t serial = openHandles_.count(s.deviceHandle) ? openHandles_.at(s.deviceHandle) : 0;
      const test::SimControl::UnitState unit = tool_.sim.State(serial);
      // Taken from the simulator's own state and not from a library call, so the comparison adds
      // no line to the log and uses up no planted fault.
      if (unit.mode != s.outputMode || unit.stepTimeMs != s.stepTimeMs) {
        return Broke("ConnectedMatchesTheUnit", "tool mode " + std::to_string(s.outputMode) + " step time " +
                                                    std::to_string(s.stepTimeMs) + ", unit " + std::to_string(serial) +
                                                    " mode " + std::to_string(unit.mode) + " step time " +
                                                    std::to_string(unit.stepTimeMs));
      }
      // While the tool holds no voltage it makes no claim about the output. Otherwise the two
      // doubles must be equal, since the value held is the value sent.
      if (s.outputMode == 0 && s.currentVoltage != ToolState::kNoVoltage &&
          tool_.sim.OutputVoltage(serial) != s.currentVoltage) {
        return Broke("DirectOutputIsWhatTheToolSaid", "tool says " + Fixed4(s.currentVoltage) + " V, unit outputs " +
                                                          Fixed4(tool_.sim.OutputVoltage(serial)) + " V");
      }
    }

    if (!w.IsCloseItemEnabled()) return Broke("ControlsFollowTheRules", "close item greyed between commands");
    for (const auto& [id, on] : ControlsTheRulesEnable(s)) {
      if (w.IsControlEnabled(id) != on) {
        return Broke("ControlsFollowTheRules",
                     IdName(id) + (on ? " disabled" : " enabled") + " against the rules for the state");
      }
    }
    // The spin control is not in the rule table, because it stays enabled in each state.
    if (!w.IsControlEnabled(ids::kStepTimeSpin)) return Broke("ControlsFollowTheRules", "spin control disabled");

    if (w.ProgressPos(ids::kProgress) != s.progressPercent || s.progressPercent < 0 || s.progressPercent > 100) {
      return Broke("ProgressBarFollowsTheState", "bar at " + std::to_string(w.ProgressPos(ids::kProgress)) +
                                                     ", state " + std::to_string(s.progressPercent));
    }

    // Goes over all mode buttons, so exactly the current one may be marked. With no connection, or
    // a mode without a button, none may be.
    for (int mode = 0; mode < ids::kModeButtonCount; ++mode) {
      const int id = ids::ModeButton(mode);
      const bool on = s.outputMode == mode;
      const std::string caption = w.ControlText(id);
      // The length is tested first because the subtraction would wrap around on a caption shorter
      // than two characters.
      const bool marked = caption.size() >= 2 && caption.compare(caption.size() - 2, 2, " *") == 0;
      if (w.IsChecked(id) != on || marked != on) {
        return Broke("ModeAndStepTimeShown", IdName(id) + " shown wrongly for mode " + std::to_string(s.outputMode));
      }
    }
    const std::string stepTime = s.stepTimeMs >= 1 ? std::to_string(s.stepTimeMs) + " mS" : "";
    if (w.ControlText(ids::kStepTimeDisplay) != stepTime) {
      return Broke("ModeAndStepTimeShown", "step time display " + Quoted(w.ControlText(ids::kStepTimeDisplay)) +
                                               " for " + std::to_string(s.stepTimeMs) + " ms");
    }

    // A readout shows the voltage the tool holds, or nothing; never another.
    const bool shownVoltage = s.currentVoltage >= -11.0 && s.currentVoltage <= 11.0;
    // The readouts are compared as text, so the window must show the held voltage rounded to the
    // same four decimals.
    const std::vector<std::string> voltage = {Fixed4(s.currentVoltage)};
    // The direct readout belongs to mode 0 and the running-step readout to the other modes, so at
    // most one of the two can be filled.
    if (!direct.empty() && !(s.outputMode == 0 && shownVoltage && direct == voltage)) {
      return Broke("ReadoutShowsNoOtherVoltage", "direct readout " + Join(direct) + " while the tool holds " +
                                                     Fixed4(s.currentVoltage) + " in mode " +
                                                     std::to_string(s.outputMode));
    }
    if (!run.empty() && !(s.outputMode != 0 && shownVoltage && run == voltage)) {
      return Broke("ReadoutShowsNoOtherVoltage", "running-step readout " + Join(run) + " while the tool holds " +
                                                     Fixed4(s.currentVoltage) + " in mode " +
                                                     std::to_string(s.outputMode));
    }
    if (s.pollingActive && !s.dataLoaded && !run.empty()) {
      return Broke("NoRunVoltageWithoutAFile", "running-step readout " + Join(run) + " with no file loaded");
    }

    if (s.dataLoaded != loaded_.has_value()) {
      return Broke("SequenceIsTheLastGoodFile", std::string("dataLoaded is ") + (s.dataLoaded ? "set" : "clear"));
    }
    if (loaded_) {
      const auto n = static_cast<std::int32_t>(loaded_->values.size());
      // The count is compared first. Only when it agrees are the values compared, so the
      // comparison covers exactly the steps the tool says it holds.
      if (s.loadedStepCount != n || !std::equal(loaded_->values.begin(), loaded_->values.end(), s.stepData.begin()) ||
          w.ControlText(ids::kFilePath) != loaded_->path) {
        return Broke("SequenceIsTheLastGoodFile", "the tool holds " + std::to_string(s.loadedStepCount) +
                                                      " steps of " + Quoted(w.ControlText(ids::kFilePath)) +
                                                      ", the last readable file has " + std::to_string(n));
      }
    } else if (!w.ControlText(ids::kFilePath).empty()) {
      return Broke("SequenceIsTheLastGoodFile", "a path is shown before any file was loaded");
    }
    // The path edit starts editable; from the first load on it is locked
    // exactly while the loaded file is taken to be in the unit.
    if (s.dataLoaded && w.IsReadOnly(ids::kFilePath) != s.memoryWritten) {
      return Broke("PathLockedWhileWritten", std::string("path edit ") +
                                                 (w.IsReadOnly(ids::kFilePath) ? "read-only" : "editable") +
                                                 " with memoryWritten " + (s.memoryWritten ? "set" : "clear"));
    }
    return std::nullopt;
  }

  // The plot shows the last loaded file's waveform, column by column, and
  // no waveform before any file was loaded.
  std::optional<Failure> CheckWaveform() {
    // Works out the expected columns afresh from the loaded values and compares each pixel of the
    // plot, both edges included. Without a file there are no columns, so no pixel may have the
    // waveform's colour.
    const Rect plot = tool_.Geometry().plotRect;
    const std::vector<Column> columns = loaded_ ? ColumnsOf(plot, loaded_->values) : std::vector<Column>{};
    const test::RecordingSurface& canvas = tool_.Canvas();
    for (int x = plot.left; x <= plot.right; ++x) {
      const auto c = static_cast<std::size_t>(x - plot.left);
      const bool drawn = c < columns.size();
      for (int y = plot.top; y <= plot.bottom; ++y) {
        bool expectBlue = drawn && y >= columns[c].minY && y <= columns[c].maxY;
        bool expectClip = false;
        // The marker sits on the outermost row and takes the place of the trace there. A step of
        // 12 V is drawn as 11 V on the top row, and that pixel must be the marker's colour, not
        // the waveform's.
        if (drawn && columns[c].clip == Clip::kBelow && y == plot.bottom) expectClip = true;
        if (drawn && columns[c].clip == Clip::kAbove && y == plot.top) expectClip = true;
        if (expectClip) expectBlue = false;
        const Color pixel = canvas.GetPixel(x, y);
        // Away from the trace any colour but the waveform's passes, which leaves grid and
        // background free.
        if ((pixel == graph_colors::kWaveform) != expectBlue || (expectClip && pixel != graph_colors::kClipMarker)) {
          return Broke("WaveformShowsTheSequence",
                       "plot pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") does not show the " +
                           (loaded_ ? std::to_string(loaded_->values.size()) + " loaded steps" : "empty graph"));
        }
      }
    }
    return std::nullopt;
  }

  SessionSetup setup_;
  ToolHarness tool_;
  // In the order of the setup text, which is the order the library is taken to search in.
  std::vector<std::int32_t> serials_;
  std::map<std::int32_t, bool> plugged_;
  std::map<int, std::int32_t> openHandles_;    // handles the tool holds -> serial
  std::map<int, std::int32_t> heldByLibrary_;  // handles whose close was refused by a fault
  std::set<int> deadHandles_;                  // the tool's handles to units unplugged since
  // Empty until the first readable file, and never emptied again within a session.
  std::optional<Loaded> loaded_;
  std::optional<int> unitStatus_;   // the last status the unit answered the tool's handle
  std::optional<int> counterRead_;  // the unit's step counter, when the tool read it in this action
  // The file offered in the current action and its path; no path means that the dialog was
  // cancelled.
  std::optional<std::pair<StepFile, std::optional<std::string>>> pendingFile_;
  bool closed_ = false;
};

// --- Choosing actions ---

template <typename T, std::size_t N>
const T& Pick(std::mt19937_64& rng, const T (&items)[N]) {
  // Each position is equally likely, so a value listed several times in a table is drawn more
  // often: 100 stands three times among the ten times of WorldAction. What a seed draws also
  // depends on the standard library, which is free in how it builds its distributions.
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

bool Chance(std::mt19937_64& rng, double p) { return std::bernoulli_distribution(p)(rng); }

// Both ends are included.
int Between(std::mt19937_64& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

std::string VoltageText(std::mt19937_64& rng) {
  static const char* const kTexts[] = {
      "2.5", "-2.5", "0", "-0", "10", "-10", ".5", "-.5", "5.", "1e1", "1E-1", "2.5D0", "-1d1", "0.0001", "9.9999",
      "10.0001", "-10.5", "1e3", "11", "", "+1", "1,5", "1.2.3", "abc", "1e", "--1", " 1", "1 ", "\xEF\xBC\x91",
      "1e400", ".", "-", "e1", "0x10", "nan", "inf", "1e-1", "-0.25", "1e-", "1.5e1.5"};
  // Half of the texts come from the table of spellings at the edges of the grammar and range, both
  // good and bad; the other half are plain numbers in range.
  if (Chance(rng, 0.5)) return Pick(rng, kTexts);
  // A plain number between -10 and 10 with up to four decimals.
  const int tenThousandths = Between(rng, -100000, 100000);
  // The sign is written apart from the digits, since a value such as -0.25 has a whole part of 0
  // that would lose it. So -2503 with two decimals becomes "-0.25", and with none "-0".
  std::string text = tenThousandths < 0 ? "-" : "";
  const int magnitude = std::abs(tenThousandths);
  text += std::to_string(magnitude / 10000);
  const int decimals = Between(rng, 0, 4);
  if (decimals > 0) {
    // Adding 10000 and dropping the first digit keeps leading zeros: 503 becomes 10503 and then
    // "0503". Shorter fractions are cut off, not rounded.
    std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
    text += "." + fraction.substr(0, static_cast<std::size_t>(decimals));
  }
  return text;
}

std::string StepTimeText(std::mt19937_64& rng) {
  static const char* const kNumbers[] = {"1", "2", "5", "10", "50", "100", "300", "1000", "65536"};
  static const char* const kTexts[] = {"0",     "65537", "",   "1.5",          "-1",   "4294967295", "4294967294",
                                       "00010", " 5",    "5 ", "\xEF\xBC\x95", "1e3", "99999999999"};
  // Half of the entries are numbers in range, so that runs get usable step times; the rest probe
  // blanks, signs, leading zeros, overlong numbers and the values next to the limits.
  if (Chance(rng, 0.5)) return Pick(rng, kNumbers);
  return Pick(rng, kTexts);
}

Action FileAction(std::mt19937_64& rng) {
  const int seed = Between(rng, 0, 1 << 30);
  const int r = Between(rng, 0, 99);
  // Out of 100 draws about 50 give a valid file, 5 an over-limit one, 10 an empty one, 15 an
  // invalid one, 8 a missing path and 12 a cancelled dialog.
  if (r < 50) {
    static const int kCounts[] = {1, 2, 3, 5, 8, 20, 100, 1000};
    return act::File(FileKind::kValues, Pick(rng, kCounts), seed);
  }
  if (r < 55) return act::File(FileKind::kOverLimit, Between(rng, 1, 4), seed);
  if (r < 65) return act::File(FileKind::kEmpty, 0, seed);
  if (r < 80) return act::File(FileKind::kInvalid, Between(rng, 1, 6), seed);
  if (r < 88) return act::File(FileKind::kMissing, 0, seed);
  return act::File(FileKind::kCancelled, 0, seed);
}

// What the operator can do now: only enabled controls are clicked, typed
// into or picked from.
Action OperatorAction(Session& session, std::mt19937_64& rng) {
  ToolHarness& tool = session.Tool();
  const test::ScriptedWindow& w = tool.window;
  // While a run is followed, what can be done between ticks is what the
  // campaign most wants to see: a command whose box is open when a tick
  // falls due, the About box over a run.
  const bool polling = tool.State().pollingActive;
  const bool idle = polling && tool.State().deviceStatus != 2 && tool.State().deviceStatus != 3;
  // Pairs of weight and action. Arguments are drawn while the list is built, even for options not
  // chosen, so adding, removing or reordering an option changes which sessions a given seed plays.
  // The fixed seeds of the tests and the session numbers noted there depend on this.
  std::vector<std::pair<double, Action>> options;
  for (int id : kButtons) {
    // While a run is followed with the unit not busy, setting the step time gets ten times its
    // weight. Its error box is what keeps a command open long enough for a tick to fall due.
    if (w.IsControlEnabled(id)) options.emplace_back(idle && id == ids::kSetStepTime ? 10.0 : 1.0, act::Click(id));
  }
  for (int mode = 0; mode < ids::kModeButtonCount; ++mode) {
    if (w.IsControlEnabled(ids::ModeButton(mode))) options.emplace_back(0.4, act::Click(ids::ModeButton(mode)));
  }
  if (w.IsControlEnabled(ids::kSerialList) && w.ListCount(ids::kSerialList) > 0) {
    options.emplace_back(0.6, act::Select(Between(rng, -1, w.ListCount(ids::kSerialList) - 1)));
  }
  if (w.IsControlEnabled(ids::kVoltageEntry)) options.emplace_back(1.5, act::TypeVoltage(VoltageText(rng)));
  if (w.IsControlEnabled(ids::kStepTimeEntry)) options.emplace_back(0.8, act::TypeStepTime(StepTimeText(rng)));
  if (w.IsControlEnabled(ids::kFileSelect)) options.emplace_back(1.2, FileAction(rng));
  // Offered in each state, so the list is never empty and its last entry can be used below.
  options.emplace_back(polling ? 0.5 : 0.05, act::About());
  // A very small weight, since closing ends the session and a larger one would leave few long
  // sessions.
  if (w.IsCloseItemEnabled()) options.emplace_back(0.015, act::Close());

  double total = 0;
  for (const auto& option : options) total += option.first;
  // Walks along the weights until the drawn point is used up. With weights 1.0, 0.4 and 0.6 a
  // point of 1.2 passes the first, leaves 0.2 and falls into the second.
  double r = std::uniform_real_distribution<double>(0.0, total)(rng);
  for (const auto& option : options) {
    if (r < option.first) return option.second;
    r -= option.first;
  }
  // Reached only when rounding in the subtractions leaves a small rest after the last option.
  return options.back().second;
}

// What happens around the operator: time, edges, faults, cables.
Action WorldAction(Session& session, std::mt19937_64& rng) {
  const int r = Between(rng, 0, 99);
  const auto& serials = session.Serials();
  // Of 100 draws about 62 let time pass, 18 send an edge, 13 plant a fault and 7 move a cable.
  // Without units only time can pass.
  if (r < 62 || serials.empty()) {
    static const int kMs[] = {1, 5, 20, 50, 100, 100, 100, 250, 1000, 3000};
    static const int kShortMs[] = {1, 5, 20, 50, 100};
    // While a run is followed, most waits are short, so that actions fall between its ticks
    // instead of after its end.
    return act::Elapse(session.Tool().State().pollingActive && Chance(rng, 0.7) ? Pick(rng, kShortMs)
                                                                                 : Pick(rng, kMs));
  }
  const std::int32_t serial = serials[static_cast<std::size_t>(Between(rng, 0, static_cast<int>(serials.size()) - 1))];
  if (r < 80) return act::Edge(serial, Chance(rng, 0.5));
  if (r < 93) {
    static const int kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 255};
    // The fault is planted on one of the next three calls of the entry point and seldom persists,
    // as a lasting one would leave little of the session working.
    return act::Fault(Pick(rng, kEntryPoints), Pick(rng, kCodes), Between(rng, 1, 3), Chance(rng, 0.03));
  }
  // The request follows the cable's present state, so that it asks for a change that is possible.
  return session.Plugged(serial) ? act::Unplug(serial) : act::Plug(serial);
}

SessionSetup RandomSetup(std::mt19937_64& rng) {
  SessionSetup setup;
  const int units = Between(rng, 1, 3);
  for (int i = 0; i < units; ++i) {
    static const int kModes[] = {0, 0, 1, 1, 2, 3, 4, 5, 7};
    static const int kStepTimes[] = {1, 1, 2, 10, 50, 100, 1000};
    const int mode = Pick(rng, kModes);
    std::string unit = std::to_string(42001 + i) + ":mode=" + std::to_string(mode) +
                       ",steptime=" + std::to_string(Pick(rng, kStepTimes));
    if (Chance(rng, 0.6)) {
      const int steps = Between(rng, 1, 5);
      unit += ",steps=";
      for (int s = 0; s < steps; ++s) {
        if (s) unit += "|";
        std::array<char, 32> buffer{};
        // Quarter volts from -10 to 10 are exact in binary, so the text is short and reads back as
        // the same value: -29 gives "-7.25".
        const double volts = static_cast<double>(Between(rng, -40, 40)) / 4.0;
        unit.append(buffer.data(), std::to_chars(buffer.data(), buffer.data() + buffer.size(), volts).ptr);
      }
      const int state = Between(rng, 0, 3);
      // Waiting is given only to modes 2 to 5 and running only to 1 to 5, each for units that have
      // steps. In the remaining cases the unit starts without a state of its own, and a running
      // step always lies within the steps.
      if (state == 1 && mode >= 2 && mode <= 5) unit += ",state=waiting";
      if (state == 2 && mode >= 1 && mode <= 5) unit += ",state=running,step=" + std::to_string(Between(rng, 1, steps));
    }
    static const int kTriggerPeriods[] = {200, 1000};
    unit += Chance(rng, 0.75) ? ",trigger=0" : ",trigger=" + std::to_string(Pick(rng, kTriggerPeriods));
    // Units are joined with a semicolon, the separator SerialsOf splits at.
    setup.units += (i ? ";" : "") + unit;
  }
  static const std::int64_t kCallTimes[] = {0, 200, 1000, 3000, 3000};
  static const std::int64_t kBoxTimes[] = {0, 50, 150, 350};
  setup.callTimeUs = Pick(rng, kCallTimes);
  setup.boxOpenMs = Pick(rng, kBoxTimes);
  return setup;
}

}  // namespace

// Plays the list on a fresh session and stops at the first failure. The window is closed only if
// the actions all passed, so a failure on closing is never mixed up with an earlier one. The tally
// is added to the caller's, not put in its place.
std::optional<Failure> Replay(const SessionSetup& setup, const std::vector<Action>& actions, Tally* tally) {
  Session session(setup);
  std::optional<Failure> failure;
  for (std::size_t i = 0; i < actions.size() && !failure; ++i) {
    bool applied = false;
    // Refused actions are stepped over but keep their place in the count, so the reported position
    // always fits the list that was passed in.
    failure = session.Step(actions[i], i + 1, applied);
  }
  if (!failure) failure = session.Finish();
  if (tally != nullptr) tally->Add(session.tally);
  return failure;
}

std::string ReplayFailure(const SessionSetup& setup, const std::vector<Action>& actions) {
  const auto failure = Replay(setup, actions);
  // An empty text means that the session passed, which lets a fixed test compare with "" and print
  // the whole failure otherwise.
  if (!failure) return "";
  return failure->invariant + " after action " + std::to_string(failure->afterAction) + ": " + failure->detail;
}

// Removes chunks as long as the rest still fails, from half the list down to single actions. The
// predicate sets the second argument to the number of actions needed to fail, or leaves it 0 when
// the whole list is needed. At the end no single action can be left out without losing the
// failure.
std::vector<Action> Shrink(std::vector<Action> actions,
                           const std::function<bool(const std::vector<Action>&, std::size_t&)>& stillFails) {
  std::size_t at = 0;
  // A list that does not fail is handed back as it is; the caller has to replay the result to find
  // that out.
  if (!stillFails(actions, at)) return actions;
  // What comes after the failing action cannot have caused it. A list of 42 that fails at action
  // 31 is cut to 31 before the first chunk is tried, and the chunk sizes are then 15, 7, 3 and 1.
  if (at != 0 && at < actions.size()) actions.resize(at);
  for (std::size_t chunk = std::max<std::size_t>(actions.size() / 2, 1);; chunk /= 2) {
    bool removed = true;
    // Passes at one size are repeated until one removes nothing, because dropping a later chunk
    // can make an earlier one needless.
    while (removed) {
      removed = false;
      for (std::size_t i = 0; i < actions.size();) {
        std::vector<Action> candidate = actions;
        candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i),
                        candidate.begin() + static_cast<std::ptrdiff_t>(std::min(i + chunk, actions.size())));
        // Reset before each try, so that a predicate that does not set it is not credited with the
        // position of the candidate before.
        at = 0;
        if (stillFails(candidate, at)) {
          if (at != 0 && at < candidate.size()) candidate.resize(at);
          actions = std::move(candidate);
          // The position is not moved on: the actions behind the removed chunk have slid into its
          // place and are tried next.
          removed = true;
        } else {
          i += chunk;
        }
      }
    }
    // Leaves before the size is halved to 0, at which nothing would be removed and the position
    // would never advance.
    if (chunk == 1) break;
  }
  return actions;
}

std::vector<Action> Shrink(const SessionSetup& setup, std::vector<Action> actions, const std::string& invariant) {
  return Shrink(std::move(actions), [&](const std::vector<Action>& candidate, std::size_t& at) {
    const auto failure = Replay(setup, candidate);
    // Only the same invariant counts. A shorter list that breaks another one would otherwise lead
    // the search away from the failure to be explained.
    if (!failure || failure->invariant != invariant) return false;
    at = failure->afterAction;
    return true;
  });
}

// Plays one random session, choosing each action by the state the earlier ones left. The setup and
// the recorded actions are all Replay needs to play it again without the generator. Refused
// attempts use up part of maxActions too.
Exploration Explore(std::mt19937_64& rng, std::size_t maxActions) {
  Exploration run;
  run.setup = RandomSetup(rng);
  Session session(run.setup);
  for (std::size_t i = 0; i < maxActions && !session.Closed() && !run.failure; ++i) {
    const Action action = Chance(rng, 0.6) ? OperatorAction(session, rng) : WorldAction(session, rng);
    run.actions.push_back(action);
    bool applied = false;
    // The action is already in the list here, so the list's size is its position counted from 1.
    run.failure = session.Step(action, run.actions.size(), applied);
    if (!applied) run.actions.pop_back();  // an event the units refused (unknown serial): nothing happened
  }
  // Skipped after a failure, so that the first broken invariant is the one reported.
  if (!run.failure) run.failure = session.Finish();
  run.tally = session.tally;
  return run;
}

// Prints the failure with code that can be pasted as a fixed test. The type name is cut from the
// front of the setup's code, so that its braces follow the variable name and the line reads as a
// declaration.
std::string Report(std::uint64_t seed, std::uint64_t sessionIndex, const SessionSetup& setup,
                   const std::vector<Action>& actions, const Failure& failure) {
  std::ostringstream out;
  out << "Invariant " << failure.invariant << " broke (campaign seed " << seed << ", session " << sessionIndex
      << "), after action " << failure.afterAction << " of " << actions.size()
      << " of the shrunk session (0: when the window was closed):\n  " << failure.detail << "\n"
      << "Replay:\n"
      << "  const SessionSetup setup" << ToCode(setup).substr(std::string("SessionSetup").size()) << ";\n"
      << "  const std::vector<Action> actions{\n";
  for (const Action& a : actions) out << "      " << ToCode(a) << ",\n";
  out << "  };\n"
      << "  EXPECT_EQ(ReplayFailure(setup, actions), \"\");\n";
  return out.str();
}

}  // namespace qmx::campaign
