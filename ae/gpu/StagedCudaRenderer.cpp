/*
 * Renders one frame on CUDA through host memory. It first checks the two worlds and picks the
 * staged format: Premiere's float BGRA is copied as is, and other hosts use the After Effects
 * depth read through the World Suite. It then builds the kernel parameters from the frame layout,
 * converts the source into the process-wide staging array, uploads it into the cached CUDA
 * buffers, runs the pass sequence synchronously, then downloads and converts the result into the
 * output. The staging mutex is taken first and held to the return, with the buffer-cache mutex
 * taken inside it; ReleaseStagingCache takes the two one at a time. A
 * PF_Err_UNRECOGNIZED_PARAM_TYPE return declines the frame.
 */
#include "ae/gpu/StagedCudaRenderer.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "ae/KalvAeKernelParamReader.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvRenderStatus.h"
#include "ae/gpu/CudaBufferCache.h"
#include "ae/gpu/CudaPassSequence.h"
#include "ae/gpu/KalvCudaSeam.h"
#include "ae/gpu/StagedPixels.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvotypeConstants.h"

namespace {

// The staged format of an After Effects world pair, or 514 (or the host's
// error) when they cannot be staged. Throws 13 without the World Suite.
PF_Err AfterEffectsFormat(PF_InData* in_data, PF_OutData* out_data, const PF_EffectWorld* source,
                          const PF_EffectWorld* output, StagedFormat* format) {
  // Released on every path below, the thrown one included.
  KalvAeSuite<PF_WorldSuite2> worldSuite(in_data->pica_basicP, kPFWorldSuite, kPFWorldSuiteVersion2);
  // A suite without the pixel-format call counts as missing, and the message goes to the host
  // before the throw.
  if (!worldSuite || worldSuite->PF_GetPixelFormat == nullptr) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", "Not able to acquire AEFX Suite.");
    throw PF_Err(A_Err_MISSING_SUITE);  // the entry point returns it to the host
  }
  PF_PixelFormat sourceFormat = PF_PixelFormat_INVALID;
  PF_PixelFormat outputFormat = PF_PixelFormat_INVALID;
  PF_Err err = worldSuite->PF_GetPixelFormat(source, &sourceFormat);
  if (err != 0) return err;
  err = worldSuite->PF_GetPixelFormat(output, &outputFormat);
  if (err != 0) return err;
  // Mixed depths cannot share one staged format, so the frame is declined.
  if (sourceFormat != outputFormat) return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  switch (sourceFormat) {
    case PF_PixelFormat_ARGB128: *format = StagedFormat::Argb32f; return 0;
    case PF_PixelFormat_ARGB64: *format = StagedFormat::Argb16; return 0;
    case PF_PixelFormat_ARGB32: *format = StagedFormat::Argb8; return 0;
    default: return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
}

// Host rows may run upward with negative rowbytes, so the length check uses the magnitude: -7680
// gives 7680, and INT_MIN gives 2147483648 without overflow.
unsigned long long MagnitudeOf(A_long rowBytes) {
  const long long wide = rowBytes;  // no abs(INT_MIN) overflow in 64 bits
  return static_cast<unsigned long long>(wide < 0 ? -wide : wide);
}

// A CUDA failure of the upload, download or buffer set-up: one line, then
// unavailable CUDA declines (After Effects falls back), out of memory is 4.
PF_Err StagedCudaFailure(cudaError_t error) {
  // The error text may be null and then prints as empty. A missing driver or device, or failed
  // initialization, declines the frame; an allocation failure is out of memory; anything else is
  // reported as damaged.
  const char* text = KalvCuda().cudaGetErrorString(error);
  DiagLog("[Kalvotype][Premiere CUDA] %s failed: %s (%d)", "legacy staged render", text ? text : "",
          static_cast<int>(error));
  switch (error) {
    case cudaErrorInitializationError:
    case cudaErrorInsufficientDriver:
    case cudaErrorNoDevice: return PF_Err_UNRECOGNIZED_PARAM_TYPE;
    case cudaErrorMemoryAllocation: return PF_Err_OUT_OF_MEMORY;
    default: return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

// Takes the width and height already checked equal for source and output.
StagedHostFrame HostFrame(PF_EffectWorld* world, int width, int height) {
  return {static_cast<unsigned char*>(world->data), world->rowbytes, width, height};
}

}  // namespace

StagingCache& TheStagingCache() {
  // Built on first use; the same instance serves every render until the process ends.
  static StagingCache cache;  // host memory only: its destructor makes no CUDA call
  return cache;
}

PF_Err RenderStagedCuda(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                        PF_EffectWorld* output, const char* label) {
  if (in_data == nullptr || out_data == nullptr || source == nullptr || output == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  if (source->data == nullptr || output->data == nullptr) {
    DiagLogText("[Kalvotype][Premiere CUDA] null source or destination world");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // Origins must match too, because the kernels' layout takes the output's origin for both worlds.
  if (source->width != output->width || source->height != output->height ||
      source->origin_x != output->origin_x || source->origin_y != output->origin_y) {
    DiagLogText("[Kalvotype][Staged CUDA] source/output smart worlds are not aligned");
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
  const int width = output->width;
  const int height = output->height;

  // Premiere hands the float BGRA format registered at global set-up.
  StagedFormat format = StagedFormat::PremiereRaw;
  // Every other host goes through the World Suite, which throws a PF_Err when the suite is
  // missing; the entry point catches it.
  if (in_data->appl_id != PF_APPL_ID_PREMIERE) {
    const PF_Err err = AfterEffectsFormat(in_data, out_data, source, output, &format);
    if (err != 0) return err;
  }

  // The bytes the staged conversion touches in each row. Width 1920 in 8-bit ARGB needs 7680, so a
  // world whose rowbytes magnitude is below that is declined. A width below 1 gives 0 before any
  // multiply.
  const size_t stagedRow = width < 1 ? 0 : static_cast<size_t>(width) * StagedBytesPerPixel(format);
  if (width < 1 || height < 1 || MagnitudeOf(source->rowbytes) < stagedRow ||
      MagnitudeOf(output->rowbytes) < stagedRow) {
    DiagLog("[Kalvotype][Staged CUDA] unsupported staged world: src=%ldx%ld/%ld dst=%ldx%ld/%ld stagedRow=%zu",
            static_cast<long>(source->width), static_cast<long>(source->height),
            static_cast<long>(source->rowbytes), static_cast<long>(output->width),
            static_cast<long>(output->height), static_cast<long>(output->rowbytes), stagedRow);
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }

  // The full extent scales the layer size by the downsample ratio, rounding up: width 1000 at 1/3
  // gives 334.
  const KalvImageLayout layout = StagedImageLayout(
      width, height, StagedFullExtent(in_data->width, in_data->downsample_x.num, in_data->downsample_x.den),
      StagedFullExtent(in_data->height, in_data->downsample_y.num, in_data->downsample_y.den), output->origin_x,
      output->origin_y);

  KalvotypeKernelParams_t params;
  {
    Kalvotype_PrGPU::AeKernelParamReader reader(in_data);
    // The reader's own error wins; without one, the failure is reported as a bad parameter. The
    // reader is scoped to end before any lock is taken.
    if (!KalvBuildKernelParams(reader, layout, &params)) {
      const PF_Err err = reader.lastError();
      return err != 0 ? err : PF_Err_BAD_CALLBACK_PARAM;
    }
  }

  StagingCache& staging = TheStagingCache();
  // Held until the return, so no other render can overwrite the staging arrays between the
  // conversion in and the conversion out.
  std::lock_guard<std::mutex> stagingLock(staging.mutex);
  // A 1920x1080 frame takes 8,294,400 floats, or 33,177,600 bytes, which is the size of each
  // upload and download.
  const size_t frameFloats = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
  const size_t frameBytes = frameFloats * sizeof(float);
  try {
    // resize keeps the capacity of a larger earlier frame, so the arrays only grow. A failed
    // allocation is returned as out of memory rather than thrown.
    staging.input.resize(frameFloats);
    staging.output.resize(frameFloats);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return PF_Err_OUT_OF_MEMORY;
  }
  StageFrameIn(format, HostFrame(source, width, height), staging.input.data());

  const bool halo = params.haloRadius > KALV_HALO_EPSILON && params.haloIntensity > KALV_HALO_EPSILON;

  CudaBufferCache& buffers = TheCudaBufferCache();
  // Taken inside the staging lock, the order every path must keep.
  std::lock_guard<std::mutex> cacheLock(buffers.mutex);
  const KalvCudaSeam& cuda = KalvCuda();
  // The buffers are sized for this frame, and for the halo when it is on; the upload runs only if
  // that succeeds.
  cudaError_t cudaErr = EnsureCudaBuffers(frameBytes, halo, &buffers);
  if (cudaErr == cudaSuccess)
    cudaErr = cuda.cudaMemcpy(buffers.in, staging.input.data(), frameBytes, cudaMemcpyHostToDevice);
  if (cudaErr != cudaSuccess) return StagedCudaFailure(cudaErr);

  GpuPassPlan plan;
  plan.params = &params;
  plan.input = buffers.in;
  plan.pass1 = buffers.pass1;
  plan.pass2 = buffers.pass2;
  plan.haloH = halo ? buffers.haloH : buffers.pass2;  // bound, not read, without the halo
  plan.haloV = halo ? buffers.haloV : buffers.pass2;
  plan.output = buffers.out;
  // Staged rows are packed, so every pitch is the width in pixels.
  plan.inputPitch = plan.outputPitch = plan.pass1Pitch = plan.pass2Pitch = width;
  plan.haloHPitch = plan.haloVPitch = width;
  plan.width = width;
  plan.height = height;
  plan.halo = halo;
  // Synchronous, so the download below reads finished results.
  const PF_Err err = RunCudaPassSequenceSync(plan);
  if (err != 0) return err;  // already logged and mapped

  cudaErr = cuda.cudaMemcpy(staging.output.data(), buffers.out, frameBytes, cudaMemcpyDeviceToHost);
  if (cudaErr != cudaSuccess) return StagedCudaFailure(cudaErr);
  StageFrameOut(format, staging.output.data(), HostFrame(output, width, height));

  // The status line changes only after a completed frame.
  SetRenderStatusText("CUDA", label != nullptr ? label : "Premiere staged");
  return 0;
}

PF_Err RenderStagedGpu(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                       PF_EffectWorld* output, const char* label) {
  // The same renderer under the generic name.
  return RenderStagedCuda(in_data, out_data, source, output, label);
}

PF_Err RenderPremiereLegacyStaged(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output) {
  if (params == nullptr || params[0] == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Parameter 0's layer is used as the source world.
  return RenderStagedCuda(in_data, out_data, &params[0]->u.ld, output, "Premiere legacy staged");
}

void ReleaseStagingCache() {
  {
    StagingCache& staging = TheStagingCache();
    std::lock_guard<std::mutex> lock(staging.mutex);
    // Swapping with an empty vector frees the capacity that clear or resize would keep.
    std::vector<float>().swap(staging.input);
    std::vector<float>().swap(staging.output);
  }
  // The staging lock was released at the end of the block above, so the two locks are never held
  // together here.
  CudaBufferCache& buffers = TheCudaBufferCache();
  std::lock_guard<std::mutex> lock(buffers.mutex);
  ReleaseCudaBuffers(&buffers);
}
