/*
 * Opens one diagnostic log per process, lazily: the first call to a writer, a GL helper or
 * DiagLogPath runs OpenDiagLog exactly once. OpenDiagLog walks the active form's folders and keeps
 * the first file it can create, writing a header there. Every later line goes through WriteLine
 * under one mutex, gets a thread-id prefix (and the time when the form asks for it), and is
 * flushed. The form and the OpenGL query table are atomic pointers set from outside and read at
 * each use, so both must outlive every call.
 */
#include "ae/KalvDiagLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "ae/KalvVersion.h"
#include "platform/os/KalvOs.h"

namespace {

// Windows-sized limits: a folder must fit the 260 bytes the host platform
// allows, the whole path the 1024-byte path buffer.
constexpr std::size_t kFolderCapacity = 260;
constexpr std::size_t kPathCapacity = 1024;

// Plain buffers and pointers only: the module may be unloaded by its host, and
// state with destructors would leave exit handlers pointing into it.
std::once_flag gOpenOnce;
std::mutex gLogMutex;
std::FILE* gLogFile = nullptr;
// An empty path means no folder accepted the file; DiagLogPath hands this text back as it is.
char gLogPath[kPathCapacity] = "";

// Stays null until SetGLLogQueries is called; the stored table is read through the pointer on
// every helper call, never copied.
std::atomic<const KalvGLLogQueries*> gGLQueries{nullptr};

constexpr unsigned kGLFramebuffer = 0x8D40;
constexpr unsigned kGLFramebufferComplete = 0x8CD5;

// The folders tried in order: temporary, then the profile's Desktop, then the
// profile itself. A folder that would not fit is left out, never cut short.
std::vector<std::string> WindowsCandidateFolders() {
  std::vector<std::string> folders;
  const std::string temp = KalvOs::TempFolder();
  if (!temp.empty() && temp.size() <= kFolderCapacity) folders.push_back(temp);
  const std::string profile = KalvOs::ProfileFolder();
  if (!profile.empty()) {
    const std::string sep(1, KalvOs::kPathSeparator);
    std::string desktop;
    // A Desktop path is kept only while it plus its separator still leaves room for the
    // terminator: 258 characters gives 259 < 260 and is kept, 259 characters is dropped.
    if (KalvOs::JoinPath(desktop, profile, "Desktop", kFolderCapacity - 1) &&
        desktop.size() + 1 < kFolderCapacity)
      folders.push_back(desktop + sep);
    std::string own;
    if (KalvOs::JoinPath(own, profile, "", kFolderCapacity)) folders.push_back(own);
  }
  return folders;
}

// gForm starts on this form, so logging works even if SetDiagLogForm is never called.
const KalvDiagLogForm kWindowsForm{WindowsCandidateFolders, true, true};
std::atomic<const KalvDiagLogForm*> gForm{&kWindowsForm};

void WriteHeader(std::FILE* f, const std::string& path, unsigned long pid) {
  const KalvOs::LocalClock now = KalvOs::LocalTimeNow();
  std::fprintf(f, "=== Kalvotype diagnostic log ===\n");
  std::fprintf(f, "Time:           %04d-%02d-%02d %02d:%02d:%02d\n", now.year, now.month, now.day, now.hour,
               now.minute, now.second);
  std::fprintf(f, "Path:           %s\n", path.c_str());
  std::fprintf(f, "Plugin version: %d.%d.%d build %d\n", kKalvVersionMajor, kKalvVersionMinor, kKalvVersionBug,
               kKalvVersionBuild);
  // The form is read at write time, so the header follows whichever form is active when the log
  // opens.
  if (gForm.load()->pidHeaderLine) std::fprintf(f, "PID:            %lu\n", pid);
  std::fprintf(f, "================================\n\n");
  std::fflush(f);
}

void OpenDiagLog() {
  const unsigned long pid = KalvOs::ProcessId();
  char name[64];
  // The process id keeps concurrent host processes apart; pid 4242 gives
  // "Kalvotype_diag_4242.log", well inside 64 bytes.
  std::snprintf(name, sizeof name, "Kalvotype_diag_%lu.log", pid);
  for (const std::string& folder : gForm.load()->candidateFolders()) {
    std::string path;
    // A folder whose joined path exceeds kPathCapacity is skipped, not shortened.
    if (!KalvOs::JoinPath(path, folder, name, kPathCapacity)) continue;
    // Truncate mode means a leftover file with the same pid is overwritten rather than appended
    // to.
    std::FILE* f = KalvOs::OpenPrivateStream(path.c_str(), KalvOs::OpenMode::Truncate);
    if (!f) continue;
    gLogFile = f;
    std::snprintf(gLogPath, sizeof gLogPath, "%s", path.c_str());
    WriteHeader(f, path, pid);
    return;
  }
  // When no folder works, gLogFile stays null and every later line is dropped; call_once never
  // retries the open.
  gLogPath[0] = '\0';
}

// Concurrent first callers block until the single open attempt finishes, whether it succeeded or
// not.
void EnsureOpen() { std::call_once(gOpenOnce, OpenDiagLog); }

void WriteLine(const char* format, std::va_list args) {
  EnsureOpen();
  // The lock keeps lines from different threads whole and in one piece.
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (!gLogFile) return;
  if (gForm.load()->clockInPrefix) {
    const KalvOs::LocalClock now = KalvOs::LocalTimeNow();
    std::fprintf(gLogFile, "[%02d:%02d:%02d.%03d t=%5lu] ", now.hour, now.minute, now.second, now.millisecond,
                 KalvOs::ThreadId());
  } else {
    std::fprintf(gLogFile, "[t=%5lu] ", KalvOs::ThreadId());
  }
  std::vfprintf(gLogFile, format, args);
  std::fputc('\n', gLogFile);
  std::fflush(gLogFile);
}

}  // namespace

