// The simulated QMX42R device library: the sixteen entry points and the
// control functions, each a thin call into one Simulator under one lock.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "file_unit_store.h"
#include "memory_unit_store.h"
#include "qmx42r_sim_control.h"
#include "sim_limits.h"
#include "simulator.h"

#if defined(_WIN32)
#define QMX42R_EXPORT extern "C" __declspec(dllexport)
#else
#define QMX42R_EXPORT extern "C" __attribute__((visibility("default")))
#endif
// The maker's library uses the standard calling convention on 32-bit Windows
// (the callee removes its arguments); its exports carry the bare names, which
// the build keeps free of the @N decoration. The control functions stay with
// the C convention.
#if defined(_WIN32) && !defined(_WIN64)
#define QMX42R_CALL __stdcall
#else
#define QMX42R_CALL
#endif

namespace {

using qmx::sim::Settings;
using qmx::sim::SimulationTiming;
using qmx::sim::Simulator;
using qmx::sim::UnitStore;

constexpr std::int32_t kOtherError = 4;
constexpr std::int32_t kMemoryError = 8;
constexpr std::int32_t kControlFailed = -1;

void Report(const std::string& what) {
  const std::string message = "libQMX42R (simulated units): " + what + ".\n";
  std::fputs(message.c_str(), stderr);
}

void ReportMalformed(const std::string& what) { Report(what + "; no units are attached"); }

struct Loaded {
  Settings settings;
  std::FILE* logFile = nullptr;
};

// The call log file, truncated. Not through a link (a name in a shared
// folder may be someone else's), readable by its owner alone, and not handed
// on to the programs this process starts.
std::FILE* OpenLogFile(const std::string& path) {
#if defined(_WIN32)
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself
  // rather than what it points at, and such a name is then refused. The
  // handle is not inheritable, unlike the C library's fopen. A file on disk
  // is truncated only once it is known not to be a link; a device (NUL) is
  // written as it is.
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.bInheritHandle = FALSE;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !SetEndOfFile(handle)) {
      CloseHandle(handle);
      return nullptr;
    }
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  // Binary: the same bytes, one '\n' a line, on every system.
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
#endif
}

// The settings of the environment, read once when the library is loaded.
Loaded LoadFromEnvironment() {
  Loaded loaded;
  std::string error;
  if (!qmx::sim::ReadSettings([](const char* name) { return std::getenv(name); }, loaded.settings, error)) {
    ReportMalformed(error);
    return loaded;
  }
  const std::string& path = loaded.settings.logPath;
  if (path == "-") {
    loaded.logFile = stderr;
  } else if (!path.empty()) {
    loaded.logFile = OpenLogFile(path);
    if (loaded.logFile == nullptr) {
      ReportMalformed(std::string(qmx::sim::kLogVariable) + ": cannot open '" + path + "' for writing");
      loaded.settings = Settings{};
      loaded.settings.units.clear();
    }
  }
  return loaded;
}

// The units of this process alone, or those of the state file the settings
// name, shared with every process that names it.
std::unique_ptr<UnitStore> MakeStore(const Settings& settings) {
  const SimulationTiming timing{settings.speed, settings.triggerPeriodMs};
  if (settings.statePath.empty()) {
    auto store = std::make_unique<qmx::sim::MemoryUnitStore>(timing);
    store->Replace(settings.units, nullptr, false);
    return store;
  }
  qmx::sim::StateFileSettings shared;
  shared.path = settings.statePath;
  shared.units = settings.units;
  shared.timing = timing;
  shared.unitsGiven = settings.unitsGiven;
  shared.speedGiven = settings.speedGiven;
  shared.triggerGiven = settings.triggerGiven;
  return std::make_unique<qmx::sim::FileUnitStore>(std::move(shared), Report);
}

struct Library {
  explicit Library(Loaded loaded)
      : sim(loaded.settings, loaded.logFile, MakeStore(loaded.settings)) {}
  std::mutex lock;
  Simulator sim;
};

Library gLibrary{LoadFromEnvironment()};

