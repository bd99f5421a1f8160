// Per-instance Metal objects and their cache key. The Metal render fills and
// uses them; until it is built every field stays null or zero.
#pragma once

#include <cstdint>

struct KalvMetalContext;

namespace KalvOfx {

struct MetalState {
  KalvMetalContext* context = nullptr; // owned; pipelines and kernel library
  void* p1 = nullptr;                  // retained intermediate buffers
  void* p2 = nullptr;
  void* haloH = nullptr;
  void* haloV = nullptr;
  void* device = nullptr; // cache key only, never retained
  int32_t width = 0;
  int32_t height = 0;
  uint32_t halo = 0;
};

} // namespace KalvOfx