void SetDiagLogForm(const KalvDiagLogForm* form) {
  // A null form, or one without a folder function, is ignored and the current form stays.
  if (form && form->candidateFolders) gForm.store(form);
}

void DiagLog(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  WriteLine(format, args);
  va_end(args);
}

void DiagLogText(const char* text) {
  // Passing the text through "%s" prints any '%' in it literally.
  if (text) DiagLog("%s", text);
}

std::string DiagLogPath() {
  EnsureOpen();
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLogPath;
}

void SetGLLogQueries(const KalvGLLogQueries* queries) { gGLQueries.store(queries); }

const char* GLFramebufferStatusName(unsigned status) {
  switch (status) {
    case 0x8CD6: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case 0x8CD7: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case 0x8CDB: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case 0x8CDC: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case 0x8CDD: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case 0x8D56: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case 0x8DA8: return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
    default: return "(unknown)";
  }
}

const char* GLErrorName(unsigned error) {
  switch (error) {
    case 0x500: return "GL_INVALID_ENUM";
    case 0x501: return "GL_INVALID_VALUE";
    case 0x502: return "GL_INVALID_OPERATION";
    case 0x503: return "GL_STACK_OVERFLOW";
    case 0x504: return "GL_STACK_UNDERFLOW";
    case 0x505: return "GL_OUT_OF_MEMORY";
    case 0x506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default: return "(unknown)";
  }
}

void LogFramebufferStatus(const char* where) {
  EnsureOpen();
  const KalvGLLogQueries* gl = gGLQueries.load();
  if (!gl || !gl->checkFramebufferStatus) return;
  const unsigned status = gl->checkFramebufferStatus(kGLFramebuffer);
  if (status == kGLFramebufferComplete) return;
  // A null where prints as an empty name.
  DiagLog("  FBO @ %s: %s (0x%X)  *** INCOMPLETE ***", where ? where : "", GLFramebufferStatusName(status), status);
}

void LogGLErrors(const char* where) {
  EnsureOpen();
  const KalvGLLogQueries* gl = gGLQueries.load();
  if (!gl || !gl->getError) return;
  for (int n = 0; n < kMaxLoggedGLErrors; ++n) {
    const unsigned error = gl->getError();
    // Zero is GL_NO_ERROR: the queue is empty, so draining ends early.
    if (error == 0) return;
    DiagLog("  GL_ERROR @ %s: %s (0x%X)", where ? where : "", GLErrorName(error), error);
  }
}