// Runs `call` under the lock. Nothing may unwind into the caller, which
// may not even be C++: running out of memory is the unit's memory error.
template <typename Call>
std::int32_t Guarded(Call call) {
  try {
    std::lock_guard<std::mutex> guard(gLibrary.lock);
    return call(gLibrary.sim);
  } catch (const std::bad_alloc&) {
    return kMemoryError;
  } catch (...) {
    return kOtherError;
  }
}

// A call on one unit: the real time the unit is set to take (calldelay=) is
// spent first, outside the lock, so that a slow unit holds up only the calls
// on it. `delay` reads that time under the lock.
template <typename Delay, typename Call>
std::int32_t GuardedOnUnit(Delay delay, Call call) {
  std::uint32_t ms = 0;
  try {
    std::lock_guard<std::mutex> guard(gLibrary.lock);
    ms = delay(gLibrary.sim);
  } catch (...) {
    ms = 0;
  }
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return Guarded(call);
}

template <typename Call>
std::int32_t ControlGuarded(Call call) {
  try {
    std::lock_guard<std::mutex> guard(gLibrary.lock);
    return call(gLibrary.sim);
  } catch (...) {
    return kControlFailed;
  }
}

}  // namespace

QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_GetNumberOfDevices(std::int32_t* count) {
  return Guarded([&](Simulator& sim) { return sim.GetNumberOfDevices(count); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_GetSerialNumber(std::int32_t index, std::int32_t* serial) {
  return Guarded([&](Simulator& sim) { return sim.GetSerialNumber(index, serial); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_Open(std::uint8_t* handle) {
  return Guarded([&](Simulator& sim) { return sim.Open(handle); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_OpenBySerialNumber(std::int32_t serial, std::uint8_t* handle) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMsOfSerial(serial); },
                       [&](Simulator& sim) { return sim.OpenBySerialNumber(serial, handle); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_Close(std::uint8_t handle) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.Close(handle); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_GetStatus(std::uint8_t handle, std::uint8_t* status, std::uint8_t* detail) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.GetStatus(handle, status, detail); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_GetOutputMode(std::uint8_t handle, std::uint8_t* mode) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.GetOutputMode(handle, mode); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_SetOutputMode(std::uint8_t handle, std::uint8_t mode) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.SetOutputMode(handle, mode); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_DirectOutput(std::uint8_t handle, double volts) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.DirectOutput(handle, volts); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_GetStepTime(std::uint8_t handle, std::int32_t* ms) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.GetStepTime(handle, ms); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_SetStepTime(std::uint8_t handle, std::uint32_t ms) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.SetStepTime(handle, ms); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_GetStepCount(std::uint8_t handle, std::int32_t* count) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.GetStepCount(handle, count); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_WriteStepMemory(std::uint8_t handle, const double* volts, std::int32_t count) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.WriteStepMemory(handle, volts, count); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_ReadStepCounter(std::uint8_t handle, std::int32_t* counter) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.ReadStepCounter(handle, counter); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_Start(std::uint8_t handle) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.Start(handle); });
}
QMX42R_EXPORT std::int32_t QMX42R_CALL QMX42R_Cancel(std::uint8_t handle) {
  return GuardedOnUnit([&](Simulator& sim) { return sim.CallDelayMs(handle); },
                       [&](Simulator& sim) { return sim.Cancel(handle); });
}

QMX42R_EXPORT int32_t qmxsim_Configure(const char* config) {
  return ControlGuarded([&](Simulator& sim) {
    std::string error;
    if (config == nullptr) {
      sim.Configure("", error);
      error = "no configuration text";
    } else if (sim.Configure(config, error)) {
      return 0;
    }
    if (!error.empty()) ReportMalformed("qmxsim_Configure: " + error);
    return kControlFailed;
  });
}

QMX42R_EXPORT void qmxsim_Reset(void) {
  ControlGuarded([](Simulator& sim) {
    sim.Reset();
    return 0;
  });
}

QMX42R_EXPORT void qmxsim_UseManualClock(int32_t enable) {
  ControlGuarded([&](Simulator& sim) {
    sim.UseManualClock(enable != 0);
    return 0;
  });
}

QMX42R_EXPORT void qmxsim_AdvanceClock(int64_t microseconds) {
  ControlGuarded([&](Simulator& sim) {
    sim.AdvanceClock(microseconds);
    return 0;
  });
}

QMX42R_EXPORT void qmxsim_SetCallTime(int64_t microseconds) {
  ControlGuarded([&](Simulator& sim) {
    sim.SetCallTime(microseconds);
    return 0;
  });
}

QMX42R_EXPORT int32_t qmxsim_SendEdge(int32_t serial, int32_t rising) {
  return ControlGuarded([&](Simulator& sim) { return sim.SendEdge(serial, rising != 0) ? 0 : kControlFailed; });
}

QMX42R_EXPORT int32_t qmxsim_InjectFault(const char* entryPoint, int32_t code, int32_t kthCall, int32_t persistent) {
  return ControlGuarded([&](Simulator& sim) {
    if (entryPoint == nullptr) return kControlFailed;
    return sim.InjectFault(entryPoint, code, kthCall, persistent != 0) ? 0 : kControlFailed;
  });
}

QMX42R_EXPORT void qmxsim_ClearFaults(void) {
  ControlGuarded([](Simulator& sim) {
    sim.ClearFaults();
    return 0;
  });
}

QMX42R_EXPORT int32_t qmxsim_Unplug(int32_t serial) {
  return ControlGuarded([&](Simulator& sim) { return sim.Unplug(serial) ? 0 : kControlFailed; });
}

QMX42R_EXPORT int32_t qmxsim_Plug(int32_t serial) {
  return ControlGuarded([&](Simulator& sim) { return sim.Plug(serial) ? 0 : kControlFailed; });
}

QMX42R_EXPORT int32_t qmxsim_GetOutputVoltage(int32_t serial, double* volts) {
  return ControlGuarded([&](Simulator& sim) {
    qmx::sim::UnitState state;
    if (volts == nullptr || !sim.Inspect(serial, state)) return kControlFailed;
    *volts = state.output;
    return 0;
  });
}

QMX42R_EXPORT int32_t qmxsim_GetStepMemory(int32_t serial, double* buffer, int32_t capacity, int32_t* count) {
  return ControlGuarded([&](Simulator& sim) {
    if (count == nullptr || capacity < 0 || (buffer == nullptr && capacity > 0)) return kControlFailed;
    return sim.StepMemory(serial, buffer, capacity, *count) ? 0 : kControlFailed;
  });
}

QMX42R_EXPORT int32_t qmxsim_GetUnitState(int32_t serial, int32_t* mode, int32_t* status, int32_t* stepTimeMs,
                                          int32_t* counter) {
  return ControlGuarded([&](Simulator& sim) {
    qmx::sim::UnitState state;
    if (!sim.Inspect(serial, state)) return kControlFailed;
    const qmx::sim::Unit unit(state);
    if (mode != nullptr) *mode = unit.Mode();
    if (status != nullptr) *status = unit.Status();
    if (stepTimeMs != nullptr) *stepTimeMs = static_cast<int32_t>(unit.StepTimeMs());
    if (counter != nullptr) *counter = unit.Counter();
    return 0;
  });
}

QMX42R_EXPORT void qmxsim_EnableCallLog(int32_t enable) {
  ControlGuarded([&](Simulator& sim) {
    sim.EnableCallLog(enable != 0);
    return 0;
  });
}

QMX42R_EXPORT void qmxsim_ClearCallLog(void) {
  ControlGuarded([](Simulator& sim) {
    sim.ClearCallLog();
    return 0;
  });
}

QMX42R_EXPORT int32_t qmxsim_ReadCallLog(char* buffer, int32_t capacity) {
  return ControlGuarded([&](Simulator& sim) {
    const std::string& log = sim.CallLogText();
    if (buffer != nullptr && capacity > 0) {
      const std::size_t copied = std::min(log.size(), static_cast<std::size_t>(capacity) - 1);
      std::memcpy(buffer, log.data(), copied);
      buffer[copied] = '\0';
    }
    const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(std::min(log.size(), limit));
  });
}
