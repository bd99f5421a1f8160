// The staged renderer's CUDA buffer cache, read through the fake device's
// call log: growth, reuse, device changes, failed allocations, release.
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ae/gpu/CudaBufferCache.h"
#include "platform/cuda/KalvFakeCuda.h"

namespace fake = KalvFakeCuda;

namespace {

// The call log as "malloc#1 d0 4096, free#4 d0, set 1, get d0 ..." (results
// other than success as "=N").
std::string Trace() {
  std::ostringstream s;
  const char* sep = "";
  for (const fake::LogEntry& e : fake::CallLog()) {
    s << sep;
    sep = ", ";
    switch (e.call) {
      case fake::Call::GetDevice: s << "get d" << e.device; break;
      case fake::Call::SetDevice: s << "set " << e.detail; break;
      // The expected traces show malloc#0 where the call failed and no allocation was handed out.
      case fake::Call::Malloc: s << "malloc#" << e.allocation << " d" << e.device << " " << e.bytes; break;
      case fake::Call::Free: s << "free#" << e.allocation << " d" << e.device; break;
      default: s << fake::CallName(e.call); break;
    }
    // A nonzero result is shown as its cudaError_t value, for example =2 for
    // cudaErrorMemoryAllocation and =35 for cudaErrorInsufficientDriver.
    if (e.result != 0) s << " =" << e.result;
  }
  return s.str();
}

// One scenario: untraced setup, the traced step with its expected return and call trace, and the
// cache state afterwards.
struct Case {
  const char* name;
  std::function<void(CudaBufferCache&)> before;  // untraced preparation
  std::function<cudaError_t(CudaBufferCache&)> step;
  cudaError_t result;
  const char* trace;
  // Cache afterwards: which buffers are set, device, capacity.
  bool main, halo;
  int device;
  size_t capacity;
};

// Adapts the argument order to EnsureCudaBuffers(bytes, halo, cache).
cudaError_t Ensure(CudaBufferCache& c, size_t bytes, bool halo) { return EnsureCudaBuffers(bytes, halo, &c); }

TEST(CudaBufferCache, AllocatesGrowsMovesAndReleasesInOrder) {
  // The traces show allocation order in, pass 1, pass 2, out, halo H, halo V (#1 to #6). Halo
  // buffers are sized to the cache capacity. A smaller request reuses everything, while a larger
  // one frees all six in reverse and regrows only what is asked for. InjectError's count picks
  // which later call fails: 3 fails the third malloc, after which the two already made are freed.
  const Case cases[] = {
      {"first frame without halo", nullptr,
       [](CudaBufferCache& c) { return Ensure(c, 4096, false); }, cudaSuccess,
       "get d0, malloc#1 d0 4096, malloc#2 d0 4096, malloc#3 d0 4096, malloc#4 d0 4096",
       true, false, 0, 4096},
      {"halo after a plain frame: the pair at capacity", [](CudaBufferCache& c) { Ensure(c, 4096, false); },
       [](CudaBufferCache& c) { return Ensure(c, 1024, true); }, cudaSuccess,
       "get d0, malloc#5 d0 4096, malloc#6 d0 4096", true, true, 0, 4096},
      {"large then small: nothing reallocated", [](CudaBufferCache& c) { Ensure(c, 4096, true); },
       [](CudaBufferCache& c) { return Ensure(c, 16, false); }, cudaSuccess, "get d0", true, true, 0, 4096},
      {"larger frame: everything freed, main four regrown",
       [](CudaBufferCache& c) { Ensure(c, 1024, true); },
       [](CudaBufferCache& c) { return Ensure(c, 2048, false); }, cudaSuccess,
       "get d0, get d0, free#4 d0, free#6 d0, free#5 d0, free#3 d0, free#2 d0, free#1 d0, "
       "malloc#7 d0 2048, malloc#8 d0 2048, malloc#9 d0 2048, malloc#10 d0 2048",
       true, false, 0, 2048},
      {"device change: freed on the old device, allocated on the new",
       [](CudaBufferCache& c) { Ensure(c, 1024, false); fake::SetDevice(1); },
       [](CudaBufferCache& c) { return Ensure(c, 1024, false); }, cudaSuccess,
       "get d1, get d1, set 0, free#4 d0, free#3 d0, free#2 d0, free#1 d0, set 1, "
       "malloc#5 d1 1024, malloc#6 d1 1024, malloc#7 d1 1024, malloc#8 d1 1024",
       true, false, 1, 1024},
      {"failed main allocation empties the cache",
       [](CudaBufferCache&) { fake::InjectError(fake::Call::Malloc, cudaErrorMemoryAllocation, 3); },
       [](CudaBufferCache& c) { return Ensure(c, 1024, true); }, cudaErrorMemoryAllocation,
       "get d0, malloc#1 d0 1024, malloc#2 d0 1024, malloc#0 d0 1024 =2, get d0, free#2 d0, free#1 d0",
       false, false, -1, 0},
      {"failed halo V allocation frees halo H and keeps the main four",
       [](CudaBufferCache& c) { Ensure(c, 1024, false); fake::InjectError(fake::Call::Malloc, cudaErrorMemoryAllocation, 2); },
       [](CudaBufferCache& c) { return Ensure(c, 1024, true); }, cudaErrorMemoryAllocation,
       "get d0, malloc#5 d0 1024, malloc#0 d0 1024 =2, free#5 d0", true, false, 0, 1024},
      {"failed halo H allocation keeps the main four",
       [](CudaBufferCache& c) { Ensure(c, 1024, false); fake::InjectError(fake::Call::Malloc, cudaErrorMemoryAllocation); },
       [](CudaBufferCache& c) { return Ensure(c, 1024, true); }, cudaErrorMemoryAllocation,
       "get d0, malloc#0 d0 1024 =2", true, false, 0, 1024},
      {"frame size 0: no call", nullptr, [](CudaBufferCache& c) { return Ensure(c, 0, true); },
       cudaErrorInvalidValue, "", false, false, -1, 0},
      {"current device unreadable", [](CudaBufferCache&) { fake::InjectError(fake::Call::GetDevice, cudaErrorInsufficientDriver); },
       [](CudaBufferCache& c) { return Ensure(c, 64, false); }, cudaErrorInsufficientDriver,
       "get d0 =35", false, false, -1, 0},
      {"release frees out, halo V, halo H, pass 2, pass 1, in; capacity stays",
       [](CudaBufferCache& c) { Ensure(c, 512, true); },
       [](CudaBufferCache& c) { ReleaseCudaBuffers(&c); return cudaSuccess; }, cudaSuccess,
       "get d0, free#4 d0, free#6 d0, free#5 d0, free#3 d0, free#2 d0, free#1 d0", false, false, -1, 512},
      {"release of an empty cache makes no call", nullptr,
       [](CudaBufferCache& c) { ReleaseCudaBuffers(&c); return cudaSuccess; }, cudaSuccess, "",
       false, false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a freshly reset fake and a new cache, so allocation numbers start at #1. The
    // log is cleared after the setup step, so only the step's calls are traced.
    fake::Reset(2);
    CudaBufferCache cache;
    if (c.before) c.before(cache);
    fake::ClearCallLog();
    EXPECT_EQ(c.step(cache), c.result);
    EXPECT_EQ(Trace(), c.trace);
    // Paired checks require all four main buffers to be set or all to be null, never a mix; the
    // same holds for the halo pair.
    EXPECT_EQ(cache.in != nullptr && cache.pass1 != nullptr && cache.pass2 != nullptr && cache.out != nullptr, c.main);
    EXPECT_EQ(cache.in == nullptr && cache.pass1 == nullptr && cache.pass2 == nullptr && cache.out == nullptr, !c.main);
    EXPECT_EQ(cache.haloH != nullptr && cache.haloV != nullptr, c.halo);
    EXPECT_EQ(cache.haloH == nullptr && cache.haloV == nullptr, !c.halo);
    // After a failure or a release the device reads -1. A release keeps the capacity, but a failed
    // main allocation resets it to 0.
    EXPECT_EQ(cache.device, c.device);
    EXPECT_EQ(cache.capacity, c.capacity);
    // Exactly the cache's buffers are alive on the device.
    const size_t expectLive = (c.main ? 4u : 0u) + (c.halo ? 2u : 0u);
    // Live allocations must equal the cache's own buffers, so no failure path leaves a buffer
    // behind.
    EXPECT_EQ(fake::LiveAllocations().size(), expectLive);
    ReleaseCudaBuffers(&cache);
  }
  fake::Reset(1);
}

TEST(CudaBufferCache, NullCacheIsRejectedAndReleasedSilently) {
  fake::Reset(1);
  // A null cache is refused with cudaErrorInvalidValue, and releasing it does nothing; neither
  // call touches the device.
  EXPECT_EQ(EnsureCudaBuffers(64, false, nullptr), cudaErrorInvalidValue);
  ReleaseCudaBuffers(nullptr);
  EXPECT_TRUE(fake::CallLog().empty());
}

}  // namespace
