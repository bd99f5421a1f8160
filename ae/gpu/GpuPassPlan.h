// One frame's work for the Windows GPU back ends: the parameter block, the
// six device buffers and their pitches. Filled by the staged CUDA renderer
// and by the GPU-device path.
#pragma once

#include <cstdint>

#include "core/KalvotypeKernelParams.h"
#include "platform/aesdk/AeSdkWorld.h"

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

// The plan over six GPU worlds in buffer order (input, pass 1, pass 2, halo H,
// halo V, output) and their device pointers: each pitch is its world's row
// bytes over the 16 bytes of a float4 pixel; the size is the input's.
inline GpuPassPlan GpuPassPlanFromWorlds(const KalvotypeKernelParams_t* params, void* const data[6],
                                         const PF_EffectWorld* const worlds[6], bool halo) {
  GpuPassPlan plan{};
  plan.params = params;
  plan.input = data[0];
  plan.pass1 = data[1];
  plan.pass2 = data[2];
  plan.haloH = data[3];
  plan.haloV = data[4];
  plan.output = data[5];
  plan.inputPitch = worlds[0]->rowbytes / 16;
  plan.outputPitch = worlds[5]->rowbytes / 16;
  plan.pass1Pitch = worlds[1]->rowbytes / 16;
  plan.pass2Pitch = worlds[2]->rowbytes / 16;
  plan.haloHPitch = worlds[3]->rowbytes / 16;
  plan.haloVPitch = worlds[4]->rowbytes / 16;
  plan.width = worlds[0]->width;
  plan.height = worlds[0]->height;
  plan.halo = halo;
  return plan;
}
