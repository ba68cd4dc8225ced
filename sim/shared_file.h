#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmx::sim {

// Where a file lives on its file system: tells whether a path still names the
// same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A regular file that several processes read and write in place, taking turns
// through a lock on the whole file (flock on Linux, LockFileEx on Windows).
// Every failure leaves a text in LastError().
class SharedFile {
 public:
  enum class Opened { kYes, kMissing, kFailed };

  SharedFile() = default;
  ~SharedFile() { Close(); }
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opens an existing regular file for reading and writing.
  Opened Open(const std::string& path);
  // Creates a new, empty file beside `path` (same directory, a name made from
  // it), for writing a complete file before it is put in place.
  bool CreateBeside(const std::string& path, std::string& createdPath);
  bool IsOpen() const;
  // Releases the file (and with it a lock this process holds through it).
  void Close();

  // Waits until no other process holds the lock, then holds it.
  bool Lock();
  void Unlock();

  // The whole range or false: an error, or the file ends before the range does.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  bool Size(std::uint64_t& size);
  bool SetSize(std::uint64_t size);
  // Down to the disk.
  bool Flush();
  // True when the path this file was opened by names it no longer: it was
  // removed, or another file was put in its place.
  bool Unlinked();
  bool Identity(FileIdentity& identity);

  const std::string& LastError() const { return error_; }

  // The identity of what `path` names; false when nothing is there or it
  // cannot be looked at.
  static bool IdentityOfPath(const std::string& path, FileIdentity& identity);
  // Puts the closed file `from` in place of `to` in one step, so that no
  // process ever finds `to` half-written. With `replace` an existing `to` is
  // replaced; without it an existing `to` stays, `from` is removed and
  // `existed` says so.
  static bool Publish(const std::string& from, const std::string& to, bool replace, bool& existed,
                      std::string& error);
  static void Remove(const std::string& path);

 private:
  void SetErrorFromSystem();

#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string error_;
};

}  // namespace qmx::sim
