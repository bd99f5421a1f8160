// Standard output for a program whose product goes there (a report, a
// listing, progress lines): every write, the last flush and the close are
// checked, so a full disk or a closed pipe fails the program instead of
// leaving a cut or empty file behind exit status 0.
#pragma once

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "platform/os/KalvCheckedWriter.h"

namespace KalvOs {

// Takes the descriptor standard output had for the product; descriptor 1
// then goes to standard error, so whatever else writes there (a library,
// std::cout) never lands in the product, and the product's close is the
// file's last. Made once, early in main, before the program opens a file:
// a standard descriptor that was closed is filled with the null device, so
// no file the program opens takes its number and receives stray output.
class StandardOutput {
 public:
  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // False when standard output could not be set aside; Close() says why.
  bool Taken() const { return setAsideError_ == 0; }
  // The product as a C++ stream.
  std::ostream& Stream() { return stream_; }
  // From now on stdio's stdout (printf, puts) writes to the product through
  // the same checks, line by line on a terminal. False when it cannot.
  bool RouteStdio();
  // For a program whose output file is its standard output: stdio's stdout
  // (progress lines, what a library prints) goes to standard error from now
  // on, so the file is all that standard output carries.
  void KeepForFile();
  // A descriptor of its own on the program's standard output, for the
  // output file; -1 with errno EBADF when standard output was closed.
  int Duplicate() const;

  // Writes what is left and closes the descriptor; stdio's stdout goes back
  // to descriptor 1. Returns the errno of the first write or close that
  // failed, 0 when none did. A closed standard output fails only when
  // something was written to it.
  int Close();

 private:
  static ssize_t StdioWrite(void* cookie, const char* data, size_t size);

  int setAsideError_ = 0;  // set before fd_ is
  int fd_;
  CheckedWriter writer_;
  std::ostream stream_;
  std::FILE* stdio_ = nullptr;
  std::FILE* savedStdout_ = nullptr;
  StandardOutput* previous_;
};

// The names a user gives an output file to mean standard output:
// "/dev/stdout", "/dev/fd/1" and "/proc/self/fd/1". The programs write such a
// file to their real standard output, not to descriptor 1, which carries
// standard error.
bool NamesStandardOutput(const std::string& path);

// "/dev/stderr", "/dev/fd/2" and "/proc/self/fd/2": standard error, which
// carries the program's messages and is never given an output file.
bool NamesStandardError(const std::string& path);

// For a program whose output file is `path`: when it names standard output,
// the current StandardOutput keeps it for the file (see KeepForFile).
void KeepStandardOutputFor(const std::string& path);

// A descriptor of its own on the program's standard output: the current
// StandardOutput's, else descriptor 1's. -1 with errno set when it is closed.
int DuplicateStandardOutput();

// Runs a program's work with its standard output checked; a write over the
// file-size limit fails like one to a full disk. When the work
// succeeded but its output could not be written, prints "PROGRAM: cannot
// write to standard output: REASON" on standard error and returns 1; a
// failed run keeps its own status and gets the same line.
int RunWithCheckedStandardOutput(const char* program, const std::function<int()>& run);

}  // namespace KalvOs
