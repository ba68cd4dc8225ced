#include "platform/read_only_file.h"

#include <cstdint>
#include <limits>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qmx {

#ifdef _WIN32

bool ReadOnlyFile::OpenExclusive(const std::string& path) {
  Close();
  std::wstring wide;
  if (!Utf8ToWide(path, wide) || wide.empty()) return false;
  // Share mode 0: the open fails while anyone else has the file open, and no
  // one else can open it until we close it.
  HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Only files on a disk: a device name (NUL, CON, COM1, a pipe) opens too,
  // but is no file of steps.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return false;
  }
  handle_ = h;
  return true;
}

void ReadOnlyFile::Close() {
  if (handle_ != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
}

bool ReadOnlyFile::IsOpen() const { return handle_ != nullptr; }

bool ReadOnlyFile::Length(std::uint64_t& length) const {
  if (handle_ == nullptr) return false;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(static_cast<HANDLE>(handle_), &size) || size.QuadPart < 0) return false;
  length = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) const {
  bytesRead = 0;
  if (handle_ == nullptr || offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
  LARGE_INTEGER wanted{};
  wanted.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER reached{};
  if (!::SetFilePointerEx(static_cast<HANDLE>(handle_), wanted, &reached, FILE_BEGIN)) return false;
  if (reached.QuadPart != wanted.QuadPart) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (bytesRead < count) {
    DWORD got = 0;
    if (!::ReadFile(static_cast<HANDLE>(handle_), out + bytesRead, count - bytesRead, &got, nullptr)) return false;
    if (got == 0) break;  // end of file
    bytesRead += got;
  }
  return true;
}

#else

bool ReadOnlyFile::OpenExclusive(const std::string& path) {
  Close();
  // Only regular files are taken, and nothing else is even opened: opening
  // a device can act on it (a tape rewinds, a serial line raises its
  // signals). O_NONBLOCK keeps a FIFO put in its place meanwhile from
  // blocking the open, and the file opened must be the one looked at.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
    ::close(fd);
    return false;
  }
  // Linux has no share modes; an exclusive lock is the closest: it fails
  // while another holder has it and keeps others out until we close. A
  // shared lock would keep out writers that lock no worse (and those that do
  // not lock, no better), but would let a second reader in, which Windows
  // does not; and anyone who can read the file can take an exclusive lock on
  // it whichever we ask for, so it would not keep a hostile reader from
  // holding the file either.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // releases the lock with the last descriptor
    fd_ = -1;
  }
}

bool ReadOnlyFile::IsOpen() const { return fd_ >= 0; }

bool ReadOnlyFile::Length(std::uint64_t& length) const {
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return false;
  length = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) const {
  bytesRead = 0;
  if (fd_ < 0) return false;
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kMaxOffset || count > kMaxOffset - offset) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (bytesRead < count) {
    const ssize_t got = ::pread(fd_, out + bytesRead, count - bytesRead, static_cast<off_t>(offset + bytesRead));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;  // end of file
    bytesRead += static_cast<std::uint32_t>(got);
  }
  return true;
}

#endif

}  // namespace qmx
