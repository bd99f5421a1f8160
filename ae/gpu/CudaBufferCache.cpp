#include "ae/gpu/CudaBufferCache.h"

#include "ae/gpu/KalvCudaSeam.h"

cudaError_t EnsureCudaBuffers(size_t frameBytes, bool halo, CudaBufferCache* cache) {
  if (cache == nullptr || frameBytes == 0) return cudaErrorInvalidValue;
  const KalvCudaSeam& cuda = KalvCuda();
  int current = -1;
  cudaError_t err = cuda.cudaGetDevice(&current);
  if (err != cudaSuccess) return err;

  if (current != cache->device || cache->capacity < frameBytes) {
    ReleaseCudaBuffers(cache);
    cache->device = current;
    void** main[4] = {&cache->in, &cache->pass1, &cache->pass2, &cache->out};
    for (void** buffer : main) {
      err = cuda.cudaMalloc(buffer, frameBytes);
      if (err != cudaSuccess) {
        *buffer = nullptr;  // the runtime leaves it undefined on failure
        ReleaseCudaBuffers(cache);
        return err;
      }
    }
    cache->capacity = frameBytes;  // never shrinks: smaller frames reuse these
  }

  if (halo && (cache->haloH == nullptr || cache->haloV == nullptr)) {
    err = cache->haloH ? cudaSuccess : cuda.cudaMalloc(&cache->haloH, cache->capacity);
    if (err == cudaSuccess && cache->haloV == nullptr) err = cuda.cudaMalloc(&cache->haloV, cache->capacity);
    if (err != cudaSuccess) {
      if (cache->haloV != nullptr) cuda.cudaFree(cache->haloV);
      if (cache->haloH != nullptr) cuda.cudaFree(cache->haloH);
      cache->haloH = cache->haloV = nullptr;
      return err;
    }
  }
  return cudaSuccess;
}

void ReleaseCudaBuffers(CudaBufferCache* cache) {
  if (cache == nullptr) return;
  const KalvCudaSeam& cuda = KalvCuda();
  // Free on the owning device when another one is current, then switch back.
  int previous = -1;
  bool switched = false;
  if (cache->device >= 0 && cuda.cudaGetDevice(&previous) == cudaSuccess &&
      previous != cache->device && cuda.cudaSetDevice(cache->device) == cudaSuccess)
    switched = true;
  void** order[6] = {&cache->out, &cache->haloV, &cache->haloH, &cache->pass2, &cache->pass1, &cache->in};
  for (void** buffer : order) {
    if (*buffer != nullptr) cuda.cudaFree(*buffer);  // nothing to do about a failed free
    *buffer = nullptr;
  }
  if (switched) cuda.cudaSetDevice(previous);
  cache->device = -1;
}

CudaBufferCache& TheCudaBufferCache() {
  // Its destructor only drops the pointers: at unload the CUDA runtime may
  // already be gone, so only ReleaseStagingCache frees device memory.
  static CudaBufferCache cache;
  return cache;
}
