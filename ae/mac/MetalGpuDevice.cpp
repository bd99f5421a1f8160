/*
 * Sets up a Metal context for each host GPU device and renders a frame on that device by running
 * the Kalvotype passes over host GPU worlds. GPUDeviceSetup keeps the context in a host handle
 * stored as the device's gpu_data. RunMetalPassSequence reads the context back from that handle,
 * and GPUDeviceSetdown sets it down and frees the handle. SmartRenderGPU copies the kernel
 * parameters from pre-render data, checks out the input and output, and hands them to
 * RenderOnDevice. RenderOnDevice validates the worlds, creates two or four intermediate worlds and
 * builds the pass plan. Suite holders, the layer guard and GpuWorlds release what they hold on
 * every exit, including the exceptions thrown for a missing suite.
 */
#include "ae/mac/MetalGpuDevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvLayerCheckinGuard.h"
#include "ae/KalvRenderStatus.h"
#include "ae/KalvSmartRender.h"
#include "core/KalvPassArgs.h"
#include "metal/KalvMetal.h"

namespace {

using HandleSuite = KalvAeSuite<PF_HandleSuite2>;
using DeviceSuite = KalvAeSuite<PF_GPUDeviceSuite1>;
using WorldSuite = KalvAeSuite<PF_WorldSuite2>;

// Never returns. The message is shown only when out_data exists, and the throw unwinds through the
// callers' suite holders and the layer guard.
[[noreturn]] void ThrowSuiteMissing(PF_InData* in_data, PF_OutData* out_data) {
  if (out_data != nullptr) ShowHostError(in_data, out_data, "%s", "Not able to acquire AEFX Suite.");
  throw PF_Err(A_Err_MISSING_SUITE);  // the suites already held are released by their holders
}

// A host handle points at its block (null when the memory is gone).
void* HandleMemory(const void* handle) {
  // Dereferences the handle once to reach its block. A null handle gives null instead of being
  // dereferenced.
  return handle != nullptr ? *static_cast<void* const*>(handle) : nullptr;
}

// Whole float4 pixels per row, rows going down, at least the width.
bool RowsFit(const PF_EffectWorld& world) {
  // Example: width 100 with rowbytes 1600 passes, since 1600 / 16 = 100. Rowbytes 1608 fails the
  // multiple-of-16 test. Rowbytes 1584 gives 99 pixels, fewer than the width. Zero or negative
  // rowbytes (rows going up) fail the first test.
  return world.rowbytes > 0 && world.rowbytes % 16 == 0 && world.rowbytes / 16 >= world.width;
}

// The intermediate GPU worlds of one render, disposed in reverse order of
// creation (vertical halo, horizontal halo, pass 2, pass 1) on every path.
class GpuWorlds {
 public:
  // Keeps the suite and effect ref that DisposeAll needs; the suite itself is not owned here.
  GpuWorlds(const PF_GPUDeviceSuite1* devices, PF_ProgPtr ref) : devices_(devices), ref_(ref) {}
  ~GpuWorlds() { DisposeAll(); }
  GpuWorlds(const GpuWorlds&) = delete;
  GpuWorlds& operator=(const GpuWorlds&) = delete;

  // Slots left null are skipped by DisposeAll. A render without halo fills only the first two.
  PF_EffectWorld* world[4] = {};  // pass 1, pass 2, halo H, halo V

  // The first error of the host's answers.
  PF_Err DisposeAll() {
    // Keeps disposing after a failure so that every world is handed back, and reports only the
    // first error. Each slot is nulled, so the destructor's later call finds nothing to do.
    PF_Err first = PF_Err_NONE;
    for (int i = 3; i >= 0; --i) {
      if (world[i] == nullptr) continue;
      const PF_Err err = devices_->DisposeGPUWorld(ref_, world[i]);
      world[i] = nullptr;
      if (first == PF_Err_NONE) first = err;
    }
    return first;
  }

