#pragma once

#include <cstdint>
#include <string>

namespace qmx {

// A file opened for reading with exclusive sharing: while it is open, no one
// else can open it (Windows: share mode 0) or take its lock (elsewhere: an
// exclusive advisory lock, the closest the system offers), and opening fails
// while someone else holds it. Offsets and the length are 64-bit.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // `path` is UTF-8. False when the file is missing, not a regular file, not
  // readable, or held by someone else. Closes a file opened before.
  bool OpenExclusive(const std::string& path);
  void Close();
  bool IsOpen() const;

  // The current length in bytes.
  bool Length(std::uint64_t& length) const;

  // Reads up to `count` bytes at `offset` into `buffer`; `bytesRead` is less
  // than `count` only at the end of the file. False on a read error.
  bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE; nullptr when closed
#else
  int fd_ = -1;
#endif
};

}  // namespace qmx
