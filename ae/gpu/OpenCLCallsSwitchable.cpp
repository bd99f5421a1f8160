// Test binding: the real library unless a test installs its own table
// (exported, so a test can reach it inside a loaded plug-in module).
#include <atomic>

#include "ae/gpu/OpenCLCalls.h"

namespace {
std::atomic<const KalvOpenCLCalls*> installed{nullptr};
}

const KalvOpenCLCalls& OpenCL() {
  const KalvOpenCLCalls* calls = installed.load();
  return calls != nullptr ? *calls : KalvRealOpenCLCalls();
}

// null restores the real library.
extern "C" __attribute__((visibility("default"))) void KalvSetOpenCLCallsForTest(const KalvOpenCLCalls* calls) {
  installed.store(calls);
}
