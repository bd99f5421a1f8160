// Smart render on a GPU device the host owns: GPU worlds for the
// intermediates, a pass plan, and the pass sequence on the device's framework.
#include <cstring>
#include <string>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvRenderStatus.h"
#include "ae/gpu/DirectXPasses.h"
#include "ae/gpu/GpuDeviceData.h"
#include "ae/gpu/OpenCLDispatch.h"
#include "ae/gpu/SmartRenderGPU.h"

namespace {

using DeviceSuite = KalvAeSuite<PF_GPUDeviceSuite1>;
using WorldSuite = KalvAeSuite<PF_WorldSuite2>;

// Status-line text for a device that reports no name: index 3 gives "device #3". Forty bytes hold
// any unsigned long in decimal.
std::string DeviceNumber(A_u_long index) {
  char text[40];
  std::snprintf(text, sizeof text, "device #%lu", static_cast<unsigned long>(index));
  return text;
}

// Rows of whole float4 pixels, at least as long as the width.
bool RowsFit(const PF_EffectWorld& world) {
  // A float4 pixel is 16 bytes, so rowbytes must be a positive multiple of 16 whose pixel count
  // covers the width. With width 1920, rowbytes 30720 passes (1920 pixels), 30728 fails the
  // modulus, and 30704 is one pixel short.
  return world.rowbytes > 0 && world.rowbytes % 16 == 0 && A_long(world.rowbytes / 16) >= world.width;
}

// Needs every object the device set-up stored behind the gpu_data handle; a missing one is
// reported as a DirectX failure instead of running the passes.
PF_Err DispatchDirectX(const void* gpuData, const GpuPassPlan& plan) {
  SetRenderStatusText("DirectX", "D3D12");
  if (gpuData == nullptr) return ReportDirectXFailure("gpu_data handle");
  DirectXGpuData* data = static_cast<DirectXGpuData*>(HandleMemory(gpuData));
  if (data == nullptr || !data->context || !data->pass1 || !data->pass2 || !data->halo || !data->pass3)
    return ReportDirectXFailure("gpu_data");
  return RunDirectXPassSequence(data, plan);
}

}  // namespace

