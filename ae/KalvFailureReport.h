// The failure reporters: each turns a caught failure into the host error code
// the caller returns, one log line and, when an output record is given, the
// host's error text with the display-error flag. Reporters never throw.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

namespace AESDK_OpenGL {
class AESDK_OpenGL_Fault;
}

// `where` names the operation that caught the failure; null or empty reads
// "unknown" ("OpenGL" for OpenGL faults).
PF_Err ReportBadAlloc(const char* where, PF_OutData* out_data) noexcept;                                  // 4
PF_Err ReportOpenGLFault(const AESDK_OpenGL::AESDK_OpenGL_Fault& fault, const char* where,
                         PF_OutData* out_data) noexcept;                                                  // 512
PF_Err ReportPfErr(PF_Err err, const char* where, PF_OutData* out_data) noexcept;                         // err
PF_Err ReportUnknownException(const char* where, PF_OutData* out_data) noexcept;                          // 512
