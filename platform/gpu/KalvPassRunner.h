// Pass runner: runs the kernels of the print look on the CPU build of the
// kernels (a thread pool) or on OpenCL (PoCL here), for tests, benchmarks and
// the render tool. One runner serves one thread at a time.
//
//   KalvStatus st;
//   auto runner = KalvPassRunner::Create({KalvBackend::Cpp}, &st);
//   st = runner->RenderFrame(params, {src.data(), srcPixels, srcPitch},
//                            {dst.data(), dstPixels, dstPitch});
//
// Frame sequence: Pass 1 (source -> pass-1 buffer), Pass 2 (-> pass-2
// buffer), when haloRadius and haloIntensity are both above 0.001 halo H and
// halo V, then Pass 3 (pass-2 buffer, source, halo V buffer -> destination).
// Creation fails when the kernel build lacks any of the four kernels, naming
// the missing entry, so no frame ever runs with a pass left out. Intermediates
// are window-sized (params.width x params.height, pitch = width, base 0), kept
// between frames and reused; steady-state frames allocate nothing.
//
// Host images are float4 pixels (premultiplied, RGBA or BGRA as the block's
// hostPixelLayout says), addressed base + y * pitch + x, pitch in pixels; the
// bases come from the block (srcBasePixel, dstBasePixel). Every extent a pass
// would touch is checked against the image's pixelCount before it runs.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "core/KalvotypeKernelParams.h"
#include "platform/gpu/KalvKernelTable.h"
#include "platform/gpu/KalvStatus.h"

enum class KalvBackend { Cpp, OpenCL };
// "C++" / "OpenCL".
const char* KalvBackendName(KalvBackend backend);
// Accepts "cpp", "c++" and "opencl" (any case); false for anything else.
bool KalvParseBackend(const std::string& name, KalvBackend* backend);

// A host image read by a pass. pixelCount is the number of pixels the memory
// holds (float4 each, or half4 when the pass's in16f is set).
struct KalvHostImage {
  const float* pixels = nullptr;
  size_t pixelCount = 0;
  int pitch = 0;
};

// A host image written by a pass.
struct KalvHostImageOut {
  float* pixels = nullptr;
  size_t pixelCount = 0;
  int pitch = 0;
};

enum class KalvIntermediate { Pass1, Pass2, HaloH, HaloV };

struct KalvRunnerOptions {
  KalvBackend backend = KalvBackend::Cpp;
  // C++ back end: the kernel library; empty = the one this build produced.
  std::string kernelLibraryPath;
  // C++ back end: worker threads including the caller; 0 = every hardware thread.
  unsigned threadCount = 0;
  // OpenCL back end: build with half-buffer support switched on (the shipped
  // build has it off and rejects passes with in16f set).
  bool openclHalfBuffers = false;
};

class KalvDevice;

class KalvPassRunner {
 public:
  static std::unique_ptr<KalvPassRunner> Create(const KalvRunnerOptions& options,
                                                KalvStatus* status);
  ~KalvPassRunner();
  KalvPassRunner(const KalvPassRunner&) = delete;
  KalvPassRunner& operator=(const KalvPassRunner&) = delete;

  KalvBackend Backend() const { return backend_; }

  // Renders the window params.width x params.height of the frame.
  KalvStatus RenderFrame(const KalvotypeKernelParams_t& params, const KalvHostImage& source,
                         const KalvHostImageOut& destination);

  // Copy of an intermediate written by the last RenderFrame (width * height
  // float4 pixels, row-major). Fails for a buffer that frame did not write.
  KalvStatus ReadIntermediate(KalvIntermediate which, std::vector<float>* pixels);

  // One pass on host buffers: values is the pass's host block (KalvPass1Args,
  // KalvPass2Args, KalvHaloKernelValues or KalvPass3Args), sources in kernel
  // order. The grid is inWidth x inHeight rounded up to groups of 16 x 16, as
  // on a GPU; pixels of the destination that the pass does not write keep
  // their values.
  KalvStatus RunPass(KalvKernelId id, const void* values, size_t valueBytes,
                     const KalvHostImage* sources, size_t sourceCount,
                     const KalvHostImageOut& destination);

  KalvStatus RunPass1(const KalvPass1Args& values, const KalvHostImage& source,
                      const KalvHostImageOut& destination) {
    return RunPass(KalvKernelId::Pass1, &values, sizeof values, &source, 1, destination);
  }
  KalvStatus RunPass2(const KalvPass2Args& values, const KalvHostImage& source,
                      const KalvHostImageOut& destination) {
    return RunPass(KalvKernelId::Pass2, &values, sizeof values, &source, 1, destination);
  }
  KalvStatus RunHalo(const KalvHaloKernelValues& values, const KalvHostImage& source,
                     const KalvHostImageOut& destination) {
    return RunPass(KalvKernelId::Halo, &values, sizeof values, &source, 1, destination);
  }
  KalvStatus RunPass3(const KalvPass3Args& values, const KalvHostImage& halftone,
                      const KalvHostImage& original, const KalvHostImage& halo,
                      const KalvHostImageOut& destination) {
    const KalvHostImage sources[3] = {halftone, original, halo};
    return RunPass(KalvKernelId::Pass3, &values, sizeof values, sources, 3, destination);
  }

 private:
  KalvPassRunner(KalvBackend backend, std::unique_ptr<KalvDevice> device);

  KalvBackend backend_;
  std::unique_ptr<KalvDevice> device_;
  uint32_t frameWidth_ = 0;
  uint32_t frameHeight_ = 0;
  bool written_[4] = {};
};
