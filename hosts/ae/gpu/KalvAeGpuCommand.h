// One frame down the GPU-device path, as kalvotype-ae-host --gpu-device runs
// it: GPU device set-up (command 32), one GPU smart render (command 31) with
// the frame's parameter block as pre-render data, set-down (command 33).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "KalvFrame.h"
#include "hosts/ae/KalvAeHost.h"
#include "hosts/ae/gpu/KalvAeGpuBackends.h"

namespace KalvAeHost {

struct GpuDeviceFrame {
  std::string framework;  // "opencl", "directx" or "cuda"
  CudaWorlds cudaWorlds = CudaWorlds::Tokens;  // FakeDevice with the fake-CUDA test build
  // Parameter values by catalogue name (the render tool's store), on top of
  // the catalogue defaults.
  std::vector<std::pair<std::string, std::string>> settings;
};

// The framework's number for a name; 0 for an unknown name.
A_long GpuFrameworkByName(const std::string& name);

// Renders input (premultiplied RGBA) into output through a loaded and
// started host. Returns the render's host error (set-up's when it fails);
// every command's result is printed to report. error explains a failure of
// the host's own (a bad setting, no device).
PF_Err RenderGpuDeviceFrame(Host& host, const GpuDeviceFrame& request, const KalvFrame& input, KalvFrame* output,
                            std::string* report, std::string* error);

}  // namespace KalvAeHost
