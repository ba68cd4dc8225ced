// A second process for the shared-state tests: loads the simulated library
// named by its argument and runs one command per line of standard input,
// answering each with one line on standard output. The library reads its
// settings from this process's environment, as in any program.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Count = std::int32_t (*)(std::int32_t*);
using SerialAt = std::int32_t (*)(std::int32_t, std::int32_t*);
using OpenBySerial = std::int32_t (*)(std::int32_t, std::uint8_t*);
using OpenAny = std::int32_t (*)(std::uint8_t*);
using OnHandle = std::int32_t (*)(std::uint8_t);
using Status = std::int32_t (*)(std::uint8_t, std::uint8_t*, std::uint8_t*);
using ModeOut = std::int32_t (*)(std::uint8_t, std::uint8_t*);
using ModeIn = std::int32_t (*)(std::uint8_t, std::uint8_t);
using IntOut = std::int32_t (*)(std::uint8_t, std::int32_t*);
using StepTimeIn = std::int32_t (*)(std::uint8_t, std::uint32_t);
using Direct = std::int32_t (*)(std::uint8_t, double);
using Write = std::int32_t (*)(std::uint8_t, const double*, std::int32_t);
using UnitState = std::int32_t (*)(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*);
using Output = std::int32_t (*)(std::int32_t, double*);
using Memory = std::int32_t (*)(std::int32_t, double*, std::int32_t, std::int32_t*);

#ifdef _WIN32
// Set once in main, before the first command is read, and kept until the process ends. Get looks
// up each export through it.
HMODULE gLibrary = nullptr;
#else
void* gLibrary = nullptr;
#endif

// Looks the export up anew at each use, so a library without some function still serves the
// commands that don't need it. Fn must match the export's real signature: the cast is unchecked,
// and a mismatch would corrupt the call without any message.
template <typename Fn>
Fn Get(const char* name) {
#ifdef _WIN32
  auto* symbol = reinterpret_cast<void*>(::GetProcAddress(gLibrary, name));
#else
  void* symbol = dlsym(gLibrary, name);
#endif
  if (symbol == nullptr) {
    std::fprintf(stderr, "peer: %s is missing\n", name);
    // Ends at once, without destructors or a flush of the streams. The test then finds its pipe
    // closed instead of an answer, and the reason is on standard error.
    std::_Exit(3);
  }
  return reinterpret_cast<Fn>(symbol);
}

