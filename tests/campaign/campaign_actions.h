#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What happens in a campaign session: the operator's actions on the window
// and the events of the world around it (time, trigger edges, faults,
// cables). Every action is a plain value, so that a session can be replayed
// from its list and the list printed as code for a fixed test.
namespace qmx::campaign {

enum class ActionKind {
  kClick,          // a button or mode radio button (a)
  kSelectEntry,    // a position of the serial-number list, -1 none (a)
  kTypeVoltage,    // text into the voltage entry
  kTypeStepTime,   // text into the step-time entry
  kFileSelect,     // "File select", the dialog answered with a generated file
  kAbout,          // the About box from the system menu
  kClose,          // the window closed
  kElapse,         // time passes (a ms); running timers tick
  kEdge,           // a trigger edge on unit a, rising when b
  kFault,          // the b-th next call of entry point `text` returns code a (every later one too when c)
  kUnplug,         // unit a unplugged
  kPlug,           // unit a plugged back
};

// The file the operator picks in the file dialog.
enum class FileKind {
  kValues,     // a valid file of a values (b seeds them)
  kOverLimit,  // 16384 + a valid values: the first 16384 are loaded, with the warning
  kEmpty,      // no values at all (nothing, or separators only)
  kInvalid,    // a values with a token the reader refuses among them
  kMissing,    // a path where no file is
  kCancelled,  // the dialog cancelled
};

struct Action {
  ActionKind kind = ActionKind::kElapse;
  int a = 0;
  int b = 0;
  int c = 0;
  std::string text;
  FileKind file = FileKind::kValues;
};

namespace act {
Action Click(int id);
Action Select(int index);
Action TypeVoltage(std::string text);
Action TypeStepTime(std::string text);
Action File(FileKind kind, int count = 0, int seed = 0);
Action About();
Action Close();
Action Elapse(int ms);
Action Edge(int serial, bool rising);
Action Fault(std::string entryPoint, int code, int kthCall, bool persistent = false);
Action Unplug(int serial);
Action Plug(int serial);
}  // namespace act

// How a session starts: the attached units (in the simulated library's
// syntax), how long each library call takes, how long each box stays open.
struct SessionSetup {
  std::string units;
  std::int64_t callTimeUs = 0;
  std::int64_t boxOpenMs = 0;
};

// The action as the line of code that makes it, e.g. act::Click(ids::kStart).
std::string ToCode(const Action& action);
std::string ToCode(const SessionSetup& setup);
// A C++ string literal of the bytes (non-ASCII as octal escapes).
std::string Quoted(const std::string& bytes);
// The name of a control id in the code ("ids::kStart"), or the number.
std::string IdName(int id);

// What the text rules make of a typed entry (a voltage: an optional minus,
// digits with at most one point anywhere, a lone point counting as zero,
// then optionally E, e, D or d, an optional minus and digits; a step time:
// digits only, 1 to 65536), worked out here from the
// entry's own grammar, independently of the tool's parser: the voltage or
// step time it stands for, or nothing when the tool must refuse it.
std::optional<double> VoltageOf(const std::string& text);
std::optional<std::uint32_t> StepTimeOf(const std::string& text);

// A generated step file: its bytes and what loading it must give.
struct StepFile {
  std::string bytes;
  bool readable = true;             // false: the reader must refuse it
  std::vector<double> loaded;       // the values loaded when readable
  bool overLimitWarning = false;
  std::string refusal;              // the message when not readable
};
StepFile MakeStepFile(FileKind kind, int count, int seed);

}  // namespace qmx::campaign
