/*
 * Renders a host CPU frame through Metal by staging it. Source pixels are converted into a packed
 * float buffer, the dense Metal renderer writes a second float buffer, and that buffer is
 * converted back into the destination at its depth. RenderStagedMetal checks the world pair,
 * chooses a format code, and builds kernel parameters from the host's parameters and the frame
 * geometry. It then copies in, renders and copies out while holding the staging mutex. Two
 * process-wide staging vectors are reused across renders until ReleaseStagingCache frees them and
 * flushes the Metal renderer's cache.
 */
#include "ae/mac/StagedMetalRenderer.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeHostKind.h"
#include "ae/KalvAeKernelParamReader.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvDiagLog.h"
#include "ae/KalvRenderStatus.h"
#include "ae/KalvSmartRender.h"
#include "ae/gpu/StagedPixels.h"
#include "core/KalvKernelParamBuilder.h"
#include "metal/KalvMetal.h"

namespace {

// The staging buffers of the process. Their mutex is held from the resize to
// the end of a render and is always taken before the Metal renderer's own.
struct StagingCache {
  // Only one render at a time uses the shared vectors.
  std::mutex mutex;
  // Four floats per pixel. The vectors only grow by resize and keep their capacity between
  // renders.
  std::vector<float> input;
  std::vector<float> output;
};

StagingCache& TheStagingCache() {
  // Never destroyed: a host may render while another module's statics go.
  static StagingCache* cache = new StagingCache;
  return *cache;
}

// Indexed by format code: Premiere float 16, 8-bit 4, 16-bit 8, float 16.
constexpr size_t kBytesPerPixel[4] = {16, 4, 8, 16};

StagedFormat ToStagedFormat(int code) {
  switch (code) {
    case kMacStaged8: return StagedFormat::Argb8;
    case kMacStaged16: return StagedFormat::Argb16;
    case kMacStaged32f: return StagedFormat::Argb32f;
    // Any code outside 1..3, including 0, is read as Premiere's raw layout.
    default: return StagedFormat::PremiereRaw;
  }
}

// 64 bits: the magnitude of INT_MIN row bytes fits.
unsigned long long Magnitude(A_long rowBytes) {
  // Widened before negating, so INT_MIN row bytes give 2147483648 instead of overflowing an
  // A_long.
  const long long wide = rowBytes;
  return static_cast<unsigned long long>(wide < 0 ? -wide : wide);
}

}  // namespace

// The range test keeps the table index in bounds; code -1 gives 0.
size_t MacStagedBytesPerPixel(int code) { return code >= 0 && code < 4 ? kBytesPerPixel[code] : 0; }