// Routes the prepared plan by the host's framework value, and an unknown framework is treated as
// damaged input. Only the OpenCL branch reads the device name here.
PF_Err DispatchGpuPassPlan(PF_OutData*, const PF_GPUDeviceInfo& info, A_long framework, A_u_long deviceIndex,
                           const void* gpuData, const GpuPassPlan& plan) {
  switch (framework) {
    case PF_GPU_Framework_OPENCL: {
      // One byte past the 256 the query may fill, so the terminator forced below holds even when
      // the name takes the whole buffer. A failed query or a null device empties the name, and the
      // status line then shows the device number.
      char name[257] = {};
      cl_device_id device = static_cast<cl_device_id>(info.devicePV);
      if (device == nullptr || OpenCL().getDeviceInfo(device, CL_DEVICE_NAME, 256, name, nullptr) != CL_SUCCESS)
        name[0] = '\0';
      name[256] = '\0';
      SetRenderStatusText("OpenCL", name[0] != '\0' ? name : DeviceNumber(deviceIndex).c_str());
      return DispatchOpenCL(info, gpuData, plan);
    }
    case PF_GPU_Framework_DIRECTX:
      return DispatchDirectX(gpuData, plan);
    case PF_GPU_Framework_CUDA:
      return DispatchCudaGpuPassPlan(info, deviceIndex, plan);
    default:
      return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

// Checks out the input and output, and checks that both are 32-bit float GPU BGRA of the same
// size. It then creates two intermediate GPU worlds (four with the halo), gathers the six device
// pointers into a pass plan and dispatches it. Every world created is disposed and the input
// checked back in, keeping the first error.
PF_Err SmartRenderGPU(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  if (in_data == nullptr || out_data == nullptr || extra == nullptr || extra->input == nullptr || extra->cb == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  // The frame's block comes only as pre-render data.
  if (extra->input->pre_render_data == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  KalvotypeKernelParams_t params;
  // The pre-render data is read as one parameter block of exactly this size; its geometry fields
  // are overwritten below from the checked-out worlds.
  std::memcpy(&params, extra->input->pre_render_data, sizeof params);

  DeviceSuite devices(in_data->pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  WorldSuite worlds(in_data->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
  if (!devices || !worlds) ThrowAefxSuiteMissing(in_data, out_data);

  PF_ProgPtr ref = in_data->effect_ref;
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  // A failed input checkout returns at once with nothing to check in; from here on the input is
  // checked in at the end whatever happens.
  PF_Err err = extra->cb->checkout_layer_pixels(ref, 0, &input);
  if (err != PF_Err_NONE) return err;
  err = extra->cb->checkout_output(ref, &output);

  PF_EffectWorld* created[4] = {};  // pass 1, pass 2, halo H, halo V
  if (err == PF_Err_NONE && (input == nullptr || output == nullptr)) err = PF_Err_INTERNAL_STRUCT_DAMAGED;
  PF_PixelFormat format = PF_PixelFormat_INVALID, outputFormat = PF_PixelFormat_INVALID;
  if (err == PF_Err_NONE) {
    const PF_Err inErr = worlds->PF_GetPixelFormat(input, &format);
    const PF_Err outErr = worlds->PF_GetPixelFormat(output, &outputFormat);
    // The passes write the output at the input's geometry: anything else
    // would read or write outside a world.
    if (inErr != PF_Err_NONE || outErr != PF_Err_NONE || format != PrPixelFormat_GPU_BGRA_4444_32f ||
        outputFormat != format || output->width != input->width || output->height != input->height ||
        !RowsFit(*input) || !RowsFit(*output))
      err = PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
  PF_GPUDeviceInfo info;
  std::memset(&info, 0, sizeof info);
  // Device information is fetched only after the formats and geometry have passed.
  if (err == PF_Err_NONE) err = devices->GetDeviceInfo(ref, extra->input->device_index, &info);

  GpuPassPlan plan{};
  if (err == PF_Err_NONE) {
    params.width = input->width;
    params.height = input->height;
    // Pitches are in pixels: rowbytes 30720 gives 1920.
    params.srcPitch = input->rowbytes / 16;
    params.dstPitch = output->rowbytes / 16;
    params.in16f = 0;
    params._pad0 = 0;
    params.hostPixelLayout = 1;  // BGRA
    params.fullWidth = params.width;
    params.fullHeight = params.height;
    params.outputOriginX = params.outputOriginY = 0;
    params.srcBasePixel = params.dstBasePixel = 0;
    // Both halo values must exceed 0.001; a zero radius or zero intensity skips the two halo
    // worlds.
    const bool halo = params.haloRadius > 0.001f && params.haloIntensity > 0.001f;
    const int worldCount = halo ? 4 : 2;
    // Creation stops at the first failure, and the slots left null are skipped at disposal.
    for (int i = 0; i < worldCount && err == PF_Err_NONE; ++i)
      err = devices->CreateGPUWorld(ref, extra->input->device_index, input->width, input->height,
                                    input->pix_aspect_ratio, in_data->field, format, false, &created[i]);
    void* data[6] = {};  // input, pass 1, pass 2, halo H, halo V, output
    // Without the halo, both halo slots reuse the pass-2 world, so all six entries stay non-null
    // and the loop below finds a device pointer for each.
    PF_EffectWorld* sources[6] = {input, created[0], created[1], halo ? created[2] : created[1],
                                  halo ? created[3] : created[1], output};
    for (int i = 0; i < 6 && err == PF_Err_NONE; ++i) {
      err = devices->GetGPUWorldData(ref, sources[i], &data[i]);
      if (err == PF_Err_NONE && data[i] == nullptr) err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    if (err == PF_Err_NONE) {
      plan = GpuPassPlanFromWorlds(&params, data, sources, halo);
      err = DispatchGpuPassPlan(out_data, info, extra->input->what_gpu, extra->input->device_index,
                                extra->input->gpu_data, plan);
    }
  }
  // Worlds go right away: the device's queue keeps what it still needs.
  for (int i = 3; i >= 0; --i) {
    if (created[i] == nullptr) continue;
    const PF_Err disposeErr = devices->DisposeGPUWorld(ref, created[i]);
    if (err == PF_Err_NONE) err = disposeErr;
  }
  // Checked in even when the output checkout or a later step failed.
  const PF_Err checkinErr = extra->cb->checkin_layer_pixels(ref, 0);
  if (err == PF_Err_NONE) err = checkinErr;
  worlds.Release();
  devices.Release();
  return err;
}
