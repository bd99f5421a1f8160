/*
 * Thin helpers over POSIX: environment lookups, a temp folder, path joining, process and thread
 * ids, the local wall-clock time, and opening owner-only files. OpenPrivateFile opens the file
 * non-blocking, accepts only a regular file, then restores blocking writes. OpenPrivateStream
 * wraps that descriptor in a FILE and preserves errno on every failure path.
 */
#include "platform/os/KalvOs.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace KalvOs {

std::string EnvValue(const char* name) {
  if (name == nullptr) return {};
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string TempFolder() {
  std::string tmp = EnvValue("TMPDIR");
  // TMPDIR is used only when it is an absolute path; an unset, empty or relative value falls back
  // to /tmp.
  if (!tmp.empty() && tmp[0] == kPathSeparator) return tmp;
  return "/tmp";
}

// Empty when USERPROFILE is unset.
std::string ProfileFolder() { return EnvValue("USERPROFILE"); }

bool JoinPath(std::string& out, const std::string& folder, const std::string& name,
              std::size_t capacity) {
  out.clear();
  std::string joined = folder;
  // An empty folder leaves the name alone, with no separator added.
  if (!joined.empty() && joined.back() != kPathSeparator) joined += kPathSeparator;
  joined += name;
  // Capacity counts a terminating zero: "/tmp" plus "a.log" gives "/tmp/a.log", 10 characters,
  // which needs a capacity of 11. On failure out stays empty.
  if (joined.size() + 1 > capacity) return false;
  out = std::move(joined);
  return true;
}

std::string LoadableFilePath(const std::string& path) {
  // A bare name becomes "./name", so the result always contains a separator and is read as a path.
  return path.find(kPathSeparator) == std::string::npos ? std::string(".") + kPathSeparator + path : path;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

// The kernel's thread id, fetched through the raw syscall.
unsigned long ThreadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

LocalClock LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch()).count();
  // Seconds and milliseconds both come from the one clock reading, so they never disagree.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  LocalClock clock;
  clock.year = tm.tm_year + 1900;
  clock.month = tm.tm_mon + 1;
  clock.day = tm.tm_mday;
  clock.hour = tm.tm_hour;
  clock.minute = tm.tm_min;
  clock.second = tm.tm_sec;
  clock.millisecond = static_cast<int>(ms % 1000);
  return clock;
}

namespace {

int CloseAndFail(int fd, int error) {
  ::close(fd);
  // errno is set after close, which could otherwise overwrite it.
  errno = error;
  return -1;
}

}  // namespace

int OpenPrivateFile(const char* path, OpenMode mode) {
  if (path == nullptr || path[0] == '\0') {
    errno = EINVAL;
    return -1;
  }
  // Non-blocking, so a FIFO planted at the name cannot hold the caller in
  // open until a reader turns up; only a regular file is kept.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                    (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
  int fd;
  do {
    // Mode 0600 applies only when the file is created; O_NOFOLLOW refuses a symbolic link as the
    // last component.
    fd = ::open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return CloseAndFail(fd, errno);
  // A directory or device opened at the name is closed and reported as EINVAL.
  if (!S_ISREG(st.st_mode)) return CloseAndFail(fd, EINVAL);
  // Writes to the log then wait as any file write does.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return CloseAndFail(fd, errno);
  return fd;
}

std::FILE* OpenPrivateStream(const char* path, OpenMode mode) {
  const int fd = OpenPrivateFile(path, mode);
  if (fd < 0) return nullptr;
  // The stream mode matches the open flags: append or truncate.
  std::FILE* stream = ::fdopen(fd, mode == OpenMode::Append ? "a" : "w");
  if (stream == nullptr) {
    // The fdopen errno is saved because close may change it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace KalvOs