// Reads the leading integer and ignores what follows it: "12x" gives 12. Text with no number at
// its start, or one out of range, leaves the 0, so an absent argument counts as 0.
std::int64_t Int(const std::string& text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Unlike strtod, from_chars ignores the locale, so the decimal mark is a point on any machine.
double Real(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Gives the shortest text that reads back as the same double: 2.0 becomes "2" and -2.5 becomes
// "-2.5". Tests can therefore compare voltages as plain strings. to_chars writes no terminator, so
// the end comes from result.ptr.
std::string Text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Keeps the low eight bits only: "257" becomes handle 1.
std::uint8_t Handle(const std::string& text) { return static_cast<std::uint8_t>(Int(text)); }

// Carries out one command and returns its answer without the line end, which main adds. The list
// must hold at least one word. Where a function has a result code, that code comes first and the
// values it filled in follow.
std::string Run(const std::vector<std::string>& w) {
  const std::string& c = w[0];
  auto arg = [&w](std::size_t i) -> const std::string& {
    // Static, because the lambda returns a reference that must outlive its call.
    static const std::string none;
    return i < w.size() ? w[i] : none;
  };
  std::ostringstream out;
  if (c == "count") {
    // A value the library would not report as a count, so a call that fails without writing its
    // output is visible: the answer is then "5 -1", for example.
    std::int32_t n = -1;
    const std::int32_t code = Get<Count>("QMX42R_GetNumberOfDevices")(&n);
    out << code << ' ' << n;
  } else if (c == "serials") {
    // Starts at 0 rather than -1 because it bounds the loop: if the call fails and leaves it
    // alone, no serial is asked for.
    std::int32_t n = 0;
    out << Get<Count>("QMX42R_GetNumberOfDevices")(&n);
    for (std::int32_t i = 0; i < n; ++i) {
      std::int32_t serial = 0;
      Get<SerialAt>("QMX42R_GetSerialNumber")(i, &serial);
      out << ' ' << serial;
    }
  } else if (c == "open") {
    std::uint8_t h = 0;
    const std::int32_t code = Get<OpenBySerial>("QMX42R_OpenBySerialNumber")(static_cast<std::int32_t>(Int(arg(1))), &h);
    // Widened to int because a stream prints a std::uint8_t as a character, not as digits.
    out << code << ' ' << static_cast<int>(h);
  } else if (c == "openany") {
    std::uint8_t h = 0;
    const std::int32_t code = Get<OpenAny>("QMX42R_Open")(&h);
    out << code << ' ' << static_cast<int>(h);
  } else if (c == "close" || c == "start" || c == "cancel") {
    const char* name = c == "close" ? "QMX42R_Close" : c == "start" ? "QMX42R_Start" : "QMX42R_Cancel";
    out << Get<OnHandle>(name)(Handle(arg(1)));
  } else if (c == "status") {
    // 255 marks a status the call did not write, as in "1 255". The detail is passed because the
    // signature demands it and is left out of the answer.
    std::uint8_t status = 255, detail = 255;
    const std::int32_t code = Get<Status>("QMX42R_GetStatus")(Handle(arg(1)), &status, &detail);
    out << code << ' ' << static_cast<int>(status);
  } else if (c == "getmode") {
    std::uint8_t mode = 255;
    const std::int32_t code = Get<ModeOut>("QMX42R_GetOutputMode")(Handle(arg(1)), &mode);
    out << code << ' ' << static_cast<int>(mode);
  } else if (c == "counter" || c == "getsteptime" || c == "stepcount") {
    const char* name = c == "counter" ? "QMX42R_ReadStepCounter"
                       : c == "getsteptime" ? "QMX42R_GetStepTime"
                                            : "QMX42R_GetStepCount";
    std::int32_t value = -1;
    const std::int32_t code = Get<IntOut>(name)(Handle(arg(1)), &value);
    out << code << ' ' << value;
  } else if (c == "mode") {
    out << Get<ModeIn>("QMX42R_SetOutputMode")(Handle(arg(1)), static_cast<std::uint8_t>(Int(arg(2))));
  } else if (c == "steptime") {
    out << Get<StepTimeIn>("QMX42R_SetStepTime")(Handle(arg(1)), static_cast<std::uint32_t>(Int(arg(2))));
  } else if (c == "direct") {
    out << Get<Direct>("QMX42R_DirectOutput")(Handle(arg(1)), Real(arg(2)));
  } else if (c == "write") {
    // The list is a single word, split at commas: "1,2,3" gives three values. Without a list the
    // vector stays empty and the call is made with a count of 0.
    std::vector<double> values;
    std::string item;
    std::istringstream list(arg(2));
    while (std::getline(list, item, ',')) values.push_back(Real(item));
    out << Get<Write>("QMX42R_WriteStepMemory")(Handle(arg(1)), values.data(), static_cast<std::int32_t>(values.size()));
  } else if (c == "writeloop") {
    // Writes sequences of one repeated value (0.001, 0.002, ...) until it is
    // killed, so that a kill can land in the middle of a write.
    const std::vector<double>::size_type count = static_cast<std::size_t>(Int(arg(2)));
    const auto write = Get<Write>("QMX42R_WriteStepMemory");
    // This branch never returns to main, so it sends its one line itself, flushed, just before the
    // first write.
    std::cout << "writing" << std::endl;
    // k runs from 1 to 9000 and then wraps (9000 % 9000 + 1 = 1). Neighbouring sequences always
    // differ, so a mix of two writes would show as more than one distinct value in "memory".
    for (int k = 1;; k = k % 9000 + 1) {
      const std::vector<double> values(count, k / 1000.0);
      write(Handle(arg(1)), values.data(), static_cast<std::int32_t>(count));
    }
  } else if (c == "manual") {
    Get<void (*)(std::int32_t)>("qmxsim_UseManualClock")(static_cast<std::int32_t>(Int(arg(1))));
    out << "ok";
  } else if (c == "advance") {
    const auto advance = Get<void (*)(std::int64_t)>("qmxsim_AdvanceClock");
    // "advance 1000 250" makes 250 separate calls of 1000, not one of 250000, which lets calls of
    // other processes fall in between.
    const std::int64_t times = arg(2).empty() ? 1 : Int(arg(2));
    for (std::int64_t i = 0; i < times; ++i) advance(Int(arg(1)));
    out << "ok";
  } else if (c == "calltime") {
    Get<void (*)(std::int64_t)>("qmxsim_SetCallTime")(Int(arg(1)));
    out << "ok";
  } else if (c == "edge") {
    const auto edge = Get<std::int32_t (*)(std::int32_t, std::int32_t)>("qmxsim_SendEdge");
    const std::int64_t times = arg(3).empty() ? 1 : Int(arg(3));
    std::int32_t code = 0;
    // Stops at the first code other than 0 and answers with it, so "0" means that no call failed.
    for (std::int64_t i = 0; i < times && code == 0; ++i) {
      code = edge(static_cast<std::int32_t>(Int(arg(1))), static_cast<std::int32_t>(Int(arg(2))));
    }
    out << code;
  } else if (c == "unplug" || c == "plug") {
    out << Get<std::int32_t (*)(std::int32_t)>(c == "unplug" ? "qmxsim_Unplug" : "qmxsim_Plug")(
        static_cast<std::int32_t>(Int(arg(1))));
  } else if (c == "configure") {
    // main splits lines at white space, so the settings must be written without spaces.
    out << Get<std::int32_t (*)(const char*)>("qmxsim_Configure")(arg(1).c_str());
  } else if (c == "reset") {
    Get<void (*)()>("qmxsim_Reset")();
    out << "ok";
  } else if (c == "unit") {
    std::int32_t mode = -1, status = -1, stepTime = -1, counter = -1;
    double volts = 0;
    const std::int32_t serial = static_cast<std::int32_t>(Int(arg(1)));
    const std::int32_t code = Get<UnitState>("qmxsim_GetUnitState")(serial, &mode, &status, &stepTime, &counter);
    Get<Output>("qmxsim_GetOutputVoltage")(serial, &volts);
    // Six words: "0 1 3 10 2 2" reads as code 0, mode 1, status 3, step time 10, counter 2 and 2
    // V.
    out << code << ' ' << mode << ' ' << status << ' ' << stepTime << ' ' << counter << ' ' << Text(volts);
  } else if (c == "memory") {
    // The count, how many distinct values, and the first.
    std::vector<double> values(16384);
    std::int32_t count = -1;
    const std::int32_t code = Get<Memory>("qmxsim_GetStepMemory")(static_cast<std::int32_t>(Int(arg(1))),
                                                                  values.data(), 16384, &count);
    // Cut to the reported count first, or the unused zeros of the buffer would count as a distinct
    // value. With a count of 0 or -1 nothing is left, and the first value is shown as "-".
    values.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    const std::set<double> distinct(values.begin(), values.end());
    out << code << ' ' << count << ' ' << distinct.size() << ' ' << (values.empty() ? "-" : Text(values[0]));
#ifndef _WIN32
  } else if (c == "forkstatus") {
    // A child of this process asks about this process's handle.
    const pid_t child = fork();
    if (child == 0) {
      std::uint8_t status = 0, detail = 0;
      // _exit skips the exit handlers and stream flushes the child inherited, so it adds nothing
      // to the parent's output. The library's code travels back as the exit status, which holds
      // eight bits.
      _exit(Get<Status>("QMX42R_GetStatus")(Handle(arg(1)), &status, &detail));
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    // -1 stands for a child that ended by a signal and so has no exit status.
    out << (WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
#endif
  } else {
    out << "unknown " << c;
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
#ifdef _WIN32
  // The loader wants the system's separators in a path.
  std::string path = argv[1];
  for (char& c : path) c = c == '/' ? '\\' : c;
  gLibrary = ::LoadLibraryA(path.c_str());
  if (gLibrary == nullptr) {
    std::fprintf(stderr, "peer: cannot load %s (error %lu)\n", argv[1], ::GetLastError());
    return 3;
  }
#else
  // RTLD_NOW makes an unresolved function fail here, with a message, instead of in the middle of a
  // command.
  gLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (gLibrary == nullptr) {
    std::fprintf(stderr, "peer: %s\n", dlerror());
    return 3;
  }
#endif
  // Sent only once the library is loaded; the test waits for this line before its first command.
  // std::endl matters here and after each answer: output to a pipe is buffered, and the test would
  // wait for a line still held in this process.
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    // A blank line gets no answer, and Run can rely on a first word.
    if (words.empty()) continue;
    if (words[0] == "quit") break;
    std::cout << Run(words) << std::endl;
  }
  return 0;
}
