#pragma once

#include <string>

namespace qmx::test {

// Another program holding a file, as a spreadsheet holds the step file it
// shows. On Linux an open descriptor with the exclusive advisory lock, the
// one the tool's exclusive open respects; on Windows an open handle that
// shares everything, the most lenient holder there is, which a share-mode-0
// open must still be refused by.
class FileHolder {
 public:
  FileHolder() = default;
  ~FileHolder() { Release(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // `path` is UTF-8. False when the file cannot be held.
  bool Hold(const std::string& path);
  void Release();

  // Whether someone could have the file to themselves now, that is whether
  // nobody else holds it. Takes the file and lets it go again.
  static bool NobodyHolds(const std::string& path);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace qmx::test
