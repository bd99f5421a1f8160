// What the pass runner needs from a back end: buffers in fixed slots, one
// dispatch per pass, copies back to the host. Internal to platform/gpu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/KalvKernelTable.h"
#include "platform/gpu/KalvStatus.h"

enum class KalvSlot : int {
  Source0 = 0,  // the frame (Pass 1, Pass 3's original) or a pass's first source
  Source1,
  Source2,
  Destination,
  Pass1,
  Pass2,
  HaloH,
  HaloV,
};
constexpr int kKalvSlotCount = 8;

// A rectangle of pixels inside a buffer: rows rows of width pixels starting
// at pixel base, rows pitch pixels apart.
struct KalvPixelRect {
  size_t base = 0;
  size_t pitch = 0;
  size_t width = 0;
  size_t rows = 0;
};

class KalvDevice {
 public:
  virtual ~KalvDevice() = default;

  // Whether passes may use half buffers on this device.
  virtual bool SupportsHalf() const = 0;

  // Attach host memory to a slot. A source is read by the passes; a
  // destination is written, and when preserve is set its current contents
  // are kept where the pass does not write.
  virtual KalvStatus BindSource(KalvSlot slot, const void* host, size_t bytes) = 0;
  virtual KalvStatus BindDestination(KalvSlot slot, void* host, size_t bytes, bool preserve) = 0;
  // Device-owned scratch of at least bytes (kept and reused between calls).
  virtual KalvStatus EnsureScratch(KalvSlot slot, size_t bytes) = 0;

  // Runs one pass over a grid of gridWidth x gridHeight threads; buffers are
  // the slots in kernel order, values the host block.
  virtual KalvStatus Dispatch(KalvKernelId id, const KalvSlot* buffers, const void* values,
                              uint32_t gridWidth, uint32_t gridHeight) = 0;

  // Makes a destination's rectangle visible in its host memory (waits for
  // the passes before it).
  virtual KalvStatus FinishDestination(KalvSlot slot, const KalvPixelRect& rect,
                                       size_t bytesPerPixel) = 0;
  // Copies the first bytes of a scratch slot to host memory.
  virtual KalvStatus ReadScratch(KalvSlot slot, void* host, size_t bytes) = 0;

  // Device-side copy between two bound slots (the memory-bandwidth floor the
  // benchmarks compare the passes against).
  virtual KalvStatus CopySlot(KalvSlot from, KalvSlot to, size_t bytes) = 0;
  // Waits until every pass and copy issued so far has finished.
  virtual KalvStatus Finish() = 0;
};
