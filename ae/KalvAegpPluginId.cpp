/*
 * An atomic holds the AEGP plug-in id; a zero id never replaces a stored one.
 */
#include "ae/KalvAegpPluginId.h"

#include <atomic>

namespace {
std::atomic<int32_t> gAegpPluginId{0};
}

void SetAegpPluginId(AEGP_PluginID id) {
  if (id != 0) gAegpPluginId.store(id);
}

AEGP_PluginID GetAegpPluginId() { return gAegpPluginId.load(); }
