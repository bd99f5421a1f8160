#include "platform/os/KalvInterruptCleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace KalvOs {

namespace {

// SIGPIPE too: a report's display into a pipe that closed ends the run.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Fixed storage, read by the handler without locks or allocation.
struct Slot {
  enum : int { kFree, kFilling, kHeld };
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' state");

constexpr int kSlots = 16;
Slot gSlots[kSlots];

void OnInterrupt(int number) {
  for (Slot& slot : gSlots)
    if (slot.state.load(std::memory_order_acquire) == Slot::kHeld) unlink(slot.path);
  // Blocked while this handler runs, the signal ends the program with its
  // default action as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
  raise(number);
}

}  // namespace

void InstallInterruptCleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int number : kInterrupts) {
      struct sigaction current {};
      if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = &OnInterrupt;
      sigemptyset(&handler.sa_mask);
      for (const int other : kInterrupts) sigaddset(&handler.sa_mask, other);
      sigaction(number, &handler, nullptr);
    }
  });
}

int RemoveOnInterrupt(const char* path) {
  InstallInterruptCleanup();
  const size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = Slot::kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, Slot::kFilling, std::memory_order_acquire)) continue;
    std::memcpy(gSlots[i].path, path, length + 1);
    gSlots[i].state.store(Slot::kHeld, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetOnInterrupt(int slot) {
  if (slot >= 0 && slot < kSlots) gSlots[slot].state.store(Slot::kFree, std::memory_order_release);
}

}  // namespace KalvOs
