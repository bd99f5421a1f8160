// The staged CUDA renderer: the host's CPU frame converted to float BGRA in
// a process-wide staging buffer, uploaded into cached CUDA buffers, run
// through the pass sequence, downloaded and converted back to the output's
// depth. 514 means the renderer declines the frame (After Effects then falls
// back to OpenGL; Premiere fails the frame).
#pragma once

#include <mutex>
#include <vector>

#include "platform/aesdk/AeSdk.h"

// The staging arrays of the staged render (one per process): resized to the
// frame every render, grown with the largest frame, freed only by
// ReleaseStagingCache. Its mutex is held for the whole staged render and is
// always taken before the CUDA buffer cache's.
struct StagingCache {
  std::mutex mutex;
  std::vector<float> input;
  std::vector<float> output;
};
StagingCache& TheStagingCache();

// 0 on success. label names the caller in the render-status line.
PF_Err RenderStagedCuda(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                        PF_EffectWorld* output, const char* label);

// The name under which smart render reaches the staged renderer.
PF_Err RenderStagedGpu(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                       PF_EffectWorld* output, const char* label);

// Premiere's plain render: the input layer (params[0]) into output.
PF_Err RenderPremiereLegacyStaged(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output);

// Frees the staging arrays, then the CUDA buffers (global set-down). The two
// locks are taken one after the other, never together.
void ReleaseStagingCache();