PF_Err GetWorldPixelFormat(PF_InData* in_data, PF_OutData* out_data, const PF_EffectWorld* source,
                           const PF_EffectWorld* destination, int* code) {
  if (code == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Premiere returns early, before any suite is acquired and without looking at the worlds.
  if (IsPremiere(in_data)) {
    *code = kMacStagedPremiere;
    return PF_Err_NONE;
  }
  KalvAeSuite<PF_WorldSuite2> worldSuite(in_data ? in_data->pica_basicP : nullptr, kPFWorldSuite,
                                         kPFWorldSuiteVersion2);
  if (!worldSuite || worldSuite->PF_GetPixelFormat == nullptr) {
    if (out_data != nullptr) ShowHostError(in_data, out_data, "%s", "Not able to acquire AEFX Suite.");
    throw PF_Err(A_Err_MISSING_SUITE);  // the suite holder releases on the way out
  }
  PF_PixelFormat sourceFormat = PF_PixelFormat_INVALID;
  PF_PixelFormat destinationFormat = PF_PixelFormat_INVALID;
  PF_Err err = worldSuite->PF_GetPixelFormat(source, &sourceFormat);
  if (err != 0) return err;
  err = worldSuite->PF_GetPixelFormat(destination, &destinationFormat);
  if (err != 0) return err;
  // Two different formats are refused even when both are ARGB.
  if (sourceFormat != destinationFormat) return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  switch (sourceFormat) {
    case PF_PixelFormat_ARGB32: *code = kMacStaged8; return PF_Err_NONE;
    case PF_PixelFormat_ARGB64: *code = kMacStaged16; return PF_Err_NONE;
    case PF_PixelFormat_ARGB128: *code = kMacStaged32f; return PF_Err_NONE;
    default: return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
}

void CopyWorldToStaging(const PF_EffectWorld* source, int width, int height, int code, float* staging) {
  // A degenerate size returns before the stage functions are reached.
  if (width < 1 || height < 1) return;
  StageFrameIn(ToStagedFormat(code), {static_cast<unsigned char*>(source->data), source->rowbytes, width, height},
               staging);
}

void CopyStagingToWorld(const float* staging, int width, int height, int code, PF_EffectWorld* destination) {
  if (width < 1 || height < 1) return;
  StageFrameOut(ToStagedFormat(code), staging,
                {static_cast<unsigned char*>(destination->data), destination->rowbytes, width, height});
}

void LogPremiereMetalFailure(const char* message) {
  char line[1024];
  std::snprintf(line, sizeof line, "[Kalvotype][Premiere Metal] %s failed: %s", "legacy staged render",
                message != nullptr && message[0] != '\0' ? message : "(no detail)");
  DiagLogText(line);
}

PF_Err MetalErrorToPfErr(const char* message) {
  if (message == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  // The match is a case-sensitive substring test: "newBuffer returned nil" maps to
  // PF_Err_OUT_OF_MEMORY.
  for (const char* word : {"allocate", "newBuffer", "memory"})
    if (std::strstr(message, word) != nullptr) return PF_Err_OUT_OF_MEMORY;
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

PF_Err RenderStagedMetal(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source,
                         PF_EffectWorld* destination, const char* render_label) {
  if (in_data == nullptr || out_data == nullptr || source == nullptr || destination == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  if (source->data == nullptr || destination->data == nullptr) {
    DiagLogText("[Kalvotype][Premiere Metal] null source or destination world");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // Origins must match too, because the kernel layout takes its origin from the destination only.
  if (source->width != destination->width || source->height != destination->height ||
      source->origin_x != destination->origin_x || source->origin_y != destination->origin_y) {
    DiagLogText("[Kalvotype][Staged Metal] source/output smart worlds are not aligned");
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }
  int code = -1;
  PF_Err err = GetWorldPixelFormat(in_data, out_data, source, destination, &code);
  if (err != 0) return err;

  const int width = source->width;
  const int height = source->height;
  // Example: 8-bit at width 1920 stages 7680 bytes per row, which must fit within the magnitude of
  // both worlds' rowbytes. The magnitude lets rows going up (negative rowbytes) pass.
  const size_t stagedRow = width < 1 ? 0 : MacStagedBytesPerPixel(code) * static_cast<size_t>(width);
  if (width < 1 || height < 1 || stagedRow == 0 || stagedRow > Magnitude(source->rowbytes) ||
      stagedRow > Magnitude(destination->rowbytes)) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "[Kalvotype][Staged Metal] unsupported staged world: src=%ldx%ld/%ld dst=%ldx%ld/%ld stagedRow=%zu",
                  static_cast<long>(source->width), static_cast<long>(source->height),
                  static_cast<long>(source->rowbytes), static_cast<long>(destination->width),
                  static_cast<long>(destination->height), static_cast<long>(destination->rowbytes), stagedRow);
    DiagLogText(line);
    return PF_Err_UNRECOGNIZED_PARAM_TYPE;
  }

  // The full extent is scaled back up from the downsampled size by the downsample factors; the
  // origin comes from the destination.
  const KalvImageLayout layout = StagedImageLayout(
      width, height, StagedFullExtent(in_data->width, in_data->downsample_x.num, in_data->downsample_x.den),
      StagedFullExtent(in_data->height, in_data->downsample_y.num, in_data->downsample_y.den), destination->origin_x,
      destination->origin_y);

  KalvotypeKernelParams_t params;
  {
    // On failure, the reader's last error is returned, or PF_Err_BAD_CALLBACK_PARAM when it
    // recorded none.
    Kalvotype_PrGPU::AeKernelParamReader reader(in_data);
    if (!KalvBuildKernelParams(reader, layout, &params)) {
      err = reader.lastError();
      return err != 0 ? err : PF_Err_BAD_CALLBACK_PARAM;
    }
  }

  StagingCache& staging = TheStagingCache();
  // Held until return, across copy-in, render and copy-out. It is taken before any lock inside the
  // Metal renderer.
  std::lock_guard<std::mutex> stagingLock(staging.mutex);
  // Example: 1920 × 1080 gives 8,294,400 floats per buffer, about 33 MB.
  const size_t frameFloats = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
  try {
    staging.input.resize(frameFloats);
    staging.output.resize(frameFloats);
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return PF_Err_OUT_OF_MEMORY;
  }
  CopyWorldToStaging(source, width, height, code, staging.input.data());

  char message[1024] = {0};
  if (!Kalv_Metal_Render_Dense_BGRA32F(&params, staging.input.data(), staging.output.data(), width, height, message,
                                       sizeof message)) {
    LogPremiereMetalFailure(message);
    // On failure the destination has not been written.
    return MetalErrorToPfErr(message);
  }
  CopyStagingToWorld(staging.output.data(), width, height, code, destination);
  SetRenderStatusText("Metal", render_label != nullptr ? render_label : "Premiere staged");
  return PF_Err_NONE;
}

PF_Err RenderStagedGpu(PF_InData* in_data, PF_OutData* out_data, PF_EffectWorld* source, PF_EffectWorld* output,
                       const char* label) {
  return RenderStagedMetal(in_data, out_data, source, output, label);
}

PF_Err RenderPremiereLegacyStaged(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output) {
  if (params == nullptr || params[0] == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return RenderStagedMetal(in_data, out_data, &params[0]->u.ld, output, "Premiere legacy staged");
}

void ReleaseStagingCache() {
  {
    StagingCache& staging = TheStagingCache();
    std::lock_guard<std::mutex> lock(staging.mutex);
    // Swapping with empty vectors frees the capacity, which clear alone would keep.
    std::vector<float>().swap(staging.input);
    std::vector<float>().swap(staging.output);
  }
  // After unlocking: the Metal cache has its own locks, never nested in ours here.
  Kalv_Metal_Flush_Dense_BGRA32F_Cache();
}
