// The staged CUDA renderer: the host's CPU frame converted to float BGRA in
// a process-wide staging buffer, uploaded into cached CUDA buffers, run
// through the pass sequence, downloaded and converted back to the output's
// depth. 514 means the renderer declines the frame (After Effects then falls
// back to OpenGL; Premiere fails the frame).
#pragma once

#include <mutex>
#include <vector>

#include "ae/KalvAeHandlers.h"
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

// RenderStagedGpu, RenderPremiereLegacyStaged and ReleaseStagingCache
// (declared in KalvAeHandlers.h) are this renderer's: ReleaseStagingCache
// frees the staging arrays, then the CUDA buffers, taking the two locks one
// after the other, never together.
