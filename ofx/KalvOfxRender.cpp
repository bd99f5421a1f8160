/*
 * Renders one frame for an instance. RenderInstance holds the instance lock for the whole render.
 * It reads the time, the render window and the host's GPU switches, then fetches both images,
 * which ImageGuard releases on every return. It checks their bounds and row bytes, builds a frame
 * plan and the kernel block, and dispatches: Metal goes to RunMetal, CUDA and OpenCL are refused,
 * and everything else goes to RunCpuFallback. The fallback clears the window inside the output and
 * copies the part the source covers. SetRenderStatus keeps the last status text on the instance.
 */
#include "ofx/KalvOfxRender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/KalvParamIds.h"
#include "ofx/KalvOfxActions.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxImageIntake.h"
#include "ofx/KalvOfxLog.h"
#include "ofx/KalvOfxMetal.h"
#include "ofx/KalvOfxParamReader.h"
#include "ofx/KalvOfxRenderPlan.h"

namespace KalvOfx {
namespace {

// 2^31 - 1, the largest int32. Sizes above it could not be narrowed into the int32 fields of the
// plan and the layout.
constexpr int64_t kInt32Limit = (int64_t(1) << 31) - 1;

// Gives a fetched image back to the host on every path.
class ImageGuard {
public:
  ImageGuard() = default;
  ImageGuard(const ImageGuard&) = delete;
  ImageGuard& operator=(const ImageGuard&) = delete;
  // The handle starts null, so a guard that the host never filled releases nothing.
  ~ImageGuard() {
    if (image_ != nullptr) gEffectSuite->clipReleaseImage(image_);
  }
  // Hands the host the handle's address, so clipGetImage writes straight into the guard.
  OfxPropertySetHandle* out() { return &image_; }
  OfxPropertySetHandle get() const { return image_; }

private:
  OfxPropertySetHandle image_ = nullptr;
};

// Refuses zero and negative extents (x2 <= x1) and anything wider than an int32 can hold.
bool SizeInRange(int64_t size) { return size >= 1 && size <= kInt32Limit; }

KalvOfxRenderRect ToPlanRect(const OfxRectI& r) { return KalvOfxRenderRect{r.x1, r.y1, r.x2, r.y2}; }

struct CpuImage {
  unsigned char* data = nullptr;
  int rowBytes = 0;
  OfxRectI bounds{};
};

// Fills only out.data; the caller reads row bytes and bounds. A null handle or null data maps to
// kOfxStatErrBadHandle, and a failed read passes its own status through.
OfxStatus ReadCpuImage(OfxPropertySetHandle image, const char* label, CpuImage& out) {
  if (image == nullptr) {
    RLog("  image property ABORT - %s handle is null", label);
    return kOfxStatErrBadHandle;
  }
  void* data = nullptr;
  OfxStatus stat = gPropSuite->propGetPointer(image, kOfxImagePropData, 0, &data);
  if (stat != kOfxStatOK) {
    RLog("  image property ABORT - %s data pointer status=%d", label, stat);
    return stat;
  }
  if (data == nullptr) {
    RLog("  image property ABORT - %s data pointer is null", label);
    return kOfxStatErrBadHandle;
  }
  out.data = static_cast<unsigned char*>(data);
  return kOfxStatOK;
}

// Overlap of two rectangles in 64 bits; empty when x1 >= x2 or y1 >= y2.
struct Span {
  int64_t x1, y1, x2, y2;
  bool empty() const { return x1 >= x2 || y1 >= y2; }
};
// Example: a = (0,0,100,50) and b = (80,-10,200,40) give (80,0,100,40).
Span Intersect(const OfxRectI& a, const OfxRectI& b) {
  return Span{std::max<int64_t>(a.x1, b.x1), std::max<int64_t>(a.y1, b.y1), std::min<int64_t>(a.x2, b.x2),
              std::min<int64_t>(a.y2, b.y2)};
}
// Narrows an already clipped span, used to cut the cleared area down to the source bounds.
Span Intersect(const Span& a, const OfxRectI& b) {
  return Span{std::max<int64_t>(a.x1, b.x1), std::max<int64_t>(a.y1, b.y1), std::min<int64_t>(a.x2, b.x2),
              std::min<int64_t>(a.y2, b.y2)};
}

// Address of pixel (x, y) of an image whose data names its lower-left pixel;
// false on overflow of the byte offset.
bool PixelAddress(const CpuImage& image, int64_t x, int64_t y, int64_t bytesPerPixel, unsigned char** out) {
  // offset = (x - x1) x bpp + (y - y1) x rowBytes. With bounds x1=10, y1=20, bpp 16 and rowBytes
  // 1600, pixel (12,22) lies 32 + 3200 = 3232 bytes on. A negative rowBytes gives negative offsets
  // for rows above the bottom.
  int64_t xBytes = 0, yBytes = 0, offset = 0;
  if (__builtin_mul_overflow(x - image.bounds.x1, bytesPerPixel, &xBytes) ||
      __builtin_mul_overflow(y - image.bounds.y1, int64_t(image.rowBytes), &yBytes) ||
      __builtin_add_overflow(xBytes, yBytes, &offset)) {
    return false;
  }
  *out = image.data + offset;
  return true;
}

} // namespace

void SetRenderStatus(Instance* instance, const char* backend, const char* detail) {
  if (instance == nullptr) return;
  OfxParamHandle statusParam = instance->param(CatalogRow::renderStatus);
  if (statusParam == nullptr) return;
  // An empty or missing back end is shown as "?". Longer text is cut to 255 characters by
  // snprintf.
  if (backend == nullptr || backend[0] == '\0') backend = "?";
  char text[256];
  if (detail != nullptr && detail[0] != '\0') {
    std::snprintf(text, sizeof text, "%s: %s", backend, detail);
  } else {
    std::snprintf(text, sizeof text, "%s", backend);
  }
  // One parameter change per actual change of the text.
  if (std::strcmp(text, instance->renderStatus) == 0) return;
  std::memcpy(instance->renderStatus, text, sizeof text);
  // The host is given the instance's stored copy, not the stack buffer.
  gParamSuite->paramSetValue(statusParam, static_cast<const char*>(instance->renderStatus));
}

OfxStatus RenderAction(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  // The reference taken here keeps the instance alive while RenderInstance waits for its lock.
  InstanceRef instance = AcquireInstance(effect);
  if (!instance) {
    RLog("Render: NO INSTANCE");
    return kOfxStatErrBadHandle;
  }
  return RenderInstance(instance, inArgs);
}

OfxStatus RenderInstance(const InstanceRef& instance, OfxPropertySetHandle inArgs) {
  // Checked again because RenderInstance is also called directly with a reference.
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  if (!instance) return kOfxStatErrBadHandle;
  std::lock_guard<std::mutex> guard(instance->lock);
  // An instance marked for destruction while this call waited for the lock is refused.
  if (instance->destroying) {
    RLog("Render: INSTANCE DESTROYING");
    return kOfxStatErrBadHandle;
  }
  const OfxPropertySuiteV1& props = *gPropSuite;

  double time = 0.0;
  OfxStatus stat = props.propGetDouble(inArgs, kOfxPropTime, 0, &time);
  if (stat != kOfxStatOK) return FailOfxBoundary("propGetDouble(kOfxPropTime)", stat);

  instance->frameRate = ReadEffectFrameRate(instance->effect, instance->frameRate);

  OfxRectI window{};
  // Fills x1, y1, x2, y2 in one call, because OfxRectI stores them consecutively.
  stat = props.propGetIntN(inArgs, kOfxImageEffectPropRenderWindow, 4, &window.x1);
  if (stat != kOfxStatOK) return FailOfxBoundary("propGetIntN(kOfxImageEffectPropRenderWindow)", stat);

  // Reads that fail leave the switch off and the queue null.
  int cuda = 0, openCL = 0, metal = 0;
  void* cudaStream = nullptr;
  void* openCLQueue = nullptr;
  void* metalQueue = nullptr;
  props.propGetInt(inArgs, kOfxImageEffectPropCudaEnabled, 0, &cuda);
  props.propGetInt(inArgs, kOfxImageEffectPropOpenCLEnabled, 0, &openCL);
  props.propGetInt(inArgs, kOfxImageEffectPropMetalEnabled, 0, &metal);
  if (cuda != 0) props.propGetPointer(inArgs, kOfxImageEffectPropCudaStream, 0, &cudaStream);
  if (openCL != 0) props.propGetPointer(inArgs, kOfxImageEffectPropOpenCLCommandQueue, 0, &openCLQueue);
  if (metal != 0) props.propGetPointer(inArgs, kOfxImageEffectPropMetalCommandQueue, 0, &metalQueue);
  // Any switch counts. CUDA and OpenCL therefore also pass the float4 layout check and the plan
  // before they are refused.
  const bool gpuRoad = cuda != 0 || openCL != 0 || metal != 0;

  ImageGuard source;
  ImageGuard output;
  // Both images are fetched before either is checked, so both guards are filled. The reported
  // status belongs to the source first; an OK fetch that returned no image is reported as
  // kOfxStatErrBadHandle.
  const OfxStatus srcFetch = gEffectSuite->clipGetImage(instance->sourceClip, time, nullptr, source.out());
  const OfxStatus dstFetch = gEffectSuite->clipGetImage(instance->outputClip, time, nullptr, output.out());
  if (source.get() == nullptr || output.get() == nullptr) {
    const OfxStatus fetch = source.get() == nullptr ? srcFetch : dstFetch;
    RLog("  ABORT \xE2\x80\x94 null image");
    return FailOfxBoundary(source.get() == nullptr ? "clipGetImage(source)" : "clipGetImage(output)",
                           fetch != kOfxStatOK ? fetch : kOfxStatErrBadHandle);
  }

  OfxRectI srcBounds{}, dstBounds{};
  stat = props.propGetIntN(source.get(), kOfxImagePropBounds, 4, &srcBounds.x1);
  if (stat != kOfxStatOK) {
    RLog("  image property ABORT - %s bounds status=%d", "render source", stat);
    return FailOfxBoundary("render image bounds intake", stat);
  }
  stat = ReadImageBoundsChecked(output.get(), "render output", &dstBounds);
  if (stat != kOfxStatOK) return FailOfxBoundary("render image bounds intake", stat);

  int srcRowBytes = 0, dstRowBytes = 0;
  stat = ReadImageRowBytesChecked(source.get(), "render source", &srcRowBytes);
  if (stat == kOfxStatOK) stat = ReadImageRowBytesChecked(output.get(), "render output", &dstRowBytes);
  if (stat != kOfxStatOK) return FailOfxBoundary("render image rowBytes intake", stat);

  // On the GPU road each image must be four floats per pixel.
  if (gpuRoad) {
    stat = ValidateGpuFloat4Layout(source.get(), "render source", srcRowBytes, nullptr);
    if (stat == kOfxStatOK) stat = ValidateGpuFloat4Layout(output.get(), "render output", dstRowBytes, nullptr);
    if (stat != kOfxStatOK) return FailOfxBoundary("render GPU float4 layout", stat);
  }

  // Row bytes come from the host: magnitudes in 64 bits (|INT_MIN| overflows int).
  const int64_t srcPitch = std::llabs(int64_t(srcRowBytes)) / 16;
  const int64_t dstPitch = std::llabs(int64_t(dstRowBytes)) / 16;

  KalvOfxGpuRenderPlan plan{};
  if (gpuRoad) {
    // The plan requires equal source and output bounds and a window inside them. On failure it
    // leaves the plan zeroed.
    if (!KalvBuildOfxGpuRenderPlan(ToPlanRect(srcBounds), ToPlanRect(dstBounds), ToPlanRect(window),
                                   static_cast<int32_t>(srcPitch), static_cast<int32_t>(dstPitch), &plan)) {
      return FailOfxBoundary("full-frame GPU render plan", kOfxStatFailed);
    }
  } else {
    // On the CPU road the frame is the window, e.g. window (0,0,1920,1080) gives 1920 x 1080.
    const int64_t windowWidth = int64_t(window.x2) - window.x1;
    const int64_t windowHeight = int64_t(window.y2) - window.y1;
    if (!SizeInRange(windowWidth) || !SizeInRange(windowHeight)) {
      return FailOfxBoundary("CPU render window geometry", kOfxStatFailed);
    }
    plan.frameWidth = static_cast<int32_t>(windowWidth);
    plan.frameHeight = static_cast<int32_t>(windowHeight);
  }

  // The full size always comes from the output bounds, on both roads.
  const int64_t outWidth = int64_t(dstBounds.x2) - dstBounds.x1;
  const int64_t outHeight = int64_t(dstBounds.y2) - dstBounds.y1;
  if (!SizeInRange(outWidth) || !SizeInRange(outHeight)) {
    return FailOfxBoundary("output bounds geometry", kOfxStatFailed);
  }

  KalvImageLayout layout{};
  layout.width = plan.frameWidth;
  layout.height = plan.frameHeight;
  layout.in16f = 0;
  layout.pixelLayout = 2; // RGBA
  layout.srcPitch = static_cast<int>(srcPitch);
  layout.dstPitch = static_cast<int>(dstPitch);
  layout.fullWidth = static_cast<int>(outWidth);
  layout.fullHeight = static_cast<int>(outHeight);
  KalvotypeKernelParams_t block;
  // A failure here returns its own status, without FailOfxBoundary.
  stat = BuildKernelParams(instance.get(), time, layout, &block);
  if (stat != kOfxStatOK) return stat;

  // CUDA and OpenCL are refused only now, after the images and the block,
  // so a host sees its request checked the same way on every road.
  if (cuda != 0) {
    RLog("  CUDA render requested but this plugin has no CUDA backend");
    return kOfxStatErrMissingHostFeature;
  }
  if (openCL != 0) {
    RLog("  OpenCL render requested but this plugin has no OpenCL backend");
    return kOfxStatErrMissingHostFeature;
  }
  if (metal != 0) {
    // Metal without a queue is an error; it does not fall back to the CPU.
    if (metalQueue == nullptr) {
      RLog("  Metal render requested without a command queue");
      return kOfxStatErrBadHandle;
    }
    return RunMetal(instance.get(), metalQueue, source.get(), output.get(), window, block);
  }
  // Reached only when no GPU switch is on.
  return RunCpuFallback(instance.get(), time, source.get(), output.get(), window, block);
}

OfxStatus RunCpuFallback(Instance* instance, double, OfxPropertySetHandle sourceImage,
                         OfxPropertySetHandle outputImage, const OfxRectI& window, const KalvotypeKernelParams_t&) {
  // Set before any check, so the status reads CPU fallback even when the intake below fails.
  SetRenderStatus(instance, "CPU fallback", "passthrough");

  CpuImage src, dst;
  // Each read runs only while the previous ones succeeded, so the first failure's status is the
  // one reported.
  OfxStatus stat = ReadCpuImage(sourceImage, "CPU source", src);
  if (stat == kOfxStatOK) stat = ReadCpuImage(outputImage, "CPU output", dst);
  if (stat == kOfxStatOK) stat = ReadImageRowBytesChecked(sourceImage, "CPU source", &src.rowBytes);
  if (stat == kOfxStatOK) stat = ReadImageRowBytesChecked(outputImage, "CPU output", &dst.rowBytes);
  if (stat == kOfxStatOK) {
    stat = gPropSuite->propGetIntN(sourceImage, kOfxImagePropBounds, 4, &src.bounds.x1);
    if (stat != kOfxStatOK) RLog("  image property ABORT - %s bounds status=%d", "CPU source", stat);
  }
  if (stat == kOfxStatOK) {
    stat = gPropSuite->propGetIntN(outputImage, kOfxImagePropBounds, 4, &dst.bounds.x1);
    if (stat != kOfxStatOK) RLog("  image property ABORT - %s bounds status=%d", "CPU output", stat);
  }
  if (stat != kOfxStatOK) return FailOfxBoundary("CPU image property intake", stat);

  int dstBpp = 0, srcBpp = 0;
  stat = ReadImageBytesPerPixelChecked(outputImage, "CPU output", &dstBpp);
  if (stat == kOfxStatOK) stat = ReadImageBytesPerPixelChecked(sourceImage, "CPU source", &srcBpp);
  if (stat != kOfxStatOK) return FailOfxBoundary("CPU image format intake", stat);
  // Rows are copied as raw bytes, so both images need the same pixel size; for example, 4-byte and
  // 16-byte pixels are refused.
  if (srcBpp != dstBpp) {
    RLog("  CPU ABORT \xE2\x80\x94 src/dst bytes-per-pixel mismatch");
    return kOfxStatFailed;
  }
  const int64_t bpp = dstBpp;

  for (const CpuImage* image : {&src, &dst}) {
    const int64_t width = int64_t(image->bounds.x2) - image->bounds.x1;
    const int64_t height = int64_t(image->bounds.y2) - image->bounds.y1;
    // A row must fit its stride: width 1920 at 16 bytes needs |rowBytes| >= 30720.
    if (!SizeInRange(width) || !SizeInRange(height) || width * bpp > std::llabs(int64_t(image->rowBytes))) {
      RLog("  CPU ABORT - invalid bounds, stride, or address range");
      return kOfxStatErrFormat;
    }
  }

  // Clear the window inside the output, then copy the part the source covers:
  // window pixels outside the source end up transparent black.
  const Span cleared = Intersect(window, dst.bounds);
  if (!cleared.empty()) {
    const size_t rowLength = size_t((cleared.x2 - cleared.x1) * bpp);
    for (int64_t y = cleared.y1; y < cleared.y2; ++y) {
      unsigned char* row = nullptr;
      // An address failure returns midway and leaves the rows already cleared as they are.
      if (!PixelAddress(dst, cleared.x1, y, bpp, &row)) return kOfxStatFailed;
      std::memset(row, 0, rowLength);
    }
  }
  const Span copied = Intersect(cleared, src.bounds);
  if (!copied.empty()) {
    const size_t rowLength = size_t((copied.x2 - copied.x1) * bpp);
    for (int64_t y = copied.y1; y < copied.y2; ++y) {
      unsigned char* from = nullptr;
      unsigned char* to = nullptr;
      // Rows are addressed one at a time because the two images keep separate, possibly negative,
      // row bytes.
      if (!PixelAddress(src, copied.x1, y, bpp, &from) || !PixelAddress(dst, copied.x1, y, bpp, &to)) {
        return kOfxStatFailed;
      }
      std::memcpy(to, from, rowLength);
    }
  }
  return kOfxStatOK;
}

} // namespace KalvOfx
