/*
 * Turns a caught failure into a host code, one log line and an optional user message. Each
 * reporter replaces a null or empty `where` with its fallback, logs through GuardedLog, formats a
 * message of at most 255 characters, and copies it into out_data's return_msg along with the
 * display flag. It then returns a fixed code, or the given err for ReportPfErr. The shared helpers
 * are local to this file.
 */
#include "ae/KalvFailureReport.h"

#include <cstdarg>
#include <cstdio>

#include "ae/KalvDiagLog.h"
#include "ae/opengl/AESDK_OpenGLFault.h"

namespace {

const char* WhereOr(const char* where, const char* fallback) { return (where && where[0]) ? where : fallback; }

// Reporters run inside catch handlers: a failure of the log itself (a mutex
// error, say) must not escape into the host, which would end the process. The
// reporter's code and message still reach the host.
void GuardedLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void GuardedLog(const char* format, ...) {
  // Formatting happens before the try block; text beyond 511 characters is cut by vsnprintf.
  char line[512];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  try {
    DiagLogText(line);
  } catch (...) {
  }
}

void ShowHostError(PF_OutData* out_data, const char* message) {
  // Without an output record the reporter still logs and returns its code; only the message is
  // skipped.
  if (!out_data || !message[0]) return;
  std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", message);
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

}  // namespace

PF_Err ReportBadAlloc(const char* where, PF_OutData* out_data) noexcept {
  where = WhereOr(where, "unknown");
  GuardedLog("%s: std::bad_alloc thrown", where);
  char message[256];
  std::snprintf(message, sizeof message, "Kalvotype ran out of memory in %s.", where);
  ShowHostError(out_data, message);
  return PF_Err_OUT_OF_MEMORY;
}

PF_Err ReportOpenGLFault(const AESDK_OpenGL::AESDK_OpenGL_Fault& fault, const char* where,
                         PF_OutData* out_data) noexcept {
  where = WhereOr(where, "OpenGL");
  // The log line carries the numeric fault code, while the user sees only the description text.
  const char* description = AESDK_OpenGL::DescribeOpenGLFault(fault.code());
  GuardedLog("%s: AESDK_OpenGL_Fault %d (%s)", where, static_cast<int>(fault.code()), description);
  char message[256];
  std::snprintf(message, sizeof message, "Kalvotype OpenGL error in %s: %s", where, description);
  ShowHostError(out_data, message);
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

PF_Err ReportPfErr(PF_Err err, const char* where, PF_OutData* out_data) noexcept {
  where = WhereOr(where, "unknown");
  GuardedLog("%s: PF_Err %d", where, err);
  // A zero error is still logged but shows no message, and zero is returned.
  if (err == PF_Err_NONE) return PF_Err_NONE;
  char message[256];
  std::snprintf(message, sizeof message, "Kalvotype AE error in %s (%d). See diagnostic log.", where, err);
  ShowHostError(out_data, message);
  return err;
}

PF_Err ReportUnknownException(const char* where, PF_OutData* out_data) noexcept {
  where = WhereOr(where, "unknown");
  GuardedLog("%s: unknown exception thrown", where);
  char message[256];
  std::snprintf(message, sizeof message, "Kalvotype internal error in %s. See diagnostic log.", where);
  ShowHostError(out_data, message);
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}
