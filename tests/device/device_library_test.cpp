/*
 * Checks how DeviceLibrary loads a library, fills a table of entry points and unloads it again,
 * and how a driver library is probed. The module handle and the table belong to the caller, and a
 * handle that is not null marks the library as loaded, so a second load has nothing to do. Entry
 * points may be called only between a successful load and the free. A failed load must leave
 * handle and table empty and give a reason. IsLibraryLoaded asks from outside whether the library
 * is still in the process.
 */
#include "device/device_library.h"

#include <gtest/gtest.h>

#include <string>

#include "core/tool_state.h"
#include "platform/library_loader.h"
#include "tests/support/loaded_library.h"

namespace qmx {
namespace {

using test::IsLibraryLoaded;

// The handle and table that a DeviceLibrary fills in. They live outside it, so two DeviceLibrary
// objects can work on the same pair.
struct Binding {
  ToolState state;
  EntryPointTable table;
};

TEST(DeviceLibrary, BindsAllSixteenEntryPointsAndUnloadsAtTheEnd) {
  Binding b;
  DeviceLibrary library(b.state.libraryModule, b.table, QMX42R_TEST_SIM_LIBRARY);
  ASSERT_TRUE(library.LoadDeviceLibrary());
  EXPECT_NE(b.state.libraryModule, nullptr);
  EXPECT_TRUE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
  // Starts at -1, so the check for a positive count also proves that the call wrote its result.
  std::int32_t count = -1;
  ASSERT_NE(b.table.GetNumberOfDevices, nullptr);
  EXPECT_EQ(b.table.GetNumberOfDevices(&count), 0);
  EXPECT_GT(count, 0);
  EXPECT_NE(b.table.Cancel, nullptr);

  library.FreeDeviceLibrary();
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

TEST(DeviceLibrary, SecondLoadReturnsTrueWithoutLoadingAgain) {
  Binding b;
  DeviceLibrary first(b.state.libraryModule, b.table, QMX42R_TEST_SIM_LIBRARY);
  ASSERT_TRUE(first.LoadDeviceLibrary());
  void* module = b.state.libraryModule;
  // A binding that would fail if it loaded anything: it must not try.
  DeviceLibrary second(b.state.libraryModule, b.table, QMX42R_TEST_MISSING_LIBRARY);
  // It finds the handle already set by `first` and returns true before its own path matters.
  EXPECT_TRUE(second.LoadDeviceLibrary());
  EXPECT_TRUE(first.LoadDeviceLibrary());
  EXPECT_EQ(b.state.libraryModule, module);
  // One free is enough after three successful loads: the repeated ones took no further reference
  // to the library.
  first.FreeDeviceLibrary();
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

// The first row fails late, when the library is already loaded and lacks one entry point, so it
// has to be unloaded again. The other rows fail in the system's loader, whose wording differs by
// platform.
TEST(DeviceLibrary, RefusesBrokenInstallationsAndLeavesNothingLoaded) {
  const struct {
    const char* name;
    const char* path;
    const char* reason;  // part of what the failure says after the library's name
  } rows[] = {
      {"library without QMX42R_Cancel", QMX42R_TEST_NO_CANCEL_LIBRARY, "the entry point QMX42R_Cancel is missing"},
#ifdef _WIN32
      // The system's own words, then its error code.
      {"missing file", QMX42R_TEST_MISSING_LIBRARY, "(error 126)"},
      {"file that is not a library", QMX42R_TEST_NOT_A_LIBRARY, "(error 193)"},
#else
      {"missing file", QMX42R_TEST_MISSING_LIBRARY, "No such file"},
      {"file that is not a library", QMX42R_TEST_NOT_A_LIBRARY, "file too short"},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Binding b;
    DeviceLibrary library(b.state.libraryModule, b.table, row.path);
    EXPECT_FALSE(library.LoadDeviceLibrary());
    EXPECT_EQ(b.state.libraryModule, nullptr);
    EXPECT_FALSE(IsLibraryLoaded(row.path));
    // No pointer into an unloaded library survives in the table.
    EXPECT_EQ(b.table.GetNumberOfDevices, nullptr);
    EXPECT_EQ(b.table.Start, nullptr);
    // Which library failed and why, for a front end that shows it.
    EXPECT_EQ(library.FailureReason().rfind(std::string(row.path) + ": ", 0), 0u) << library.FailureReason();
    EXPECT_NE(library.FailureReason().find(row.reason), std::string::npos) << library.FailureReason();
  }
}

TEST(DriverProbe, LoadsAndUnloadsTheDriverOrSaysWhy) {
  std::string reason;
  EXPECT_TRUE(ProbeDriverLibrary(QMX42R_TEST_DRIVER_LIBRARY, reason));
  EXPECT_TRUE(reason.empty());
  // The probe only tries the library out: a success leaves it unloaded too.
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_DRIVER_LIBRARY));
  EXPECT_FALSE(ProbeDriverLibrary(QMX42R_TEST_MISSING_LIBRARY, reason));
  EXPECT_NE(reason.find(QMX42R_TEST_MISSING_LIBRARY), std::string::npos) << reason;
  // The system's own reason follows the name.
#ifdef _WIN32
  EXPECT_NE(reason.find("(error 126)"), std::string::npos) << reason;
#else
  EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
#endif
}

// The handle is still null, which is what tells the free that there is nothing to unload.
TEST(DeviceLibrary, FreeWithoutALoadedLibraryDoesNothing) {
  Binding b;
  DeviceLibrary library(b.state.libraryModule, b.table, QMX42R_TEST_SIM_LIBRARY);
  library.FreeDeviceLibrary();
  EXPECT_EQ(b.state.libraryModule, nullptr);
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

// The system counts the holders of a library. `other` and `library` make two, the first free
// leaves one, and the second must find the handle cleared and leave that one alone.
TEST(DeviceLibrary, FreeingTwiceUnloadsOnce) {
  Binding b;
  // Another holder keeps the library loaded; a double unload would drop its
  // reference too.
  LibraryLoader::Module other = LibraryLoader::Load(QMX42R_TEST_SIM_LIBRARY);
  ASSERT_NE(other, nullptr);
  DeviceLibrary library(b.state.libraryModule, b.table, QMX42R_TEST_SIM_LIBRARY);
  ASSERT_TRUE(library.LoadDeviceLibrary());
  library.FreeDeviceLibrary();
  library.FreeDeviceLibrary();
  EXPECT_TRUE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
  LibraryLoader::Unload(other);
  // Now the last holder is gone. This shows that the library was still loaded above only because
  // of `other`, not because a free had failed.
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

}  // namespace
}  // namespace qmx
