#include "platform/os/KalvStandardOutput.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/os/KalvInterruptCleanup.h"

namespace KalvOs {

namespace {

StandardOutput* gCurrent = nullptr;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0 || errno != EBADF; }

// What a closed standard output or standard error becomes: an empty file of
// the process's own that refuses every write, so stray output goes nowhere
// and no path but a name of that stream reaches it (the null device would be
// reached by its own name too). Being a file, standard error's is refused as
// an output like any file standard error carries.
int OpenRefusingFile(const char* name) {
  const int fd = memfd_create(name, MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A descriptor of its own on standard output as it is now; -1 with *error
// set when it cannot be made. Standard output that was closed gives -1 with
// no error: only a write to it fails.
int SetAside(int* error) {
  std::fflush(stdout);
  const bool outputOpen = IsOpen(STDOUT_FILENO);
  // Each closed standard descriptor is filled, lowest first, so each open
  // takes the number that was free.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (IsOpen(fd)) continue;
    const int filled = fd == STDOUT_FILENO   ? OpenRefusingFile("closed standard output")
                       : fd == STDERR_FILENO ? OpenRefusingFile("closed standard error")
                                             : open("/dev/null", O_RDWR);
    if (filled != fd) {
      *error = filled < 0 ? errno : EBADF;
      if (filled >= 0) close(filled);
      return -1;
    }
  }
  if (!outputOpen) return -1;
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) *error = errno;
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

StandardOutput::StandardOutput()
    : fd_(SetAside(&setAsideError_)), writer_(fd_), stream_(&writer_), savedStdout_(stdout), previous_(gCurrent) {
  gCurrent = this;
}

StandardOutput::~StandardOutput() {
  Close();
  if (gCurrent == this) gCurrent = previous_;
}

void StandardOutput::ReleaseStdio(std::FILE* next) {
  std::fflush(stdout);
  std::FILE* routed = stdio_;
  stdio_ = nullptr;
  stdout = next;  // glibc's stdout is a variable a program may set
  if (routed) std::fclose(routed);  // its writes are the writer's, checked there
}

void StandardOutput::SendStdioToStandardError() { ReleaseStdio(stderr); }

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
  stdout = file;
  stdio_ = file;
  return true;
#else
  return false;
#endif
}

int StandardOutput::Close() {
  if (stdout != savedStdout_) ReleaseStdio(savedStdout_);
  if (!Taken()) return setAsideError_;
  stream_.flush();
  writer_.Flush();
  if (fd_ >= 0) {
    if (close(fd_) != 0) writer_.Fail(errno);
    fd_ = -1;
  }
  return writer_.Error();
}

OutputReach ReachOf(const std::string& path) {
  struct stat target, stream;
  if (stat(path.c_str(), &target) != 0) return OutputReach::OwnFile;
  // Standard error first: a file or pipe both streams carry (>log 2>&1)
  // holds the program's messages, whatever else it holds.
  if (fstat(STDERR_FILENO, &stream) == 0 && SameFile(target, stream) &&
      (S_ISREG(stream.st_mode) || S_ISFIFO(stream.st_mode) || S_ISSOCK(stream.st_mode)))
    return OutputReach::StandardError;
  if (fstat(STDOUT_FILENO, &stream) == 0 && SameFile(target, stream)) return OutputReach::StandardOutput;
  return OutputReach::OwnFile;
}

std::string StandardErrorRefusal(const std::string& path) {
  return "cannot write '" + path + "': " + kStandardErrorRefusal;
}

int TakeStandardOutputForFile() {
  if (!gCurrent) return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int fd = gCurrent->Duplicate();
  if (fd >= 0) gCurrent->SendStdioToStandardError();
  return fd;
}

int RunWithCheckedStandardOutput(const char* program, const std::function<int()>& run) {
  // First, before a library can put handlers of its own in place.
  InstallInterruptCleanup();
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
