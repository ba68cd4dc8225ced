// The SCPI language room: any bytes as program messages of several sessions
// on one instrument, interleaved with the units' clock, trigger edges,
// unplugging and failing calls. Never a crash; every query answers exactly
// once or gives an error; the replies are as many as the response holds;
// the error queue and the response stay within their bounds; and no unit is
// left open when a message is done.
//
// Input: records of one operation byte, a 16-bit little-endian length and
// that many bytes (fewer at the end of the input). The operation's low three
// bits choose what happens, the next bits which session.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/library_loader.h"
#include "scpi/instrument.h"
#include "scpi/session.h"

namespace {

constexpr int kSessions = 3;
constexpr std::size_t kErrorQueue = 20;
constexpr std::size_t kMaxResponse = 1u << 20;
constexpr std::int32_t kSerials[] = {42001, 42002, 42003};
// One unit idle, one holding a PC-start list, one waiting for step-trigger
// edges, so that runs, triggers and conflicts are all within reach.
constexpr const char* kUnits = "42001;42002:mode=1,steptime=10,steps=1|2|3;42003:mode=4,steps=0|5|-5,state=waiting";

[[noreturn]] void Mismatch(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\nMODEL MISMATCH: %s\n%s\n", what, detail.c_str());
  std::abort();
}

struct Sim {
  qmx::LibraryLoader::Module module = nullptr;
  std::int32_t (*configure)(const char*) = nullptr;
  void (*useManualClock)(std::int32_t) = nullptr;
  void (*advanceClock)(std::int64_t) = nullptr;
  std::int32_t (*sendEdge)(std::int32_t, std::int32_t) = nullptr;
  std::int32_t (*injectFault)(const char*, std::int32_t, std::int32_t, std::int32_t) = nullptr;
  void (*clearFaults)() = nullptr;
  std::int32_t (*unplug)(std::int32_t) = nullptr;
  std::int32_t (*plug)(std::int32_t) = nullptr;
  std::int32_t (*open)(std::int32_t, std::uint8_t*) = nullptr;
  std::int32_t (*close)(std::uint8_t) = nullptr;
};

template <typename Fn>
void Resolve(void* module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(qmx::LibraryLoader::Lookup(module, name));
  if (slot == nullptr) Mismatch("the simulated library lacks", name);
}

Sim& TheSim() {
  static Sim sim = [] {
    Sim s;
    std::string reason;
    s.module = qmx::LibraryLoader::Load(QMX42R_FUZZ_SIM_LIBRARY, &reason);
    if (s.module == nullptr) Mismatch("cannot load the simulated units", reason);
    // Each instrument loads and unloads the driver library to check it is
    // there; held here, it stays mapped, as libFuzzer's counters in it must.
    if (qmx::LibraryLoader::Load(QMX42R_FUZZ_DRIVER_LIBRARY, &reason) == nullptr) {
      Mismatch("cannot load the driver stand-in", reason);
    }
    Resolve(s.module, "qmxsim_Configure", s.configure);
    Resolve(s.module, "qmxsim_UseManualClock", s.useManualClock);
    Resolve(s.module, "qmxsim_AdvanceClock", s.advanceClock);
    Resolve(s.module, "qmxsim_SendEdge", s.sendEdge);
    Resolve(s.module, "qmxsim_InjectFault", s.injectFault);
    Resolve(s.module, "qmxsim_ClearFaults", s.clearFaults);
    Resolve(s.module, "qmxsim_Unplug", s.unplug);
    Resolve(s.module, "qmxsim_Plug", s.plug);
    Resolve(s.module, "QMX42R_OpenBySerialNumber", s.open);
    Resolve(s.module, "QMX42R_Close", s.close);
    return s;
  }();
  return sim;
}

// The replies in a response: ';' outside strings and blocks separates them.
std::size_t CountReplies(std::string_view response) {
  if (response.empty()) return 0;
  std::size_t replies = 1;
  for (std::size_t i = 0; i < response.size(); ++i) {
    const char c = response[i];
    if (c == ';') {
      ++replies;
    } else if (c == '"') {
      for (++i; i < response.size(); ++i) {
        if (response[i] != '"') continue;
        if (i + 1 < response.size() && response[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
    } else if (c == '#' && i + 1 < response.size() && response[i + 1] >= '1' && response[i + 1] <= '9') {
      const std::size_t digits = static_cast<std::size_t>(response[i + 1] - '0');
      std::size_t length = 0;
      for (std::size_t d = 0; d < digits && i + 2 + d < response.size(); ++d) {
        length = length * 10 + static_cast<std::size_t>(response[i + 2 + d] - '0');
      }
      i += 1 + digits + length;
    }
  }
  return replies;
}

void CheckAfterMessage(qmx::scpi::Session& session, std::string_view message, const std::string& response) {
  const qmx::scpi::Session::Figures& f = session.LastFigures();
  const std::string detail = "message: " + std::string(message.substr(0, 200)) + "\nresponse: " + response.substr(0, 200);
  if (f.unanswered != 0) Mismatch("a query gave neither a reply nor an error", detail);
  if (f.queries != f.replies + f.failedQueries) Mismatch("queries are not replies plus failures", detail);
  if (f.failedQueries > f.errorsQueued) Mismatch("a failed query queued no error", detail);
  if (CountReplies(response) != f.replies) Mismatch("the response holds another number of replies", detail);
  if (response.size() > kMaxResponse) Mismatch("the response passed its bound", detail);
  if (session.QueuedErrors() > kErrorQueue) Mismatch("the error queue passed its bound", detail);
  Sim& sim = TheSim();
  for (const std::int32_t serial : kSerials) {
    std::uint8_t handle = 0;
    const std::int32_t code = sim.open(serial, &handle);
    if (code == 0) sim.close(handle);
    if (code == 3) Mismatch("a unit was left open", detail + "\nunit " + std::to_string(serial));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The units are this process's own, and no log is written.
  setenv("QMX42R_SIM_STATE", "", 1);
  setenv("QMX42R_SIM_LOG", "", 1);
  setenv("QMX42R_SIM_UNITS", kUnits, 1);
  TheSim();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sim& sim = TheSim();
  sim.useManualClock(1);
  if (sim.configure(kUnits) != 0) Mismatch("the units were refused", kUnits);
  sim.clearFaults();

  qmx::scpi::Instrument instrument(qmx::scpi::Instrument::Options{
      "fuzz", QMX42R_FUZZ_SIM_LIBRARY, QMX42R_FUZZ_DRIVER_LIBRARY, kErrorQueue, kMaxResponse});
  if (!instrument.BindFailure().empty()) Mismatch("the simulated units cannot be bound", instrument.BindFailure());
  std::unique_ptr<qmx::scpi::Session> sessions[kSessions];
  for (auto& s : sessions) s = std::make_unique<qmx::scpi::Session>(instrument);

  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t op = data[at++];
    std::size_t length = 0;
    if (at < size) length = data[at++];
    if (at < size) length |= static_cast<std::size_t>(data[at++]) << 8;
    if (length > size - at) length = size - at;
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
    at += length;
    qmx::scpi::Session& session = *sessions[(op >> 3) % kSessions];
    switch (op & 7) {
      case 4:
        session.InputOverrun();
        if (session.QueuedErrors() > kErrorQueue) Mismatch("the error queue passed its bound", "after an overrun");
        break;
      case 5: {
        // A connection ends and another begins, now and then pinned.
        auto& slot = sessions[(op >> 3) % kSessions];
        slot.reset();
        std::optional<std::int32_t> pinned;
        if (op & 0x80) pinned = kSerials[length % 3];
        slot = std::make_unique<qmx::scpi::Session>(instrument, pinned);
        break;
      }
      case 6: {
        // The world moves: time, an edge, a unit unplugged or back, a call
        // that fails from now on.
        const std::int32_t serial = kSerials[(op >> 3) % 3];
        switch ((op >> 5) & 3) {
          case 0: sim.advanceClock(static_cast<std::int64_t>(length) * 1000); break;
          case 1: sim.sendEdge(serial, static_cast<std::int32_t>(length & 1)); break;
          case 2: (length & 1) ? sim.plug(serial) : sim.unplug(serial); break;
          default: {
            static constexpr const char* kCalls[] = {"QMX42R_Start", "QMX42R_GetStatus", "QMX42R_WriteStepMemory",
                                                     "QMX42R_OpenBySerialNumber", "QMX42R_GetNumberOfDevices",
                                                     "QMX42R_SetOutputMode", "QMX42R_Cancel", "QMX42R_ReadStepCounter"};
            // Not 3: an open refused as "taken" is tried again for a while,
            // which would only slow the search.
            static constexpr std::int32_t kCodes[] = {1, 2, 4, 5, 6, 7, 8, -1};
            sim.injectFault(kCalls[length % 8], kCodes[(length >> 3) % 8],
                            static_cast<std::int32_t>(1 + (length >> 6) % 4), 0);
            break;
          }
        }
        break;
      }
      default: {
        const std::string response = session.Execute(bytes);
        CheckAfterMessage(session, bytes, response);
        break;
      }
    }
  }
  sim.clearFaults();
  return 0;
}
