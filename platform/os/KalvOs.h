// Operating-system services the plug-ins use for their logs: folders named by
// the environment, path joining, process and thread ids, local time, and log
// files opened so that a planted link, a FIFO or a cut path can never redirect
// or stall them. The check of a library file is in KalvLibraryCheck.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace KalvOs {

constexpr char kPathSeparator = '/';

// The variable's value, or an empty text when it is unset.
std::string EnvValue(const char* name);

// The system temporary folder: TMPDIR when it names an absolute path, else "/tmp".
std::string TempFolder();

// The user's profile folder (USERPROFILE), or an empty text when it is unset.
std::string ProfileFolder();

// Joins folder and name with one separator (none added when the folder already
// ends with one). Returns false, leaving `out` empty, when the result would not
// fit in a buffer of `capacity` bytes with its terminating zero: a log must never
// be opened under a shortened, different name.
bool JoinPath(std::string& out, const std::string& folder, const std::string& name,
              std::size_t capacity);

// The path to hand the dynamic loader for a library that is a file: a name
// without a separator is one in the current folder ("./name"), never a name
// the loader looks up on the system library path.
std::string LoadableFilePath(const std::string& path);

unsigned long ProcessId();
unsigned long ThreadId();

struct LocalClock {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// Local wall-clock time; thread-safe (no shared static tm).
LocalClock LocalTimeNow();

enum class OpenMode { Truncate, Append };

// Opens a log file for writing, creating it with mode 0600. Never follows a
// symbolic link at the final component and never leaks into child processes.
// Only a regular file is accepted: a FIFO, a directory or a device at the
// path is refused at once (EINVAL, or the open's own error), never waited on.
// The descriptor returned is blocking. Returns it, or -1 with errno set.
int OpenPrivateFile(const char* path, OpenMode mode);

// The same as a stdio stream; the descriptor is closed when fdopen fails.
std::FILE* OpenPrivateStream(const char* path, OpenMode mode);

}  // namespace KalvOs
