#pragma once

#include <filesystem>
#include <string>

namespace qmx::test {

// A new, empty folder of this test's own under the system's temporary
// folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qmx::test
