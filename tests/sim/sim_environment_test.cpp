// The settings the library reads from the environment when it is loaded. Each
// test loads a private copy of the library, so that it starts afresh under the
// environment the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "device/entry_points.h"
#include "platform/library_loader.h"
#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"

namespace qmx {
namespace {

namespace fs = std::filesystem;

using Environment = std::map<std::string, std::string>;

// Holds one privately loaded simulator library. A loader asked again for a path that is already
// loaded hands back the same module, with its settings long since read, hence the copy in a folder
// of its own. The destructor's body unloads the module before the members are destroyed, so dir_
// is removed when the file is no longer in use.
class FreshSimLibrary {
 public:
  explicit FreshSimLibrary(const Environment& env) : dir_("qmx42r-sim-env") {
    const fs::path library(QMX42R_TEST_SIM_LIBRARY);
    const fs::path copy = dir_ / library.filename().string();
    fs::copy_file(library, copy);
    // These must be set before Load, because the library would not notice them afterwards.
    for (const auto& [name, value] : env) test::SetEnv(name, value);
    // The capture spans the load alone, so Stderr() returns what the library printed while reading
    // its settings and nothing from later calls.
    testing::internal::CaptureStderr();
    module_ = LibraryLoader::Load(copy.string());
    stderr_ = testing::internal::GetCapturedStderr();
    // Removed at once, so that the next library loaded by this process does not inherit them.
    for (const auto& [name, value] : env) test::UnsetEnv(name);
    // ASSERT_ macros return from the function and cannot be used in a constructor, so the failure
    // is recorded and the object lives on with a null module.
    if (module_ == nullptr) ADD_FAILURE() << "cannot load the copy " << copy.string();
  }
  // The library goes before its folder.
  ~FreshSimLibrary() { LibraryLoader::Unload(module_); }
  // A copy would unload the same module a second time.
  FreshSimLibrary(const FreshSimLibrary&) = delete;
  FreshSimLibrary& operator=(const FreshSimLibrary&) = delete;

  // The cast checks nothing: Fn has to match the entry point's true signature and calling
  // convention. A missing name is recorded as a failure and returned as null, so callers assert
  // their pointers before the first call. The pointers are good only while this object lives.
  template <typename Fn>
  Fn Get(const char* name) {
    Fn fn = reinterpret_cast<Fn>(LibraryLoader::Lookup(module_, name));
    if (fn == nullptr) ADD_FAILURE() << name << " not found";
    return fn;
  }
  const std::string& Stderr() const { return stderr_; }
  fs::path Dir() const { return dir_.Path(); }

 private:
  test::TempFolder dir_;
  LibraryLoader::Module module_ = nullptr;
  std::string stderr_;
};

// The entry points as the binding declares them (stdcall on 32-bit Windows).
using CountFn = QMX42R_GetNumberOfDevices_t;
using SerialFn = QMX42R_GetSerialNumber_t;
using OpenBySerialFn = QMX42R_OpenBySerialNumber_t;
using OpenFn = QMX42R_Open_t;
using HandleFn = QMX42R_Start_t;
using StatusFn = QMX42R_GetStatus_t;

// Read in binary so that line ends arrive as written. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SimEnvironment, SetsUnitsSpeedTriggerPeriodFaultsAndLogFile) {
  const test::TempFolder logDir("qmx42r-sim-log");
  const fs::path log = logDir / "calls.log";
  FreshSimLibrary lib(Environment{{"QMX42R_SIM_UNITS", "11;12:mode=1,steptime=65536,steps=1|2"},
                       {"QMX42R_SIM_SPEED", "1000"},
                       {"QMX42R_SIM_TRIGGER_MS", "200"},
                       {"QMX42R_SIM_FAULTS", "QMX42R_GetSerialNumber=5@2"},
                       {"QMX42R_SIM_LOG", log.string()}});
  EXPECT_EQ(lib.Stderr(), "");
  const auto count = lib.Get<CountFn>("QMX42R_GetNumberOfDevices");
  const auto serialAt = lib.Get<SerialFn>("QMX42R_GetSerialNumber");
  const auto open = lib.Get<OpenBySerialFn>("QMX42R_OpenBySerialNumber");
  const auto start = lib.Get<HandleFn>("QMX42R_Start");
  const auto status = lib.Get<StatusFn>("QMX42R_GetStatus");
  ASSERT_TRUE(count && serialAt && open && start && status);

