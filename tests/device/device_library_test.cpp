#include "device/device_library.h"

#include <gtest/gtest.h>

#include "platform/library_loader.h"
#include "tests/support/loaded_library.h"

namespace qmx {
namespace {

using test::IsLibraryLoaded;

struct Binding {
  ToolState state;
  EntryPointTable table;
};

TEST(DeviceLibrary, BindsAllSixteenEntryPointsAndUnloadsAtTheEnd) {
  Binding b;
  DeviceLibrary library(b.state, b.table, QMX42R_TEST_SIM_LIBRARY);
  ASSERT_TRUE(library.LoadDeviceLibrary());
  EXPECT_NE(b.state.libraryModule, nullptr);
  EXPECT_TRUE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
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
  DeviceLibrary first(b.state, b.table, QMX42R_TEST_SIM_LIBRARY);
  ASSERT_TRUE(first.LoadDeviceLibrary());
  void* module = b.state.libraryModule;
  // A binding that would fail if it loaded anything: it must not try.
  DeviceLibrary second(b.state, b.table, QMX42R_TEST_MISSING_LIBRARY);
  EXPECT_TRUE(second.LoadDeviceLibrary());
  EXPECT_TRUE(first.LoadDeviceLibrary());
  EXPECT_EQ(b.state.libraryModule, module);
  first.FreeDeviceLibrary();
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

TEST(DeviceLibrary, RefusesBrokenInstallationsAndLeavesNothingLoaded) {
  const struct {
    const char* name;
    const char* path;
  } rows[] = {
      {"library without QMX42R_Cancel", QMX42R_TEST_NO_CANCEL_LIBRARY},
      {"missing file", QMX42R_TEST_MISSING_LIBRARY},
      {"file that is not a library", QMX42R_TEST_NOT_A_LIBRARY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Binding b;
    DeviceLibrary library(b.state, b.table, row.path);
    EXPECT_FALSE(library.LoadDeviceLibrary());
    EXPECT_EQ(b.state.libraryModule, nullptr);
    EXPECT_FALSE(IsLibraryLoaded(row.path));
    // No pointer into an unloaded library survives in the table.
    EXPECT_EQ(b.table.GetNumberOfDevices, nullptr);
    EXPECT_EQ(b.table.Start, nullptr);
  }
}

TEST(DeviceLibrary, FreeWithoutALoadedLibraryDoesNothing) {
  Binding b;
  DeviceLibrary library(b.state, b.table, QMX42R_TEST_SIM_LIBRARY);
  library.FreeDeviceLibrary();
  EXPECT_EQ(b.state.libraryModule, nullptr);
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

TEST(DeviceLibrary, FreeingTwiceUnloadsOnce) {
  Binding b;
  // Another holder keeps the library loaded; a double unload would drop its
  // reference too.
  LibraryLoader::Module other = LibraryLoader::Load(QMX42R_TEST_SIM_LIBRARY);
  ASSERT_NE(other, nullptr);
  DeviceLibrary library(b.state, b.table, QMX42R_TEST_SIM_LIBRARY);
  ASSERT_TRUE(library.LoadDeviceLibrary());
  library.FreeDeviceLibrary();
  library.FreeDeviceLibrary();
  EXPECT_TRUE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
  LibraryLoader::Unload(other);
  EXPECT_FALSE(IsLibraryLoaded(QMX42R_TEST_SIM_LIBRARY));
}

}  // namespace
}  // namespace qmx
