#include "ae/KalvRenderStatus.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex gStatusMutex;
char gStatusText[kRenderStatusCapacity] = "Render: waiting";

// Readers get a private copy so a concurrent writer can never show them a
// half-written text.
thread_local char tStatusCopy[kRenderStatusCapacity];

}  // namespace

void SetRenderStatusText(const char* name, const char* detail) {
  const char* shown = (name && name[0]) ? name : "?";
  std::lock_guard<std::mutex> lock(gStatusMutex);
  if (detail && detail[0])
    std::snprintf(gStatusText, sizeof gStatusText, "%s: %.34s", shown, detail);
  else
    std::snprintf(gStatusText, sizeof gStatusText, "%s", shown);
}

const char* GetRenderStatusText() {
  std::lock_guard<std::mutex> lock(gStatusMutex);
  // The status text is always terminated within its buffer, which is the
  // size of the copy: a whole-buffer copy keeps the terminator.
  static_assert(sizeof tStatusCopy == sizeof gStatusText, "status copy and text differ in size");
  std::memcpy(tStatusCopy, gStatusText, sizeof tStatusCopy);
  return tStatusCopy;
}
