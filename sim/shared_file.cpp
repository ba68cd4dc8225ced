#include "shared_file.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#include <vector>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace qmx::sim {

namespace {

// A call holds the lock for a few file writes. One that holds it far longer
// is stopped or hung (or another user holds the file on purpose); waiting
// for it forever would hang every program on the units.
constexpr auto kLockWaitsAtMost = std::chrono::seconds(5);

// Tries `attempt` until it succeeds, fails for another reason than a lock
// held elsewhere, or the wait is over. `attempt` returns 1 for locked, 0 for
// held elsewhere, -1 for an error.
template <typename Attempt>
int LockWithin(Attempt attempt) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kLockWaitsAtMost;
  auto pause = std::chrono::microseconds(100);
  while (true) {
    const int got = attempt();
    if (got != 0 || std::chrono::steady_clock::now() >= giveUpAt) return got;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

// Made when said: the library's settings are read (and the file locked)
// while it is loaded, before the static objects of this file may exist.
std::string LockHeldText() {
  return "another process has held its lock for more than " + std::to_string(kLockWaitsAtMost.count()) + " s";
}

}  // namespace

#if defined(_WIN32)

namespace {

std::string SystemErrorText(DWORD code) { return "Windows error " + std::to_string(code); }

// The lock is taken on one byte far past any data: Windows locks keep other
// handles from reading and writing the bytes they cover, and the data must
// stay readable to the process that holds the lock through another handle.
constexpr DWORD kLockOffsetHigh = 0x40000000;

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// A symbolic link or junction is opened itself (and refused by Open), not
// followed: someone else may have planted it in a shared folder. No
// security attributes: the handle is not inherited by programs this
// process starts.
HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IdentityOfHandle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

void SharedFile::SetErrorFromSystem() { error_ = SystemErrorText(GetLastError()); }

SharedFile::Opened SharedFile::Open(const std::string& path) {
  Close();
  HANDLE handle = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return Opened::kMissing;
    error_ = SystemErrorText(code);
    return Opened::kFailed;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    error_ = "not a regular file";
    return Opened::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    SetErrorFromSystem();
    CloseHandle(handle);
    return Opened::kFailed;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    error_ = "it is a symbolic link or junction";
    return Opened::kFailed;
  }
  handle_ = handle;
  return Opened::kYes;
}

bool SharedFile::CreateBeside(const std::string& path, std::string& createdPath) {
  Close();
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; ++tries) {
    createdPath = path + ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    HANDLE handle = OpenHandle(createdPath, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  SetErrorFromSystem();
  return false;
}

bool SharedFile::IsOpen() const { return handle_ != nullptr; }

void SharedFile::Close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool SharedFile::Lock() {
  const int got = LockWithin([&] {
    OVERLAPPED overlapped = At(0);
    overlapped.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(static_cast<HANDLE>(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &overlapped)) {
      return 1;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? 0 : -1;
  });
  if (got == 1) return true;
  if (got == 0) {
    error_ = LockHeldText();
  } else {
    SetErrorFromSystem();
  }
  return false;
}

void SharedFile::Unlock() {
  OVERLAPPED overlapped = At(0);
  overlapped.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &overlapped);
}

bool SharedFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    OVERLAPPED overlapped = At(offset);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), bytes, chunk, &got, &overlapped)) {
      const DWORD code = GetLastError();
      error_ = code == ERROR_HANDLE_EOF ? "the file ends early" : SystemErrorText(code);
      return false;
    }
    if (got == 0) {
      error_ = "the file ends early";
      return false;
    }
    bytes += got;
    offset += got;
    size -= got;
  }
  return true;
}

bool SharedFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    OVERLAPPED overlapped = At(offset);
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes, chunk, &put, &overlapped) || put == 0) {
      SetErrorFromSystem();
      return false;
    }
    bytes += put;
    offset += put;
    size -= put;
  }
  return true;
}

bool SharedFile::Size(std::uint64_t& size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &length)) {
    SetErrorFromSystem();
    return false;
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool SharedFile::SetSize(std::uint64_t size) {
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &info, sizeof info)) return true;
  SetErrorFromSystem();
  return false;
}

bool SharedFile::Flush() {
  if (FlushFileBuffers(static_cast<HANDLE>(handle_))) return true;
  SetErrorFromSystem();
  return false;
}

bool SharedFile::Unlinked() {
  FILE_STANDARD_INFO info;
  if (!GetFileInformationByHandleEx(static_cast<HANDLE>(handle_), FileStandardInfo, &info, sizeof info)) {
    SetErrorFromSystem();
    return true;
  }
  return info.DeletePending || info.NumberOfLinks == 0;
}

bool SharedFile::Identity(FileIdentity& identity) {
  if (IdentityOfHandle(static_cast<HANDLE>(handle_), identity)) return true;
  SetErrorFromSystem();
  return false;
}

bool SharedFile::IdentityOfPath(const std::string& path, FileIdentity& identity) {
  HANDLE handle = OpenHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(handle, identity);
  CloseHandle(handle);
  return known;
}

