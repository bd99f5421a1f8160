// Smart rendering and the fallback policy. The handlers EffectMain calls
// (SmartPreRender, SmartRender, PremiereLegacyRender, the Premiere refusal of
// command 31) are declared in KalvAeHandlers.h; this adds the one staged
// attempt they share.
#pragma once

#include "platform/aesdk/AeSdkRecords.h"

// Writes the host's error text through its own formatting callback (bounded
// here first, and locally when the host offers no callback) and asks the
// host to show it.
void ShowHostError(PF_InData* in_data, PF_OutData* out_data, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// One attempt with the staged GPU renderer. host_name may be null ("Host").
// In After Effects (after_effects true) a 514 is returned silently but for
// one log line, so the caller can fall back; every other failure is
// reported to the user. Builds without a fallback pass false.
PF_Err SmartRenderStaged(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                         const char* host_name, const char* render_label, bool after_effects);
