// Standard output for a program whose product goes there (a report, a
// listing, progress lines): every write, the last flush and the close are
// checked, so a full disk or a closed pipe fails the program instead of
// leaving a cut or empty file behind exit status 0. And what an output
// file's path reaches: a path that opens standard output carries the file
// there; one that opens the file standard error carries is refused.
#pragma once

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "platform/os/KalvCheckedWriter.h"

namespace KalvOs {

// The program's standard output as a checked product, written through a
// descriptor of its own so the product's close is the file's last.
// Descriptor 1 stays standard output, so every name of it (/dev/stdout,
// /proc/self/fd/1, a link to either) opens the file it carries. Made once,
// early in main, before the program opens a file: a standard descriptor
// that was closed is filled, so no file the program opens takes its number
// and receives stray output. A closed standard output or standard error is
// filled with an empty file of its own that refuses writes, so its names
// still reach it and no other path does.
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
  // From now on stdio's stdout (progress lines, what a library prints) goes
  // to standard error: standard output carries a file or a report that
  // nothing else may reach.
  void SendStdioToStandardError();
  // A descriptor of its own on the program's standard output, for the
  // output file; -1 with errno EBADF when standard output was closed.
  int Duplicate() const;

  // Writes what is left and closes the descriptor; stdio's stdout is again
  // what it was. Returns the errno of the first write or close that failed,
  // 0 when none did. A closed standard output fails only when something was
  // written to it.
  int Close();

 private:
  static ssize_t StdioWrite(void* cookie, const char* data, size_t size);
  void ReleaseStdio(std::FILE* next);

  int setAsideError_ = 0;  // set before fd_ is
  int fd_;
  CheckedWriter writer_;
  std::ostream stream_;
  std::FILE* stdio_ = nullptr;
  std::FILE* savedStdout_;
  StandardOutput* previous_;
};

// What an output file's path reaches, known by the file it opens (through
// symbolic links, /dev/fd, /proc/self/fd, any spelling), not by its name.
enum class OutputReach {
  OwnFile,         // anything else: replaced, created or written as a file
  StandardOutput,  // whatever descriptor 1 carries, a terminal too
  StandardError,   // the regular file, pipe or socket standard error carries
};
// Standard error wins where both streams carry the same file or pipe
// (>log 2>&1), so a product never lands among the program's messages; a
// device on standard error (the null device, a terminal) is written as any
// device is.
OutputReach ReachOf(const std::string& path);

// Why a path that reaches standard error is refused, and the message that
// refuses `path`: "cannot write 'PATH': standard error carries ...".
constexpr const char* kStandardErrorRefusal = "standard error carries the program's messages";
std::string StandardErrorRefusal(const std::string& path);

// A descriptor of its own on the program's standard output for an output
// file, which is from then on all standard output carries: the current
// StandardOutput sends stdio to standard error. -1 with errno set when
// standard output is closed.
int TakeStandardOutputForFile();

// Runs a program's work with its standard output checked; a write over the
// file-size limit fails like one to a full disk, and an interrupt removes
// the files the program was replacing (InstallInterruptCleanup). When the
// work succeeded but its output could not be written, prints "PROGRAM:
// cannot write to standard output: REASON" on standard error and returns 1;
// a failed run keeps its own status and gets the same line.
int RunWithCheckedStandardOutput(const char* program, const std::function<int()>& run);

}  // namespace KalvOs
