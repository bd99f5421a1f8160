/*
 * Reads and checks the image properties a render needs before any pixel is touched: the data
 * pointers, bounds, row pitch (with a fallback property), bytes per pixel from components and
 * depth, and the byte range a render window covers. ReadGpuImageWindow chains these checks for a
 * source/output pair, assuming 16-byte RGBA float pixels. It fills the caller's record only when
 * every step passes. Each checker zeroes its output first, logs the failing property with a label,
 * and returns the host's status when the host gave one. Every reader calls gPropSuite directly, so
 * callers must already have confirmed RequiredSuitesPresent.
 */
#include "ofx/KalvOfxImageIntake.h"

#include <string>

#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxLog.h"

namespace KalvOfx {
namespace {

// A null or empty string both give the fallback, so callers may pass null labels and reasons.
const char* OrDefault(const char* text, const char* fallback) {
  return text != nullptr && text[0] != '\0' ? text : fallback;
}

// 2^31. ValidateGpuFloat4Layout refuses bounds widths at or above this value.
constexpr int64_t kTwo31 = int64_t(1) << 31;

// The data pointer of one image; logs and returns the failure status.
OfxStatus ReadDataPointer(OfxPropertySetHandle image, const char* which, void** data) {
  if (image == nullptr) {
    RLog("  image property ABORT - %s handle is null", which);
    return kOfxStatErrBadHandle;
  }
  *data = nullptr;
  // Reads index 0 of the data property into the caller's pointer. A failed read keeps the host's
  // status, while a null pointer with an OK status is reported as a bad handle.
  const OfxStatus stat = gPropSuite->propGetPointer(image, kOfxImagePropData, 0, data);
  if (stat != kOfxStatOK) {
    RLog("  image property ABORT - %s data pointer status=%d", which, stat);
    return stat;
  }
  if (*data == nullptr) {
    RLog("  image property ABORT - %s data pointer is null", which);
    return kOfxStatErrBadHandle;
  }
  return kOfxStatOK;
}

} // namespace

// An empty label becomes "OFX suite call". An OK status is turned into kOfxStatFailed so the
// caller always returns a failure. The message is posted with a null effect handle and its result
// is ignored.
OfxStatus FailOfxBoundary(const char* what, OfxStatus status) {
  what = OrDefault(what, "OFX suite call");
  if (status == kOfxStatOK) status = kOfxStatFailed;
  RLog("  OFX FAIL @ %s - status=%d", what, status);
  if (gMessageSuite != nullptr) {
    gMessageSuite->message(nullptr, kOfxMessageError, "kalvotype.ofx", "Kalvotype OFX: %s failed (%d)", what, status);
  }
  return status;
}

OfxStatus ReadImageBoundsChecked(OfxPropertySetHandle image, const char* label, OfxRectI* bounds) {
  if (bounds == nullptr) return kOfxStatErrBadHandle;
  *bounds = OfxRectI{0, 0, 0, 0};
  // Reads four ints starting at x1, which relies on OfxRectI holding x1, y1, x2, y2 in that order.
  // The bounds are zeroed beforehand, so a failed read leaves zeros behind.
  const OfxStatus stat = gPropSuite->propGetIntN(image, kOfxImagePropBounds, 4, &bounds->x1);
  if (stat != kOfxStatOK) RLog("  image property ABORT - %s bounds status=%d", OrDefault(label, "image"), stat);
  return stat;
}

OfxStatus ReadImageRowBytesChecked(OfxPropertySetHandle image, const char* label, int* rowBytes) {
  if (rowBytes == nullptr) return kOfxStatErrBadHandle;
  *rowBytes = 0;
  int imageValue = 0;
  const OfxStatus imageStat = gPropSuite->propGetInt(image, kOfxImagePropRowBytes, 0, &imageValue);
  // A zero value counts as missing even when the read succeeded, so the non-standard property is
  // tried next.
  if (imageStat == kOfxStatOK && imageValue != 0) {
    *rowBytes = imageValue;
    return kOfxStatOK;
  }
  int effectValue = 0;
  const OfxStatus effectStat = gPropSuite->propGetInt(image, kKalvOfxImageEffectPropRowBytes, 0, &effectValue);
  if (effectStat == kOfxStatOK && effectValue != 0) {
    *rowBytes = effectValue;
    return kOfxStatOK;
  }
  RLog("  image property ABORT - %s rowBytes missing/invalid (image status=%d value=%d, effect status=%d value=%d)",
       OrDefault(label, "image"), imageStat, imageValue, effectStat, effectValue);
  // The status is chosen in this order: the image property's own failure, then the fallback's
  // failure, then kOfxStatFailed when both reads succeeded but returned 0.
  if (imageStat != kOfxStatOK) return imageStat;
  if (effectStat != kOfxStatOK) return effectStat;
  return kOfxStatFailed;
}

OfxStatus ValidateGpuFloat4Layout(OfxPropertySetHandle image, const char* label, int rowBytes, OfxRectI* boundsOut) {
  OfxRectI bounds{};
  const OfxStatus stat = ReadImageBoundsChecked(image, label, &bounds);
  if (stat != kOfxStatOK) return stat;
  const int64_t width = int64_t(bounds.x2) - bounds.x1;
  // Each float4 pixel takes 16 bytes. Example: bounds x1=0, x2=1920 give width 1920, so the pitch
  // must be a positive multiple of 16 of at least 30720. A pitch of 30720 passes and 30704 fails.
  // A zero width or a negative pitch is refused here even though the row-bytes reader lets
  // negatives through.
  if (rowBytes > 0 && rowBytes % 16 == 0 && width >= 1 && width < kTwo31 && width * 16 <= rowBytes) {
    if (boundsOut != nullptr) *boundsOut = bounds;
    return kOfxStatOK;
  }
  RLog("  GPU layout ABORT - %s rowBytes=%d boundsWidth=%lld (requires positive float4-aligned pitch >= "
       "boundsWidth * 16)",
       OrDefault(label, "image"), rowBytes, static_cast<long long>(width));
  return kOfxStatErrFormat;
}

OfxStatus ComputeImageWindowByteRangeChecked(OfxPropertySetHandle image, const char* label, const OfxRectI& window,
                                             int rowBytes, int bytesPerPixel, uint64_t* offset, uint64_t* length) {
  // A zero pixel size or a pitch below 1 is refused before any property read, and both are
  // reported as a bad handle.
  if (bytesPerPixel == 0 || rowBytes < 1 || offset == nullptr || length == nullptr) return kOfxStatErrBadHandle;
  label = OrDefault(label, "image");
  OfxRectI bounds{};
  const OfxStatus stat = ReadImageBoundsChecked(image, label, &bounds);
  if (stat != kOfxStatOK) {
    RLog("  window range ABORT - missing %s image bounds", label);
    return stat;
  }
  // x2 and y2 are exclusive, so the window must be non-empty and lie entirely within the image
  // bounds.
  if (window.x1 >= window.x2 || window.y1 >= window.y2 || window.x1 < bounds.x1 || window.y1 < bounds.y1 ||
      window.x2 > bounds.x2 || window.y2 > bounds.y2) {
    RLog("  window range ABORT - %s window=(%d,%d,%d,%d) bounds=(%d,%d,%d,%d)", label, window.x1, window.y1,
         window.x2, window.y2, bounds.x1, bounds.y1, bounds.x2, bounds.y2);
    return kOfxStatFailed;
  }
  int64_t xBytes = 0, yBytes = 0, start = 0, widthBytes = 0, heightBytes = 0, span = 0;
  // offset = (wx1-bx1)*bpp + (wy1-by1)*pitch, and length = window width*bpp + (rows-1)*pitch,
  // which ends at the last pixel rather than the row's end. Example: bounds (0,0,100,100), window
  // (10,20,30,40), bpp 16, pitch 1600 give offset 160+32000=32160 and length 320+19*1600=30720.
  // Every step is checked for overflow.
  const bool overflow =
      __builtin_mul_overflow(int64_t(window.x1) - bounds.x1, int64_t(bytesPerPixel), &xBytes) ||
      __builtin_mul_overflow(int64_t(window.y1) - bounds.y1, int64_t(rowBytes), &yBytes) ||
      __builtin_add_overflow(xBytes, yBytes, &start) ||
      __builtin_mul_overflow(int64_t(window.x2) - window.x1, int64_t(bytesPerPixel), &widthBytes) ||
      __builtin_mul_overflow(int64_t(window.y2) - window.y1 - 1, int64_t(rowBytes), &heightBytes) ||
      __builtin_add_overflow(widthBytes, heightBytes, &span) || start < 0 || span < 0;
  if (overflow) {
    RLog("  window range ABORT - %s byte-range overflow", label);
    return kOfxStatFailed;
  }
  *offset = uint64_t(start);
  *length = uint64_t(span);
  return kOfxStatOK;
}

// The checks run in a fixed order (data pointers, row bytes, float4 layout, window ranges), the
// source before the output each time, and the first failure returns. Layout failures skip the
// extra ABORT line because ValidateGpuFloat4Layout already logged them. Row-bytes failures are
// logged with the null-image reason.
OfxStatus ReadGpuImageWindow(OfxPropertySetHandle source, OfxPropertySetHandle output, const OfxRectI& window,
                             const char* label, const char* nullImageReason, const char* rangeReason,
                             OfxGpuImageWindow* out) {
  if (out == nullptr) return kOfxStatErrBadHandle;
  label = OrDefault(label, "GPU");
  const char* nullReason = OrDefault(nullImageReason, "null image pointer");
  const char* outsideReason = OrDefault(rangeReason, "render window outside image bounds");
  auto fail = [&](OfxStatus status, const char* reason) {
    RLog("  %s ABORT - %s", label, reason);
    return status;
  };

  // The record is built locally and copied to the caller only at the end, so on any failure the
  // caller's record is left unchanged.
  OfxGpuImageWindow record{};
  OfxStatus stat = ReadDataPointer(source, "source", &record.srcBuffer);
  if (stat != kOfxStatOK) return fail(stat, nullReason);
  stat = ReadDataPointer(output, "output", &record.dstBuffer);
  if (stat != kOfxStatOK) return fail(stat, nullReason);

  int srcRowBytes = 0, dstRowBytes = 0;
  stat = ReadImageRowBytesChecked(source, "source", &srcRowBytes);
  if (stat != kOfxStatOK) return fail(stat, nullReason);
  stat = ReadImageRowBytesChecked(output, "output", &dstRowBytes);
  if (stat != kOfxStatOK) return fail(stat, nullReason);

  stat = ValidateGpuFloat4Layout(source, "source", srcRowBytes, &record.srcBounds);
  if (stat != kOfxStatOK) return stat;
  stat = ValidateGpuFloat4Layout(output, "output", dstRowBytes, &record.dstBounds);
  if (stat != kOfxStatOK) return stat;

  // 16 bytes per pixel: four 4-byte float channels, matching the layout check above.
  stat = ComputeImageWindowByteRangeChecked(source, "source", window, srcRowBytes, 16, &record.srcWindowOffset,
                                            &record.srcWindowLength);
  if (stat != kOfxStatOK) return fail(stat, outsideReason);
  stat = ComputeImageWindowByteRangeChecked(output, "output", window, dstRowBytes, 16, &record.dstWindowOffset,
                                            &record.dstWindowLength);
  if (stat != kOfxStatOK) return fail(stat, outsideReason);

  record.srcRowBytes = srcRowBytes;
  record.dstRowBytes = dstRowBytes;
  *out = record;
  return kOfxStatOK;
}

OfxStatus ReadImageBytesPerPixelChecked(OfxPropertySetHandle image, const char* label, int* bytesPerPixel) {
  if (bytesPerPixel == nullptr) return kOfxStatErrBadHandle;
  *bytesPerPixel = 0;
  label = OrDefault(label, "image");
  char* components = nullptr;
  char* depth = nullptr;
  // Both strings are fetched before either is tested, and a failed components read takes
  // precedence in the returned status.
  const OfxStatus componentsStat = gPropSuite->propGetString(image, kOfxImageEffectPropComponents, 0, &components);
  const OfxStatus depthStat = gPropSuite->propGetString(image, kOfxImageEffectPropPixelDepth, 0, &depth);
  if (componentsStat != kOfxStatOK || depthStat != kOfxStatOK || components == nullptr || depth == nullptr) {
    RLog("  image property ABORT - %s components/depth missing (components status=%d depth status=%d)", label,
         componentsStat, depthStat);
    if (componentsStat != kOfxStatOK) return componentsStat;
    if (depthStat != kOfxStatOK) return depthStat;
    return kOfxStatErrBadHandle;
  }
  const std::string c = components;
  const std::string d = depth;
  // Bytes per pixel are channels times bytes per channel. For example, RGBA float gives 4*4=16,
  // RGBA half gives 8 and RGB byte gives 3. Unknown components or depth yield 0, which is reported
  // as kOfxStatErrFormat.
  const int channels = c == kOfxImageComponentRGBA ? 4 : c == kOfxImageComponentRGB ? 3 : c == kOfxImageComponentAlpha ? 1 : 0;
  const int bytes = d == kOfxBitDepthFloat ? 4
                    : (d == kOfxBitDepthHalf || d == kOfxBitDepthShort) ? 2
                    : d == kOfxBitDepthByte ? 1
                                            : 0;
  *bytesPerPixel = channels * bytes;
  if (*bytesPerPixel == 0) {
    RLog("  image property ABORT - %s unsupported components/depth (%s/%s)", label, components, depth);
    return kOfxStatErrFormat;
  }
  return kOfxStatOK;
}

} // namespace KalvOfx
