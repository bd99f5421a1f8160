#include "platform/os/KalvStandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace KalvOs {

namespace {

// Descriptor 1 as it is now, kept apart from the number 1; -1 with *error
// set when it cannot be. Standard output that was closed gives -1 with no
// error: only a write to it fails.
int SetAside(int* error) {
  std::fflush(stdout);
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    if (errno != EBADF) {
      *error = errno;
      return -1;
    }
    // Descriptor 1 is filled all the same, so no file the program opens
    // later takes its number and receives stray output.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0 && errno != EBADF) *error = errno;
    return -1;
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    *error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StandardOutput::StandardOutput() : fd_(SetAside(&setAsideError_)), writer_(fd_), stream_(&writer_) {}

StandardOutput::~StandardOutput() { Close(); }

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
