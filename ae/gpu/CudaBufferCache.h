// The process-wide CUDA buffers of the staged renderer: grown to the largest
// frame seen, moved when another device becomes current, freed only by
// ReleaseCudaBuffers (at global set-down through ReleaseStagingCache).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include <cuda_runtime_api.h>

struct CudaBufferCache {
  std::mutex mutex;
  void* in = nullptr;
  void* pass1 = nullptr;
  void* pass2 = nullptr;
  void* haloH = nullptr;
  void* haloV = nullptr;
  void* out = nullptr;
  size_t capacity = 0;  // bytes of every allocated buffer; kept after release
  int32_t device = -1;  // owner of the buffers; -1 = none
};

// Makes the main four buffers hold frameBytes each on the current device,
// and the halo pair too when halo is set. A failed main allocation leaves the
// cache empty; a failed halo allocation keeps the main four.
cudaError_t EnsureCudaBuffers(size_t frameBytes, bool halo, CudaBufferCache* cache);

// Frees every buffer on its owning device (results ignored) and empties the
// cache. The caller holds the cache mutex.
void ReleaseCudaBuffers(CudaBufferCache* cache);

// The staged renderer's cache (one per process).
CudaBufferCache& TheCudaBufferCache();
