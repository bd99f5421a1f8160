// One frame's work for the Windows GPU back ends: the parameter block, the
// six device buffers and their pitches. Filled by the staged CUDA renderer
// and by the GPU-device path.
#pragma once

#include <cstdint>

#include "core/KalvotypeKernelParams.h"

struct GpuPassPlan {
  const KalvotypeKernelParams_t* params;
  // Buffers in pass order.
  void* input;
  void* pass1;
  void* pass2;
  void* haloH;
  void* haloV;  // Pass 3 reads its halo from here
  void* output;
  // Row pitches in float4 units (pixels). Their order is not the buffers'
  // order: input and output come first.
  int32_t inputPitch;
  int32_t outputPitch;
  int32_t pass1Pitch;
  int32_t pass2Pitch;
  int32_t haloHPitch;
  int32_t haloVPitch;
  int32_t width;
  int32_t height;
  bool halo;  // run the two halo passes
};
