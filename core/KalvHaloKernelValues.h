// Value arguments of the halo kernel. No builder: each renderer fills one per
// halo pass (horizontal: direction (1, 0); vertical: direction (0, 1)).
#pragma once

#include <cstddef>
#include <cstdint>

struct KalvHaloKernelValues {
  int32_t inSrcPitch; // pixels: pass-2 buffer (H) or halo H buffer (V)
  int32_t inDstPitch; // pixels: halo H or halo V buffer
  int32_t in16f;      // the parameter block's half-float flag
  uint32_t inWidth;   // window size
  uint32_t inHeight;
  float directionX;
  float directionY;
  float haloRadius;   // the parameter block's haloRadius, pixels
};

static_assert(sizeof(KalvHaloKernelValues) == 32, "KalvHaloKernelValues is 32 bytes");
static_assert(offsetof(KalvHaloKernelValues, inSrcPitch) == 0, "inSrcPitch");
static_assert(offsetof(KalvHaloKernelValues, inDstPitch) == 4, "inDstPitch");
static_assert(offsetof(KalvHaloKernelValues, in16f) == 8, "in16f");
static_assert(offsetof(KalvHaloKernelValues, inWidth) == 12, "inWidth");
static_assert(offsetof(KalvHaloKernelValues, inHeight) == 16, "inHeight");
static_assert(offsetof(KalvHaloKernelValues, directionX) == 20, "directionX");
static_assert(offsetof(KalvHaloKernelValues, directionY) == 24, "directionY");
static_assert(offsetof(KalvHaloKernelValues, haloRadius) == 28, "haloRadius");
