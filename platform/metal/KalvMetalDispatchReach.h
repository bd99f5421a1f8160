// What one dispatch of a kernel of the Kalvotype library addresses in each of
// its buffers, worked out from the dispatch's value record and grid the way
// the kernel indexes them: a rectangle of pixels at a base element with a
// signed row pitch, in elements of 16 bytes (8 with half floats). The
// executor holds each binding to this, as a GPU's validation layer would,
// so an overrun fails the command buffer instead of passing unseen.
#pragma once

#include <cstdint>

struct KalvMetalBufferReach {
  uint32_t index;     // buffer binding
  int64_t firstByte;  // lowest byte addressed, from the binding's offset
  int64_t endByte;    // one past the highest byte addressed
};

struct KalvMetalDispatchReaches {
  static constexpr int kMax = 4;
  KalvMetalBufferReach reach[kMax];
  int count = 0;
};

// False when the function's addressing is not known here (nothing to hold
// the bindings to). A buffer the dispatch does not address gets no entry.
bool KalvMetalDispatchReach(const char* function, const void* values, uint64_t valueBytes, uint64_t gridWidth,
                            uint64_t gridHeight, KalvMetalDispatchReaches* out);
