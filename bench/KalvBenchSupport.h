// What every pass benchmark shares: the frame sizes, the dispatch grid, the
// megapixels-per-second counter, registration settings and the float4-copy
// floor (the program's main is in KalvBenchRun.h).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/KalvBenchRun.h"
#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvPassRunner.h"

struct KalvBenchResolution {
  const char* name;
  int width;
  int height;
};
inline constexpr KalvBenchResolution kKalvBenchResolutions[] = {{"1920x1080", 1920, 1080},
                                                                {"3840x2160", 3840, 2160}};

inline constexpr KalvBackend kKalvBenchBackends[] = {KalvBackend::Cpp, KalvBackend::OpenCL};

inline std::string KalvBenchBackendName(KalvBackend backend) {
  return backend == KalvBackend::Cpp ? "Cpp" : "OpenCL";
}

// The grid a GPU would launch: the window rounded up to whole 16x16 groups.
inline uint32_t KalvBenchGrid(int n) { return (uint32_t(n) + 15u) / 16u * 16u; }

inline void KalvSetMegapixelRate(benchmark::State& state, int width, int height) {
  state.counters["MP/s"] = benchmark::Counter(double(width) * height * 1e-6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

inline benchmark::internal::Benchmark* KalvTuneBenchmark(benchmark::internal::Benchmark* bm,
                                                         double minTimeSeconds = 0.3) {
  return bm->Unit(benchmark::kMillisecond)->MinTime(minTimeSeconds)->UseRealTime();
}

// The memory-bandwidth floor: a plain float4 copy of one window-sized buffer
// on the same device.
inline void KalvRunCopyFloor(benchmark::State& state, KalvDevice& device, KalvSlot from, KalvSlot to, int width,
                             int height) {
  const size_t bytes = size_t(width) * height * 16;
  for (auto _ : state) {
    KalvStatus st = device.CopySlot(from, to, bytes);
    if (st) st = device.Finish();
    if (!st) return state.SkipWithError(st.message.c_str());
  }
  KalvSetMegapixelRate(state, width, height);
}