namespace {

// Replaces `to` by `from` with POSIX semantics (Windows 10 1809 and later):
// unlike MoveFileEx, this succeeds while other processes, and this one, have
// `to` open (they opened it sharing deletion), and they go on reading the old
// file, as on Linux. The names are not in every SDK's headers; the values are
// the system's.
bool ReplaceOpenFile(const std::string& from, const std::string& to) {
  constexpr int kFileRenameInfoEx = 22;
  constexpr DWORD kReplaceIfExists = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  wchar_t target[MAX_PATH * 4];
  const int length = MultiByteToWideChar(CP_ACP, 0, to.c_str(), -1, target, MAX_PATH * 4);
  if (length <= 0) return false;
  wchar_t full[MAX_PATH * 4];
  const DWORD fullLength = GetFullPathNameW(target, MAX_PATH * 4, full, nullptr);
  if (fullLength == 0 || fullLength >= MAX_PATH * 4) return false;
  HANDLE handle = CreateFileA(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::size_t nameBytes = fullLength * sizeof(wchar_t);
  std::vector<unsigned char> info(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(info.data(), &flags, sizeof flags);  // the union of ReplaceIfExists and Flags
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, full, nameBytes);
  const BOOL renamed = SetFileInformationByHandle(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                                  info.data(), static_cast<DWORD>(info.size()));
  CloseHandle(handle);
  return renamed != 0;
}

}  // namespace

bool SharedFile::Publish(const std::string& from, const std::string& to, bool replace, bool& existed,
                         std::string& error) {
  existed = false;
  if (replace && ReplaceOpenFile(from, to)) return true;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExA(from.c_str(), to.c_str(), flags)) return true;
  const DWORD code = GetLastError();
  DeleteFileA(from.c_str());
  if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
    existed = true;
    return true;
  }
  error = SystemErrorText(code);
  return false;
}

void SharedFile::Remove(const std::string& path) { DeleteFileA(path.c_str()); }

#else

void SharedFile::SetErrorFromSystem() { error_ = std::strerror(errno); }

SharedFile::Opened SharedFile::Open(const std::string& path) {
  Close();
  // Not blocking, so that a FIFO named by mistake cannot hang the open; a
  // regular file ignores the flag. Not through a link, which someone else
  // may have planted in a shared folder.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return Opened::kMissing;
    if (errno == ELOOP) {
      error_ = "it is a symbolic link";
    } else {
      SetErrorFromSystem();
    }
    return Opened::kFailed;
  }
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error_ = "not a regular file";
    return Opened::kFailed;
  }
  // Whoever can write the file decides what every program believes of the
  // units: only a file of our own, closed to others, is used.
  if (info.st_uid != geteuid()) {
    close(fd);
    error_ = "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    return Opened::kFailed;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    error_ = "other users can write to it";
    return Opened::kFailed;
  }
  fd_ = fd;
  return Opened::kYes;
}

bool SharedFile::CreateBeside(const std::string& path, std::string& createdPath) {
  Close();
  std::string pattern = path + ".new-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromSystem();
    return false;
  }
  fd_ = fd;
  createdPath = name.data();
  return true;
}

bool SharedFile::IsOpen() const { return fd_ >= 0; }

void SharedFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool SharedFile::Lock() {
  const int got = LockWithin([&] {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return 1;
    return errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  });
  if (got == 1) return true;
  if (got == 0) {
    error_ = LockHeldText();
  } else {
    SetErrorFromSystem();
  }
  return false;
}

void SharedFile::Unlock() { flock(fd_, LOCK_UN); }

bool SharedFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      error_ = "the file ends early";
      return false;
    }
    const ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetErrorFromSystem();
      return false;
    }
    if (got == 0) {
      error_ = "the file ends early";
      return false;
    }
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SharedFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      SetErrorFromSystem();
      return false;
    }
    bytes += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool SharedFile::Size(std::uint64_t& size) {
  struct stat info{};
  if (fstat(fd_, &info) != 0) {
    SetErrorFromSystem();
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool SharedFile::SetSize(std::uint64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  SetErrorFromSystem();
  return false;
}

bool SharedFile::Flush() {
  if (fsync(fd_) == 0) return true;
  SetErrorFromSystem();
  return false;
}

bool SharedFile::Unlinked() {
  struct stat info{};
  if (fstat(fd_, &info) != 0) {
    SetErrorFromSystem();
    return true;
  }
  return info.st_nlink == 0;
}

bool SharedFile::Identity(FileIdentity& identity) {
  struct stat info{};
  if (fstat(fd_, &info) != 0) {
    SetErrorFromSystem();
    return false;
  }
  identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool SharedFile::IdentityOfPath(const std::string& path, FileIdentity& identity) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return false;
  identity = FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return true;
}

bool SharedFile::Publish(const std::string& from, const std::string& to, bool replace, bool& existed,
                         std::string& error) {
  existed = false;
  if (replace) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    unlink(from.c_str());
    return false;
  }
  // A hard link puts the file in place only if nothing is there yet, and in
  // one step; the temporary name is dropped afterwards.
  const int linked = link(from.c_str(), to.c_str());
  const int code = errno;
  unlink(from.c_str());
  if (linked == 0) return true;
  if (code == EEXIST) {
    existed = true;
    return true;
  }
  error = std::strerror(code);
  return false;
}

void SharedFile::Remove(const std::string& path) { unlink(path.c_str()); }

#endif

}  // namespace qmx::sim
