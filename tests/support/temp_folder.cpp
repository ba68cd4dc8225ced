#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <system_error>

namespace qmx::test {

TempFolder::TempFolder(const std::string& stem) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    ADD_FAILURE() << "no temporary folder: " << error.message();
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / (stem + "-" + std::to_string(random()));
    // create_directory is false for a folder that already exists: another
    // name is tried, so that no one else's folder is taken over.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "could not make a temporary folder under " << base.string();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qmx::test
