#pragma once

#include <filesystem>
#include <string>

namespace qmx::test {

// Whether the library at this path is loaded in this process, asked without
// loading it or taking a reference to it.
bool IsLibraryLoaded(const std::string& path);

// The full path of the loaded library with this file name (as the tool's
// binding loaded it by its bare name), or "" when no such library is loaded.
std::string LoadedLibraryPath(const std::string& fileName);

// A path from UTF-8 text (on Windows the narrow string is not UTF-8).
std::filesystem::path FromUtf8(const std::string& text);

// The same file: both paths name one existing file, however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace qmx::test
