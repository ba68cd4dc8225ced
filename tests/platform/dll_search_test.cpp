// Where the tool's libraries are found on Windows: beside the program, then
// on the PATH; never in the current working folder, where anyone can leave a
// QMX42R.dll (opening a file from a download folder is enough to make that
// folder the current one).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/library_loader.h"
#include "tests/support/loaded_library.h"

namespace qmx {
namespace {

using test::FromUtf8;
using test::IsLibraryLoaded;
using test::LoadedLibraryPath;
using test::SameFile;

const std::string kPlanted = QMX42R_TEST_PLANTED_DIR;

bool PlantedCodeRan() { return ::GetEnvironmentVariableW(L"QMX42R_PLANTED_CODE_RAN", nullptr, 0) != 0; }

// Each test starts with the planted folder as its current folder.
class DllSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(FromUtf8(kPlanted + "/QMX42R.dll")));
    ASSERT_TRUE(std::filesystem::exists(FromUtf8(kPlanted + "/qmx42r_probe.dll")));
    ASSERT_FALSE(PlantedCodeRan());
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(FromUtf8(kPlanted));
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// The folder of the simulated units is on the PATH of the tests (as the
// maker's installer puts its folder there): the device library comes from
// there, past the planted copy in the current folder.
TEST_F(DllSearch, DeviceLibraryIsFoundOnThePathAndNeverInTheCurrentFolder) {
  LibraryLoader::Module module = LibraryLoader::Load("QMX42R.dll");
  ASSERT_NE(module, nullptr);
  const std::string found = LoadedLibraryPath("QMX42R.dll");
  EXPECT_TRUE(SameFile(found, QMX42R_TEST_SIM_LIBRARY)) << found;
  EXPECT_NE(LibraryLoader::Lookup(module, "QMX42R_GetNumberOfDevices"), nullptr);
  EXPECT_FALSE(IsLibraryLoaded(kPlanted + "/QMX42R.dll"));
  EXPECT_FALSE(PlantedCodeRan());
  LibraryLoader::Unload(module);
}

TEST_F(DllSearch, LibraryBesideTheProgramComesFirst) {
  LibraryLoader::Module module = LibraryLoader::Load("qmx42r_probe.dll");
  ASSERT_NE(module, nullptr);
  const std::string found = LoadedLibraryPath("qmx42r_probe.dll");
  EXPECT_TRUE(SameFile(found, QMX42R_TEST_PROBE_LIBRARY)) << found;
  using Probe = int (*)();
  const auto probe = reinterpret_cast<Probe>(LibraryLoader::Lookup(module, "qmx42r_search_probe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 1);
  EXPECT_FALSE(PlantedCodeRan());
  LibraryLoader::Unload(module);
}

// The planted copy is a real threat, and these tests can see it: the
// system's plain search order, current folder included, loads it and runs
// its code.
TEST_F(DllSearch, ThePlainSearchOrderWouldRunThePlantedLibrary) {
  ASSERT_TRUE(::SetDllDirectoryW(nullptr));
  HMODULE module = ::LoadLibraryW(L"QMX42R.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(SameFile(LoadedLibraryPath("QMX42R.dll"), kPlanted + "/QMX42R.dll"));
  EXPECT_TRUE(PlantedCodeRan());
  ::FreeLibrary(module);
  ::SetEnvironmentVariableW(L"QMX42R_PLANTED_CODE_RAN", nullptr);
}

}  // namespace
}  // namespace qmx
