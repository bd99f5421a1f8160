#include "platform/os/KalvStandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace KalvOs {

namespace {

StandardOutput* gCurrent = nullptr;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

// Descriptor 1 as it is now, kept apart from the number 1; -1 with *error
// set when it cannot be. Standard output that was closed gives -1 with no
// error: only a write to it fails.
int SetAside(int* error) {
  std::fflush(stdout);
  const bool outputOpen = IsOpen(STDOUT_FILENO);
  // Each closed standard descriptor gets the null device, lowest first, so
  // each open takes the number that was free.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (IsOpen(fd)) continue;
    const int filled = open("/dev/null", O_RDWR);
    if (filled != fd) {
      *error = filled < 0 ? errno : EBADF;
      if (filled >= 0) close(filled);
      return -1;
    }
  }
  int fd = -1;
  if (outputOpen) {
    fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    *error = errno;
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StandardOutput::StandardOutput()
    : fd_(SetAside(&setAsideError_)), writer_(fd_), stream_(&writer_), previous_(gCurrent) {
  gCurrent = this;
}

StandardOutput::~StandardOutput() {
  Close();
  if (gCurrent == this) gCurrent = previous_;
}

void StandardOutput::KeepForFile() {
  if (!stdio_) return;
  std::fflush(stdio_);
  stdout = savedStdout_;  // descriptor 1, which carries standard error
  std::fclose(stdio_);
  stdio_ = nullptr;
}

int StandardOutput::Duplicate() const {
  if (!Taken() || fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return fcntl(fd_, F_DUPFD_CLOEXEC, 3);
}

ssize_t StandardOutput::StdioWrite(void* cookie, const char* data, size_t size) {
  CheckedWriter& writer = static_cast<StandardOutput*>(cookie)->writer_;
  writer.sputn(data, std::streamsize(size));
  // stdio reads a short count as its stream's error.
  return writer.Flush() == 0 ? ssize_t(size) : 0;
}

bool StandardOutput::RouteStdio() {
#if defined(__GLIBC__)
  if (!Taken() || stdio_) return stdio_ != nullptr;
  cookie_io_functions_t io{};
  io.write = &StandardOutput::StdioWrite;
  std::FILE* file = fopencookie(this, "w", io);
  if (!file) return false;
  // stdio's own rule: a terminal sees each line as it ends.
  const bool terminal = fd_ >= 0 && isatty(fd_);
  setvbuf(file, nullptr, terminal ? _IOLBF : _IOFBF, BUFSIZ);
  std::fflush(stdout);
  savedStdout_ = stdout;
  stdout = file;  // glibc's stdout is a variable a program may set
  stdio_ = file;
  return true;
#else
  return false;
#endif
}

int StandardOutput::Close() {
  if (!Taken()) return setAsideError_;
  if (stdio_) {
    std::fflush(stdio_);
    stdout = savedStdout_;
    std::fclose(stdio_);  // its writes are the writer's, checked there
    stdio_ = nullptr;
  }
  stream_.flush();
  writer_.Flush();
  if (fd_ >= 0) {
    if (close(fd_) != 0) writer_.Fail(errno);
    fd_ = -1;
  }
  return writer_.Error();
}

bool NamesStandardOutput(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

bool NamesStandardError(const std::string& path) {
  return path == "/dev/stderr" || path == "/dev/fd/2" || path == "/proc/self/fd/2";
}

void KeepStandardOutputFor(const std::string& path) {
  if (NamesStandardOutput(path) && gCurrent) gCurrent->KeepForFile();
}

int DuplicateStandardOutput() {
  if (gCurrent) return gCurrent->Duplicate();
  return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

int RunWithCheckedStandardOutput(const char* program, const std::function<int()>& run) {
  // Over a file-size limit (ulimit -f) a write fails with EFBIG and is
  // reported like a full disk, instead of the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  StandardOutput output;
  if (!output.Taken() || !output.RouteStdio()) {
    const int error = output.Close();
    std::fprintf(stderr, "%s: cannot set standard output aside: %s\n", program,
                 std::strerror(error != 0 ? error : ENOSYS));
    return 1;
  }
  const int status = run();
  const int error = output.Close();
  if (error == 0) return status;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(error));
  return status != 0 ? status : 1;
}

}  // namespace KalvOs
