/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, and
 * tells whether two paths lead to one file. The Windows and POSIX branches keep the same order:
 * check what stands at the path, create the temporary file exclusively, write, flush, close,
 * rename. A failure before creation leaves nothing behind; one after it deletes the temporary file
 * and reports the first error.
 */
#include "platform/replaced_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qmx {

namespace {

// A name for the new file that no other writer of this process or another
// picks at the same time; the exclusive create catches the rest.
std::string NameBeside(const std::string& path, int attempt) {
  // Shared by all threads, so two calls in one process get different numbers.
  static std::atomic<std::uint32_t> counter{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#ifdef _WIN32
  const std::uint64_t process = ::GetCurrentProcessId();
#else
  const auto process = static_cast<std::uint64_t>(::getpid());
#endif
  // Appending to the full path keeps the new file in the target's directory, where a rename need
  // not cross file systems. For "a.png" in process 1234 the first name is "a.png.new-1234-0-" and
  // a number below 1000000007.
  return path + ".new-" + std::to_string(process) + "-" + std::to_string(counter++) + "-" +
         std::to_string((now ^ static_cast<std::uint64_t>(attempt) * 0x9e3779b97f4a7c15ULL) % 1000000007ULL);
}

// Only a name already taken leads to another attempt; other errors end the loop at once.
constexpr int kNameAttempts = 100;

}  // namespace

#ifdef _WIN32

namespace {

std::string SystemText(DWORD code) { return "Windows error " + std::to_string(code); }

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& reason) {
  std::wstring wide;
  if (path.empty() || !Utf8ToWide(path, wide)) {
    reason = "not a valid file name";
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Tested before the directory bit, since a link to a directory carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      reason = "it is a link; give the file itself or a new name";
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      reason = "it is a directory";
      return false;
    }
    // A device name (NUL, COM1) has attributes too, but is no file on a disk.
    HANDLE probe = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A probe that cannot be opened counts as no disk file, so the target is refused.
    const bool disk = probe != INVALID_HANDLE_VALUE && ::GetFileType(probe) == FILE_TYPE_DISK;
    if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    if (!disk) {
      reason = "it is not a regular file";
      return false;
    }
  }
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = 0;
  for (int attempt = 0; attempt < kNameAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
    if (!Utf8ToWide(NameBeside(path, attempt), temporary)) break;
    // CREATE_NEW fails on an existing name instead of opening it, and share mode 0 keeps others
    // out during the write.
    handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    code = ::GetLastError();
    if (handle == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    reason = SystemText(code);
    return false;
  }
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 GiB: 2.5 GiB takes at
    // least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    // A write of zero bytes counts as a failure, or the loop would never end.
    ok = ::WriteFile(handle, bytes.data() + done, chunk, &written, nullptr) != 0 && written > 0;
    done += written;
  }
  // Flushed before the rename, so that the name does not come to stand for data not yet written
  // out.
  if (ok) ok = ::FlushFileBuffers(handle) != 0;
  // Read before CloseHandle, which may overwrite the last error.
  if (!ok) code = ::GetLastError();
  ::CloseHandle(handle);
  // The handle has to be closed by now: its share mode of 0 would block the move.
  if (ok && !::MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    code = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    reason = SystemText(code);
  }
  return ok;
}

bool SameExistingFile(const std::string& first, const std::string& second) {
  const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    std::wstring wide;
    if (!Utf8ToWide(path, wide) || wide.empty()) return false;
    // Access 0 asks for no reading or writing, and the backup flag lets directories open as well.
    // Links are followed, so a link and its target compare equal.
    HANDLE h = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  // The index identifies a file only within its volume, so the serial number must match too. A
  // path that cannot be opened gives false.
  return identity(first, a) && identity(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

#else

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& reason) {
  if (path.empty()) {
    reason = "no file name given";
    return false;
  }
  // New files get what the umask leaves of rw-rw-rw-, as any program's
  // output does; a replaced one keeps its own bits.
  mode_t mode = 0666;
  bool replacing = false;
  struct stat existing {};
  // lstat looks at the name itself; stat would follow a link and hide it from the next check.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      reason = "it is a symbolic link; give the file itself or a new name";
      return false;
    }
    if (S_ISDIR(existing.st_mode)) {
      reason = "it is a directory";
      return false;
    }
    if (!S_ISREG(existing.st_mode)) {
      reason = "it is not a regular file";
      return false;
    }
    // Drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes 0644.
    mode = existing.st_mode & 07777;
    replacing = true;
  } else if (errno != ENOENT) {
    // ENOENT alone means a new name. After any other error it is unknown what stands there, so
    // nothing is written.
    reason = std::strerror(errno);
    return false;
  }

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    temporary = NameBeside(path, attempt);
    // Exclusive and not through a link: only a file made here and now.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  int error = 0;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    // write() may take only part of the bytes; the loop goes on from done.
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so EIO stands in for it.
    if (wrote <= 0) error = wrote < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(wrote);
  }
  // A replacement is created as 0600, so other users cannot open it while it fills. The old bits
  // come after the writes, which can clear set-ID bits, and before the rename; fchmod is not
  // subject to the umask.
  if (error == 0 && replacing && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closed even after a failure, but an earlier error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  // rename() replaces the name itself: a link put there since the check is
  // replaced, not followed.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    // Uses the saved error, as unlink may have changed errno.
    reason = std::strerror(error);
    return false;
  }
  return true;
}

bool SameExistingFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  // stat follows links, so symbolic and hard links to one file match; a missing path gives false,
  // even against itself.
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

#endif

}  // namespace qmx
