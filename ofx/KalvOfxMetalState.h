// Per-instance Metal objects and their cache key: the kernel context and the
// intermediate buffers of the last Metal render, with the device, frame size
// and halo state they were made for.
#pragma once

#include <cstdint>

#include "metal/KalvMetal.h"

namespace KalvOfx {

struct MetalState {
  KalvMetalContext* context = nullptr; // owned; pipelines and kernel library
  MTLBuffer* p1 = nullptr;             // owned intermediates
  MTLBuffer* p2 = nullptr;
  MTLBuffer* haloH = nullptr; // only while the halo is on
  MTLBuffer* haloV = nullptr;
  MTLDevice* device = nullptr; // cache key only, never retained
  int32_t width = 0;
  int32_t height = 0;
  uint32_t halo = 0;
};

} // namespace KalvOfx
