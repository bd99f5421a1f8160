// The AEGP plug-in id of this effect: 0 until global set-up (or a later lazy
// registration) obtains one. Written and read from any host thread.
#pragma once

#include "platform/aesdk/AeSdkSuites.h"

// Stores a non-zero id; 0 is ignored.
void SetAegpPluginId(AEGP_PluginID id);
AEGP_PluginID GetAegpPluginId();
