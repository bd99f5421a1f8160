// The diagnostic log: one text file per host process, opened on first use in
// the first folder that accepts it, never closed. Every line carries the local
// time and the writing thread and is flushed at once, so the file survives a
// host crash.
#pragma once

#include <string>
#include <vector>

// Where a build's log goes and how it looks. Without a form of its own a
// build writes the Windows form (temporary folder, Desktop, profile; a
// process-id header line; the time of day in every line).
struct KalvDiagLogForm {
  // The folders to try, in order, each ending in a separator.
  std::vector<std::string> (*candidateFolders)();
  bool pidHeaderLine;  // a "PID:" line in the header
  bool clockInPrefix;  // the local time before the thread id in each line
};
// Chooses the form; call it before the first line (the module does so when
// it is loaded). The form must stay valid; a log already open keeps its file.
void SetDiagLogForm(const KalvDiagLogForm* form);

// Writes one formatted line. Safe from any thread; drops the line silently
// when no log file could be opened.
void DiagLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `text` as one line; a null text writes nothing.
void DiagLogText(const char* text);

// The full path of the open log, or an empty text when none could be opened.
// Opens the log when it is not open yet.
std::string DiagLogPath();

// The two OpenGL queries the log helpers need, bound by the OpenGL renderer
// (so this library itself never links OpenGL). Until they are bound the
// helpers write nothing.
struct KalvGLLogQueries {
  unsigned (*checkFramebufferStatus)(unsigned target);
  unsigned (*getError)();
};
void SetGLLogQueries(const KalvGLLogQueries* queries);

// Writes one line when the bound framebuffer is not complete.
void LogFramebufferStatus(const char* where);

// Drains the OpenGL error queue, one line per error. Stops after
// kMaxLoggedGLErrors: a lost context may keep answering an error forever.
constexpr int kMaxLoggedGLErrors = 64;
void LogGLErrors(const char* where);

// The texts of the framebuffer statuses and error codes the helpers print.
const char* GLFramebufferStatusName(unsigned status);
const char* GLErrorName(unsigned error);
