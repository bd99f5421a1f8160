// Linked into the test build of the plug-in only: lets a test read the
// render-status line the plug-in keeps.
#include "ae/KalvRenderStatus.h"

extern "C" __attribute__((visibility("default"))) const char* KalvTestRenderStatusText() {
  return GetRenderStatusText();
}
