// Shared by the GPU-device tests: the diagnostic log's new lines, a host's
// Direct3D 12 device with frame buffers, a test card and the runner's frame.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/KalvOs.h"
#include "platform/d3d12/KalvD3D12.h"
#include "platform/win32/KalvComPtr.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace gpudevtest {

// Lines the diagnostic log gained since construction (the log opens once per
// process, in the folder the process starts with).
class LogLines {
 public:
  LogLines() : skip_(All().size()) {}
  std::vector<std::string> New() const {
    std::vector<std::string> all = All();
    return std::vector<std::string>(all.begin() + long(std::min(skip_, all.size())), all.end());
  }
  // New lines containing text.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : New()) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  // The log's path, computed rather than asked for: a plug-in module keeps
  // its own log state, and asking would open the file a second time.
  static std::string Path() {
    return KalvOs::TempFolder() + "/Kalvotype_diag_" + std::to_string(KalvOs::ProcessId()) + ".log";
  }
  static std::vector<std::string> All() {
    std::vector<std::string> lines;
    std::ifstream in(Path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  size_t skip_;
};

// Premultiplied colours with soft alpha.
inline kalvtest::Image TestCard(int w, int h) {
  kalvtest::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
      const float a = 0.25f + 0.75f * v;
      img.Set(x, y, a * u, a * (0.2f + 0.6f * std::fabs(std::sin(7.0f * u * v))), a * (1.0f - u), a);
    }
  return img;
}

inline KalvotypeKernelParams_t Params(int w, int h, std::map<std::string, double> overrides = {}) {
  KalvotypeKernelParams_t p;
  EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &p, std::move(overrides)));
  return p;
}

// The runner's C++ flavour renders the reference frame.
inline std::vector<float> RunnerFrame(const KalvotypeKernelParams_t& params, const kalvtest::Image& src) {
  kalvtest::Image dst(src.width, src.height);
  KalvStatus st;
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
  EXPECT_TRUE(runner) << st.message;
  if (!runner) return {};
  st = runner->RenderFrame(params, src.In(), dst.Out());
  EXPECT_TRUE(st.ok) << st.message;
  return dst.data;
}

// The host's side of Direct3D 12: its device and queue, and frame buffers.
struct D3D12Host {
  KalvComPtr<ID3D12Device> device;
  KalvComPtr<ID3D12CommandQueue> queue;

  D3D12Host() {
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.ReleaseAndGetAddressOf())), S_OK);
    const D3D12_COMMAND_QUEUE_DESC q = {D3D12_COMMAND_LIST_TYPE_COMPUTE, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    if (device) {
      EXPECT_EQ(device->CreateCommandQueue(&q, IID_PPV_ARGS(queue.ReleaseAndGetAddressOf())), S_OK);
    }
  }
  // A default-heap buffer of exactly bytes.
  KalvComPtr<ID3D12Resource> Buffer(size_t bytes) {
    const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = bytes;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.SampleDesc = {1, 0};
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    d.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    KalvComPtr<ID3D12Resource> r;
    EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                              IID_PPV_ARGS(r.ReleaseAndGetAddressOf())),
              S_OK);
    return r;
  }
  KalvComPtr<ID3D12Resource> Upload(const std::vector<float>& pixels) {
    KalvComPtr<ID3D12Resource> r = Buffer(pixels.size() * sizeof(float));
    std::memcpy(KalvD3D12::ResourceMemory(r.Get(), nullptr), pixels.data(), pixels.size() * sizeof(float));
    return r;
  }
  static std::vector<float> Read(const KalvComPtr<ID3D12Resource>& r) {
    size_t bytes = 0;
    const float* p = static_cast<const float*>(KalvD3D12::ResourceMemory(r.Get(), &bytes));
    return std::vector<float>(p, p + bytes / sizeof(float));
  }
};

inline float MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return INFINITY;
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

}  // namespace gpudevtest
