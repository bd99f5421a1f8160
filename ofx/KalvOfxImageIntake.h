// Reading and checking the images a render receives: bounds, row bytes,
// pixel format, GPU layout and window byte ranges, and the reporter that
// turns a failed host call into a status, a log line and a message.
#pragma once

#include <cstdint>

#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

struct OfxGpuImageWindow {
  void* srcBuffer;
  void* dstBuffer;
  int32_t srcRowBytes;
  int32_t dstRowBytes;
  uint64_t srcWindowOffset; // bytes from the data start to the window's first pixel
  uint64_t dstWindowOffset;
  uint64_t srcWindowLength; // bytes from that pixel to the end of the window's last pixel
  uint64_t dstWindowLength;
  OfxRectI srcBounds;
  OfxRectI dstBounds;
};

OfxStatus ReadImageBoundsChecked(OfxPropertySetHandle image, const char* label, OfxRectI* bounds);
// "OfxImagePropRowBytes", else the non-standard "OfxImageEffectPropRowBytes";
// 0 counts as missing, negative values pass.
OfxStatus ReadImageRowBytesChecked(OfxPropertySetHandle image, const char* label, int* rowBytes);
OfxStatus ValidateGpuFloat4Layout(OfxPropertySetHandle image, const char* label, int rowBytes, OfxRectI* bounds);
OfxStatus ComputeImageWindowByteRangeChecked(OfxPropertySetHandle image, const char* label, const OfxRectI& window,
                                             int rowBytes, int bytesPerPixel, uint64_t* offset, uint64_t* length);
OfxStatus ReadGpuImageWindow(OfxPropertySetHandle source, OfxPropertySetHandle output, const OfxRectI& window,
                             const char* label, const char* nullImageReason, const char* rangeReason,
                             OfxGpuImageWindow* out);
OfxStatus ReadImageBytesPerPixelChecked(OfxPropertySetHandle image, const char* label, int* bytesPerPixel);

// Logs "  OFX FAIL @ what - status=N", posts "kalvotype.ofx" when the host
// has a message suite, and returns the status (0 becomes 1).
OfxStatus FailOfxBoundary(const char* what, OfxStatus status);

} // namespace KalvOfx
