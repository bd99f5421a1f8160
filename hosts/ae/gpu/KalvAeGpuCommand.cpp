/*
 * Runs one frame through the effect's GPU path. It picks a backend by framework name and builds
 * the parameter block from the settings. It then installs the host's handle, GPU-device and world
 * suites for the duration of the call. Next come device set-up, one GPU smart render and set-down.
 * Pixels go from RGBA to BGRA, are uploaded into a device world, rendered, downloaded and swapped
 * back. Worlds are disposed and set-down is sent even after a failed render, and any handles or
 * worlds still alive are noted in the report.
 */
#include "hosts/ae/gpu/KalvAeGpuCommand.h"

#include "KalvParamSettings.h"
#include "KalvParamValueStore.h"
#include "core/KalvKernelParamBuilder.h"
#include "hosts/ae/gpu/KalvAeGpuSuites.h"

namespace KalvAeHost {
namespace {

// Host frames are RGBA; GPU worlds are BGRA.
std::vector<float> SwapRedBlue(std::vector<float> pixels) {
  // Swaps floats 0 and 2 of each four-float pixel, e.g. {1, 0.5, 0, 1} becomes {0, 0.5, 1, 1}. A
  // trailing partial pixel is left as it is.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

void Note(std::string* report, const std::string& line) {
  if (report) *report += line + "\n";
}

// Serves a suite for one frame and gives the host back what it served
// before, so no table outlives the suite object behind it.
class SuiteLease {
 public:
  SuiteLease(Host& host, const char* name, int32_t version, const void* table)
      : host_(host), name_(name), version_(version), before_(host.SuiteTable(name, version)) {
    host_.AddSuite(name_, version_, table);
  }
  ~SuiteLease() {
    if (before_ != nullptr) {
      host_.AddSuite(name_, version_, before_);
    } else {
      host_.RemoveSuite(name_, version_);
    }
  }
  // A copy would restore the previous table twice.
  SuiteLease(const SuiteLease&) = delete;
  SuiteLease& operator=(const SuiteLease&) = delete;

 private:
  Host& host_;
  const char* name_;
  int32_t version_;
  const void* before_;
};

}  // namespace

// Metal has no name here, so a "metal" request finds no backend and fails below.
A_long GpuFrameworkByName(const std::string& name) {
  if (name == "opencl") return PF_GPU_Framework_OPENCL;
  if (name == "directx") return PF_GPU_Framework_DIRECTX;
  if (name == "cuda") return PF_GPU_Framework_CUDA;
  return 0;
}

PF_Err RenderGpuDeviceFrame(Host& host, const GpuDeviceFrame& request, const KalvFrame& input, KalvFrame* output,
                            std::string* report, std::string* error) {
  const A_long framework = GpuFrameworkByName(request.framework);
  std::unique_ptr<GpuBackend> backend;
  if (framework == PF_GPU_Framework_OPENCL) backend = MakeOpenCLBackend(error);
  if (framework == PF_GPU_Framework_DIRECTX) backend = MakeDirectXBackend(error);
  if (framework == PF_GPU_Framework_CUDA) backend = MakeCudaBackend(request.cudaWorlds, error);
  if (!backend) {
    // A message set by the backend factory is kept; only an empty error gets the generic text.
    if (error && error->empty()) *error = "no " + request.framework + " device in this host";
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }

  // The block the smart pre-render would hand over: catalogue defaults and
  // the settings, at the frame's size.
  KalvParamValueStore store;
  std::string problem;
  if (!KalvApplyParamSettings(request.settings, store, problem)) {
    if (error) *error = problem;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  KalvImageLayout layout{};
  layout.width = layout.fullWidth = input.width;
  layout.height = layout.fullHeight = input.height;
  // Pitches are in pixels and equal the width, with full size equal to the frame size.
  layout.srcPitch = layout.dstPitch = input.width;
  layout.pixelLayout = 1;
  KalvotypeKernelParams_t block{};
  if (!KalvBuildKernelParams(store, layout, &block)) {
    if (error) *error = "parameter block: " + store.readFailureText();
    return PF_Err_BAD_CALLBACK_PARAM;
  }

  HandleSuite handles;
  GpuDeviceSuite devices;
  // The host's own world suite is read before worldLease replaces it, so the device suite can pass
  // through to it.
  const auto* hostWorlds = static_cast<const PF_WorldSuite2*>(host.SuiteTable(kPFWorldSuite, kPFWorldSuiteVersion2));
  // Leases are destroyed in reverse order at return, each restoring what was there when it was
  // taken.
  SuiteLease handleLease(host, kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
  SuiteLease deviceLease(host, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, devices.table());
  SuiteLease worldLease(host, kPFWorldSuite, kPFWorldSuiteVersion2, devices.WorldSuite(hostWorlds));
  // The backend is handed over to devices, which returns the index the commands use.
  const A_u_long device = devices.AddDevice(std::move(backend));

  PF_GPUDeviceSetupInput setupIn{framework, device};
  PF_GPUDeviceSetupOutput setupOut{};
  PF_GPUDeviceSetupExtra setup{&setupIn, &setupOut};
  PF_Err err = host.Command(PF_Cmd_GPU_DEVICE_SETUP, &setup);
  Note(report, "GPU device set-up: " + std::to_string(err));
  // A failed set-up returns before any world exists, and no set-down is sent for it.
  if (err != PF_Err_NONE) return err;

  PF_EffectWorld* in = devices.MakeWorld(device, input.width, input.height);
  PF_EffectWorld* out = devices.MakeWorld(device, input.width, input.height);
  // Upload runs only when both worlds exist.
  if (in == nullptr || out == nullptr || !devices.Upload(in, SwapRedBlue(input.rgba))) {
    if (error) *error = "the host could not make its GPU worlds";
    err = PF_Err_OUT_OF_MEMORY;
  } else {
    PF_SmartRenderInput renderIn{};
    renderIn.pre_render_data = &block;
    // The gpu_data returned by set-up goes to the render and to set-down alike.
    renderIn.gpu_data = setupOut.gpu_data;
    renderIn.what_gpu = framework;
    renderIn.device_index = device;
    PF_SmartRenderExtra render{&renderIn, host.smartCallbacks()};
    host.SetLayerWorlds(in, out);
    err = host.Command(PF_Cmd_SMART_RENDER_GPU, &render);
    // Cleared after the command, so the host keeps no pointers to worlds about to be disposed.
    host.SetLayerWorlds(nullptr, nullptr);
    Note(report, "GPU smart render: " + std::to_string(err));
    std::vector<float> pixels;
    if (err == PF_Err_NONE) {
      if (devices.Download(out, &pixels)) {
        *output = KalvFrame(input.width, input.height);
        output->rgba = SwapRedBlue(std::move(pixels));
      } else if (error) {
        *error = "the host could not read its output world";
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
      }
    }
  }
  if (in) devices.DisposeWorld(in);
  if (out) devices.DisposeWorld(out);
  PF_GPUDeviceSetdownInput setdownIn{setupOut.gpu_data, framework, device};
  PF_GPUDeviceSetdownExtra setdown{&setdownIn};
  // Set-down is sent whenever set-up succeeded, whatever the render returned.
  const PF_Err downErr = host.Command(PF_Cmd_GPU_DEVICE_SETDOWN, &setdown);
  Note(report, "GPU device set-down: " + std::to_string(downErr));
  if (handles.LiveHandles() != 0) Note(report, "host handles left: " + std::to_string(handles.LiveHandles()));
  if (devices.EffectWorlds() != 0) Note(report, "GPU worlds left: " + std::to_string(devices.EffectWorlds()));
  // A render or host error wins; the set-down result is returned only when everything before it
  // succeeded.
  return err != PF_Err_NONE ? err : downErr;
}

}  // namespace KalvAeHost
