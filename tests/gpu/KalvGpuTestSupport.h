// Small helpers shared by the portability-layer tests: float4 images,
// sentinel fills and runner creation per back end.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/KalvPassRunner.h"

namespace kalvtest {

// A float4 image with its own pitch; pixel (x, y) at base + y * pitch + x.
struct Image {
  int width = 0;
  int height = 0;
  int pitch = 0;
  std::vector<float> data;

  Image() = default;
  Image(int w, int h, int p = 0, float fill = 0.0f)
      : width(w), height(h), pitch(p > 0 ? p : w), data(size_t(pitch) * h * 4, fill) {}

  size_t Pixels() const { return data.size() / 4; }
  float* At(size_t pixel) { return &data[pixel * 4]; }
  const float* At(size_t pixel) const { return &data[pixel * 4]; }
  float* At(int x, int y) { return At(size_t(y) * pitch + x); }
  const float* At(int x, int y) const { return At(size_t(y) * pitch + x); }
  void Set(int x, int y, float a, float b, float c, float d) {
    float* p = At(x, y);
    p[0] = a; p[1] = b; p[2] = c; p[3] = d;
  }
  KalvHostImage In() const { return {data.data(), Pixels(), pitch}; }
  KalvHostImageOut Out() { return {data.data(), Pixels(), pitch}; }
};

// A value no kernel produces, to see which pixels a pass wrote.
constexpr float kSentinel = -12345.0f;

inline std::unique_ptr<KalvPassRunner> MakeRunner(KalvBackend backend, KalvStatus* status = nullptr,
                                                  bool halfBuffers = false) {
  KalvRunnerOptions options;
  options.backend = backend;
  options.openclHalfBuffers = halfBuffers;
  KalvStatus local;
  return KalvPassRunner::Create(options, status ? status : &local);
}

inline std::string BackendParamName(const testing::TestParamInfo<KalvBackend>& info) {
  return info.param == KalvBackend::Cpp ? "Cpp" : "OpenCL";
}

// Every back end the suites run on.
inline std::vector<KalvBackend> AllBackends() { return {KalvBackend::Cpp, KalvBackend::OpenCL}; }

}  // namespace kalvtest
