/*
 * Keeps a file open so that a program wanting it exclusively is refused, and probes whether a file
 * is free. Hold lets go of any earlier file first, and a failed Hold leaves nothing held. The
 * Windows half relies on share modes, the other on flock.
 */
#include "tests/support/file_holder.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qmx::test {

#ifdef _WIN32

namespace {

HANDLE OpenShared(const std::string& path, DWORD share) {
  std::wstring wide;
  if (!Utf8ToWide(path, wide) || wide.empty()) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool FileHolder::Hold(const std::string& path) {
  Release();
  HANDLE h = OpenShared(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

void FileHolder::Release() {
  if (handle_ != nullptr) {
    ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
}

bool FileHolder::NobodyHolds(const std::string& path) {
  // Share mode 0 conflicts even with a reader's handle that shares everything. A file that cannot
  // be opened also gives false.
  HANDLE h = OpenShared(path, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

#else

bool FileHolder::Hold(const std::string& path) {
  Release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB makes a taken lock fail at once instead of blocking the test.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void FileHolder::Release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool FileHolder::NobodyHolds(const std::string& path) {
  // The lock belongs to the open file description, so this second open conflicts even with a
  // holder in the same process. The destructor gives it back.
  FileHolder probe;
  return probe.Hold(path);
}

#endif

}  // namespace qmx::test