 private:
  const PF_GPUDeviceSuite1* devices_;
  PF_ProgPtr ref_;
};

// The geometry of the render, from the worlds: the block the host sent keeps
// only its look.
void OverwriteGeometry(const PF_EffectWorld& input, const PF_EffectWorld& output, KalvotypeKernelParams_t* params) {
  params->width = input.width;
  params->height = input.height;
  // Pitches are counted in float4 pixels: rowbytes 1600 gives a pitch of 100. RowsFit has already
  // ensured the division is exact.
  params->srcPitch = input.rowbytes / 16;
  params->dstPitch = output.rowbytes / 16;
  // Marks the input as 32-bit float, the only format RenderOnDevice accepts.
  params->in16f = 0;
  params->hostPixelLayout = 1;  // BGRA
  // Full frame equals the world and all origins are zero, so the passes treat the world as the
  // whole image.
  params->fullWidth = input.width;
  params->fullHeight = input.height;
  params->outputOriginX = params->outputOriginY = 0;
  params->srcBasePixel = params->dstBasePixel = 0;
}

// Returns the first failing step's error. The intermediates are disposed before returning, and a
// pass error wins over a dispose error.
PF_Err RenderOnDevice(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra,
                      const PF_GPUDeviceSuite1& devices, const PF_WorldSuite2& worlds, KalvotypeKernelParams_t* params,
                      PF_EffectWorld* input, PF_EffectWorld* output) {
  PF_ProgPtr ref = in_data->effect_ref;
  // Output at the input's size, both in the GPU float format with rows of
  // whole pixels going down: anything else would be read or written out of
  // bounds by the passes. Checked before any world is made.
  PF_PixelFormat inputFormat = PF_PixelFormat_INVALID;
  PF_PixelFormat outputFormat = PF_PixelFormat_INVALID;
  PF_Err err = worlds.PF_GetPixelFormat(input, &inputFormat);
  if (err != PF_Err_NONE) return err;
  err = worlds.PF_GetPixelFormat(output, &outputFormat);
  if (err != PF_Err_NONE) return err;
  // Any mismatch returns PF_Err_UNRECOGNIZED_PARAM_TYPE before device info is read or any world
  // exists.
  if (inputFormat != PrPixelFormat_GPU_BGRA_4444_32f || outputFormat != inputFormat ||
      output->width != input->width || output->height != input->height || !RowsFit(*input) || !RowsFit(*output))
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;

  PF_GPUDeviceInfo info;
  // Zeroed so that fields the host leaves unfilled read as null or zero.
  std::memset(&info, 0, sizeof info);
  err = devices.GetDeviceInfo(ref, extra->input->device_index, &info);
  if (err != PF_Err_NONE) return err;

  // Runs only after the checks, so the geometry copied in comes from worlds known to match.
  OverwriteGeometry(*input, *output, params);
  // The GPU-device render's own threshold: a halo of a thousandth is no halo.
  const bool halo = params->haloRadius > 0.001f && params->haloIntensity > 0.001f;

  GpuWorlds made(&devices, ref);
  // Every intermediate takes the input's size, aspect, field and format. If a creation fails
  // partway, `made` disposes the worlds already created when this returns.
  const int count = halo ? 4 : 2;
  for (int i = 0; i < count; ++i) {
    err = devices.CreateGPUWorld(ref, extra->input->device_index, input->width, input->height,
                                 input->pix_aspect_ratio, in_data->field, inputFormat, false, &made.world[i]);
    if (err != PF_Err_NONE) return err;
  }
  // Six slots: input, pass 1, pass 2, halo H, halo V, output. Without halo, the two halo slots
  // alias pass 2, so no slot is null and pass 3's halo read falls back to pass 2.
  PF_EffectWorld* slots[6] = {input, made.world[0], made.world[1], halo ? made.world[2] : made.world[1],
                              halo ? made.world[3] : made.world[1], output};
  void* data[6] = {};
  // A null world or null device data aborts with PF_Err_INTERNAL_STRUCT_DAMAGED before anything is
  // encoded.
  for (int i = 0; i < 6; ++i) {
    if (slots[i] == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    err = devices.GetGPUWorldData(ref, slots[i], &data[i]);
    if (err != PF_Err_NONE) return err;
    if (data[i] == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }

  // The plan carries the parameters, the six device pointers and the worlds' pitches that
  // RunMetalPassSequence binds.
  const GpuPassPlan plan = GpuPassPlanFromWorlds(params, data, slots, halo);
  err = RunMetalPassSequence(out_data, info, extra->input->what_gpu, extra->input->device_index,
                             extra->input->gpu_data, plan);
  // Disposed explicitly to capture the host's answer. The destructor afterwards finds every slot
  // null.
  const PF_Err disposed = made.DisposeAll();
  return err != PF_Err_NONE ? err : disposed;
}

}  // namespace

void MetalLog(const char* format, ...) {
  // Text longer than the 2048-byte buffer is cut off by vsnprintf before it is logged.
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DiagLog("[Kalvotype][Metal] %s", text);
}

PF_Err GPUDeviceSetup(PF_InData* in_data, PF_OutData* out_data, PF_GPUDeviceSetupExtra* extra) {
  // Missing structures are refused with PF_Err_BAD_CALLBACK_PARAM before any suite is acquired.
  if (in_data == nullptr || out_data == nullptr || extra == nullptr || extra->input == nullptr ||
      extra->output == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  HandleSuite handles(in_data->pica_basicP, kPFHandleSuite, kPFHandleSuiteVersion2);
  if (!handles) ThrowSuiteMissing(in_data, out_data);
  DeviceSuite devices(in_data->pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  if (!devices) ThrowSuiteMissing(in_data, out_data);

  PF_GPUDeviceInfo info;
  std::memset(&info, 0, sizeof info);
  // The device info supplies the MTLDevice that the Metal context is built on.
  const PF_Err err = devices->GetDeviceInfo(in_data->effect_ref, extra->input->device_index, &info);
  if (err != PF_Err_NONE) return err;

  switch (extra->input->what_gpu) {
    case PF_GPU_Framework_METAL: {
      // From here on, every failure frees the handle, so no half-built context is left as
      // gpu_data.
      PF_Handle handle = handles->host_new_handle(sizeof(KalvMetalContext));
      void* memory = HandleMemory(handle);
      if (memory == nullptr) {
        if (handle != nullptr) handles->host_dispose_handle(handle);
        return PF_Err_OUT_OF_MEMORY;
      }
      // Zeroed before setup so the context starts from an all-null state.
      std::memset(memory, 0, sizeof(KalvMetalContext));
      char message[1024] = {0};
      if (!Kalv_Metal_Setup(static_cast<MTLDevice*>(info.devicePV), nullptr, static_cast<KalvMetalContext*>(memory),
                            message, sizeof message)) {
        MetalLog("GPUDeviceSetup Metal FAILED: %s", message);
        handles->host_dispose_handle(handle);
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
      }
      // The host now holds the handle as this device's gpu_data until GPUDeviceSetdown frees it.
      extra->output->gpu_data = handle;
      // Assigned, not or-ed, so out_flags2 holds only this flag after a successful setup.
      out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
      return PF_Err_NONE;
    }
    case PF_GPU_Framework_CUDA:
      // Accepted here; a render on it is refused (512) by the pass sequence.
      out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
      return PF_Err_NONE;
    default:
      // Other frameworks get neither the flag nor gpu_data, and still report success.
      return PF_Err_NONE;
  }
}

PF_Err GPUDeviceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_GPUDeviceSetdownExtra* extra) {
  // out_data may be null here. A missing suite then throws without showing a message.
  if (in_data == nullptr || extra == nullptr || extra->input == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  HandleSuite handles(in_data->pica_basicP, kPFHandleSuite, kPFHandleSuiteVersion2);
  if (!handles) ThrowSuiteMissing(in_data, out_data);
  PF_Handle handle = static_cast<PF_Handle>(extra->input->gpu_data);
  // Only a Metal setup stores a handle, so a handle on any other framework is left alone.
  if (extra->input->what_gpu == PF_GPU_Framework_METAL && handle != nullptr) {
    // A handle whose memory is gone holds no context to set down.
    if (void* memory = HandleMemory(handle)) Kalv_Metal_Setdown(static_cast<KalvMetalContext*>(memory));
    handles->host_dispose_handle(handle);
  }
  return PF_Err_NONE;
}

PF_Err SmartRenderGPU(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
  if (in_data == nullptr || out_data == nullptr || extra == nullptr || extra->input == nullptr || extra->cb == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  // The block comes only as pre-render data, which smart pre-render never
  // stores: a host that sends this command gets 512 before any suite call.
  if (extra->input->pre_render_data == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  KalvotypeKernelParams_t params;
  // Copied by value so that OverwriteGeometry changes only this local copy, not the host's
  // pre-render block. The block must be at least sizeof params.
  std::memcpy(&params, extra->input->pre_render_data, sizeof params);

  DeviceSuite devices(in_data->pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  if (!devices) ThrowSuiteMissing(in_data, out_data);
  WorldSuite worlds(in_data->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
  // PF_GetPixelFormat is checked because RenderOnDevice calls it without testing it.
  if (!worlds || worlds->PF_GetPixelFormat == nullptr) ThrowSuiteMissing(in_data, out_data);

  PF_EffectWorld* input = nullptr;
  // Layer 0 is the effect's own input.
  PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
  if (err != PF_Err_NONE) return err;
  LayerCheckinGuard layer(in_data, extra);  // checked in on every path, exceptions included
  layer.Hold();
  PF_EffectWorld* output = nullptr;
  err = extra->cb->checkout_output(in_data->effect_ref, &output);
  // A successful checkout that still yields a null world counts as a bad callback parameter.
  if (err == PF_Err_NONE && (input == nullptr || output == nullptr)) err = PF_Err_BAD_CALLBACK_PARAM;
  if (err == PF_Err_NONE) err = RenderOnDevice(in_data, out_data, extra, *devices.get(), *worlds.get(), &params, input, output);
  // Checked in explicitly to capture its error. A render error takes precedence over it.
  const PF_Err checkin = layer.CheckIn();
  return err != PF_Err_NONE ? err : checkin;
}

// Wires the plan's buffers as a chain: input to pass 1, pass 1 to pass 2, then with halo pass 2 to
// halo H and halo H to halo V. Pass 3 reads pass 2, the input and the halo result (pass 2 again
// without halo) and writes the output. The out_data and device-index arguments are not used.
PF_Err RunMetalPassSequence(PF_OutData*, const PF_GPUDeviceInfo& info, A_long framework, A_u_long,
                            const void* gpu_data, const GpuPassPlan& plan) {
  if (framework != PF_GPU_Framework_METAL) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // Set before the gpu_data check, so the status reads Metal even when that check fails.
  SetRenderStatusText("Metal", "AE device");
  if (gpu_data == nullptr) {
    MetalLog("%s", "SmartRenderGPU: gpu_data handle is NULL");
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  const KalvotypeKernelParams_t* params = plan.params;
  const uint32_t w = static_cast<uint32_t>(plan.width);
  const uint32_t h = static_cast<uint32_t>(plan.height);
  auto buffer = [](void* p) { return static_cast<MTLBuffer*>(p); };

  KalvMetalPassSequence sequence;
  // Zeroed so the halo buffers and values stay null when the halo is off.
  std::memset(&sequence, 0, sizeof sequence);
  sequence.pass1Buffers[0] = buffer(plan.input);
  sequence.pass1Buffers[1] = buffer(plan.pass1);
  sequence.pass2Buffers[0] = buffer(plan.pass1);
  sequence.pass2Buffers[1] = buffer(plan.pass2);
  if (plan.halo) {
    sequence.haloHBuffers[0] = buffer(plan.pass2);
    sequence.haloHBuffers[1] = buffer(plan.haloH);
    sequence.haloVBuffers[0] = buffer(plan.haloH);
    sequence.haloVBuffers[1] = buffer(plan.haloV);
  }
  sequence.pass3Buffers[0] = buffer(plan.pass2);
  sequence.pass3Buffers[1] = buffer(plan.input);
  sequence.pass3Buffers[2] = buffer(plan.halo ? plan.haloV : plan.pass2);
  sequence.pass3Buffers[3] = buffer(plan.output);
  // Every pass runs over one grid of the frame's size, e.g. 1920 × 1080.
  sequence.gridWidth = sequence.pass3GridWidth = w;
  sequence.gridHeight = sequence.pass3GridHeight = h;
  KalvBuildPass1Args(params, plan.inputPitch, plan.pass1Pitch, w, h, &sequence.pass1Args);
  KalvBuildPass2Args(params, plan.pass1Pitch, plan.pass2Pitch, w, h, &sequence.pass2Args);
  // The horizontal blur uses direction (1, 0) and the vertical one (0, 1), with the same radius.
  // The vertical pass reads the horizontal pass's output.
  sequence.haloHValues = KalvHaloKernelValues{plan.pass2Pitch, plan.haloHPitch, params->in16f, w, h, 1.0f, 0.0f,
                                              params->haloRadius};
  sequence.haloVValues = KalvHaloKernelValues{plan.haloHPitch, plan.haloVPitch, params->in16f, w, h, 0.0f, 1.0f,
                                              params->haloRadius};
  // The halo pitch follows the same choice as the third pass-3 buffer above, so buffer and pitch
  // always describe the same world.
  KalvBuildPass3Args(params, plan.pass2Pitch, plan.inputPitch, plan.halo ? plan.haloVPitch : plan.pass2Pitch,
                     plan.outputPitch, w, h, &sequence.pass3Args);
  sequence.haloEnabled = plan.halo ? 1 : 0;

  char message[1024] = {0};
  // The context is the block GPUDeviceSetup filled inside the handle.
  KalvMetalContext* context = static_cast<KalvMetalContext*>(HandleMemory(gpu_data));
  if (!Kalv_Metal_Dispatch_Sequence(context, static_cast<MTLCommandQueue*>(info.command_queuePV), &sequence,
                                    false, message, sizeof message)) {
    MetalLog("Metal pass sequence FAILED: %s", message);
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  return PF_Err_NONE;
}