  std::int32_t n = 0, serial = 0;
  ASSERT_EQ(count(&n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(serialAt(0, &serial), 0);
  EXPECT_EQ(serial, 11);
  // The rule 5@2 counts calls, not indexes: the call for index 0 was the first and this is the
  // second. It has no '+', so the same call succeeds right after.
  EXPECT_EQ(serialAt(1, &serial), 5) << "the fault armed from the environment";
  EXPECT_EQ(serialAt(1, &serial), 0);
  EXPECT_EQ(serial, 12);

  // Two steps of 65.536 s: over in about 131 ms at speed 1000, while at speed 1
  // the deadline below would pass long before.
  std::uint8_t h = 0, st = 0, detail = 0;
  ASSERT_EQ(open(12, &h), 0);
  ASSERT_EQ(start(h), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until the status reads 1 or the deadline passes. The comma expression sleeps 5 ms only
  // when both earlier conditions ask for another round, and its value of true keeps the loop
  // going.
  do {
    ASSERT_EQ(status(h, &st, &detail), 0);
  } while (st != 1 && std::chrono::steady_clock::now() < deadline &&
           (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true));
  EXPECT_EQ(st, 1);

  // Every call so far is in the file, one line each.
  const std::string written = ReadFile(log);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. It stops before the first status value, which depends on timing.
  EXPECT_EQ(written.rfind("QMX42R_GetNumberOfDevices -> 0 count=2\n"
                          "QMX42R_GetSerialNumber index=0 -> 0 serial=11\n"
                          "QMX42R_GetSerialNumber index=1 -> 5 injected\n"
                          "QMX42R_GetSerialNumber index=1 -> 0 serial=12\n"
                          "QMX42R_OpenBySerialNumber serial=12 -> 0 handle=1\n"
                          "QMX42R_Start handle=1 -> 0\n"
                          "QMX42R_GetStatus handle=1 -> 0 status=",
                          0),
            0u)
      << written;

  // The trigger period applies to units configured later as well: rising
  // edges at 100, 300, ... ms.
  const auto manual = lib.Get<void (*)(std::int32_t)>("qmxsim_UseManualClock");
  const auto advance = lib.Get<void (*)(std::int64_t)>("qmxsim_AdvanceClock");
  const auto configure = lib.Get<std::int32_t (*)(const char*)>("qmxsim_Configure");
  const auto reset = lib.Get<void (*)()>("qmxsim_Reset");
  ASSERT_TRUE(manual && advance && configure && reset);
  // From here simulated time moves only through advance, so the edge can be met to the
  // microsecond.
  manual(1);
  ASSERT_EQ(configure("21:mode=2,steps=1|2,state=waiting"), 0);
  ASSERT_EQ(open(21, &h), 0);
  // One microsecond short of the first rising edge, at half the 200 ms period: the unit still
  // reports 2, and the next microsecond turns that into 3.
  advance(99'999);
  ASSERT_EQ(status(h, &st, &detail), 0);
  EXPECT_EQ(st, 2);
  advance(1);
  ASSERT_EQ(status(h, &st, &detail), 0);
  EXPECT_EQ(st, 3);

  // Reset: the environment's units and faults again.
  reset();
  ASSERT_EQ(count(&n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(serialAt(0, &serial), 0);
  EXPECT_EQ(serialAt(0, &serial), 5);
}

// The log's name may lie in a shared folder: what another user planted there
// is not written through, and the log is its owner's alone.
#ifndef _WIN32
TEST(SimEnvironment, TheLogIsNeverWrittenThroughALinkAndIsReadableByItsOwnerOnly) {
  const test::TempFolder logDir("qmx42r-sim-log");
  const fs::path target = logDir / "someone-elses.txt";
  {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the library loads.
    std::ofstream(target) << "kept";
  }
  const fs::path link = logDir / "calls.log";
  fs::create_symlink(target, link);
  {
    // A refused log does not keep the library from loading. It is unloaded at the end of this
    // block, so a write made while unloading would also show in the target.
    FreshSimLibrary lib(Environment{{"QMX42R_SIM_LOG", link.string()}});
    EXPECT_NE(lib.Stderr().find("QMX42R_SIM_LOG: cannot open '" + link.string() + "' for writing"), std::string::npos)
        << lib.Stderr();
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_TRUE(fs::is_symlink(link));

  const fs::path fresh = logDir / "fresh.log";
  FreshSimLibrary lib(Environment{{"QMX42R_SIM_LOG", fresh.string()}});
  EXPECT_EQ(lib.Stderr(), "");
  // Compared for equality, so one permission bit for group or others fails the test.
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(SimEnvironment, MalformedSettingIsReportedOnceAndNoUnitIsAttached) {
  const struct {
    const char* variable;
    const char* value;
    const char* said;
  } rows[] = {
      {"QMX42R_SIM_UNITS", "42001;4x", "QMX42R_SIM_UNITS: serial number '4x' is not a whole number"},
      {"QMX42R_SIM_SPEED", "0", "QMX42R_SIM_SPEED: '0' is not a number from 0.001 to 1000"},
      {"QMX42R_SIM_TRIGGER_MS", "1s", "QMX42R_SIM_TRIGGER_MS: '1s'"},
      {"QMX42R_SIM_FAULTS", "QMX42R_Start=7", "QMX42R_SIM_FAULTS: fault 'QMX42R_Start=7' is not of the form"},
      {"QMX42R_SIM_LOG", "/nonexistent-qmx42r-dir/calls.log",
       "QMX42R_SIM_LOG: cannot open '/nonexistent-qmx42r-dir/calls.log' for writing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    FreshSimLibrary lib(Environment{{row.variable, row.value}});
    const std::string& said = lib.Stderr();
    EXPECT_NE(said.find(row.said), std::string::npos) << said;
    EXPECT_NE(said.find("no units are attached"), std::string::npos) << said;
    // A single line end in all: the reason and the note about the units share one line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const auto count = lib.Get<CountFn>("QMX42R_GetNumberOfDevices");
    const auto open = lib.Get<OpenFn>("QMX42R_Open");
    ASSERT_TRUE(count && open);
    // Not a possible count, so the 0 expected below must have been written by the call.
    std::int32_t n = -1;
    EXPECT_EQ(count(&n), 0);
    EXPECT_EQ(n, 0);
    std::uint8_t h = 0;
    // The library stays callable after a bad setting: counting succeeds with 0 units, and opening
    // returns an error code.
    EXPECT_EQ(open(&h), 2);
  }
}

}  // namespace
}  // namespace qmx
