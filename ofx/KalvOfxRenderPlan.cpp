/*
 * Checks and fills the GPU frame plan. Source and output must share bounds, the window must be
 * non-empty and inside them, and both pitches must be at least the frame width. Every offset and
 * last reachable element of the source, output and padded intermediates must stay below 2^31 for
 * the kernels' int32 indexing; otherwise the function returns false.
 */
#include "ofx/KalvOfxRenderPlan.h"

namespace {

// 2^31 bounds the int32 indices. Keeping the padded pixel count below 2^60 keeps its x16 byte size
// below 2^64.
constexpr int64_t kTwo31 = int64_t(1) << 31;
constexpr int64_t kTwo60 = int64_t(1) << 60;

bool MulFits(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

} // namespace

bool KalvBuildOfxGpuRenderPlan(const KalvOfxRenderRect& src, const KalvOfxRenderRect& dst,
                               const KalvOfxRenderRect& window, int32_t srcPitch, int32_t dstPitch,
                               KalvOfxGpuRenderPlan* plan) {
  if (dstPitch < 1 || srcPitch < 1 || plan == nullptr) return false;
  if (src.x1 != dst.x1 || src.y1 != dst.y1 || src.x2 != dst.x2 || src.y2 != dst.y2) return false;
  if (window.x1 < dst.x1 || window.y1 < dst.y1 || window.x2 > dst.x2 || window.y2 > dst.y2) return false;
  if (window.x1 >= window.x2 || window.y1 >= window.y2) return false;

  const int64_t w = int64_t(dst.x2) - dst.x1;
  const int64_t h = int64_t(dst.y2) - dst.y1;
  const int64_t ww = int64_t(window.x2) - window.x1;
  const int64_t wh = int64_t(window.y2) - window.y1;
  const int64_t ox = int64_t(window.x1) - dst.x1;
  const int64_t oy = int64_t(window.y1) - dst.y1;
  const int64_t sp = srcPitch;
  const int64_t dp = dstPitch;
  if (ox < 0 || ox >= kTwo31 || oy < 0 || oy >= kTwo31) return false;
  if (ww < 1 || ww >= kTwo31 || wh < 1 || wh >= kTwo31) return false;
  // The 32 subtracted keeps w + 32 and h + 32, the padded sizes, below 2^31.
  if (w < 1 || w >= kTwo31 - 32 || h < 1 || h >= kTwo31 - 32) return false;
  if (w > sp || w > dp) return false;

  // With every factor below 2^31 the products below fit in 64 bits.
  const int64_t windowBottomLeft = oy * dp + ox; // where the window starts in memory
  // For a 1920 x 1080 frame with pitch 1920: 1920 + 1920 x 1079 - 1 = 2073599.
  const int64_t lastSrc = w + sp * (h - 1) - 1;
  const int64_t lastDst = (h - 1) * dp + w - 1;
  // Intermediate rows are w + 32 elements wide.
  const int64_t lastIntermediate = (w - 1) + (h - 1) * (w + 32);
  if (windowBottomLeft >= kTwo31 || lastSrc >= kTwo31 || lastDst >= kTwo31 || lastIntermediate >= kTwo31) return false;

  if (ww > dp) return false;
  const int64_t lastWindow = ww + (wh - 1) * dp - 1;
  if (lastWindow >= kTwo31 || lastWindow + windowBottomLeft >= kTwo31) return false;

  int64_t paddedPixels = 0;
  if (!MulFits(h + 32, w + 32, paddedPixels) || paddedPixels >= kTwo60) return false;
  if ((h + 31) * (w + 32) + w + 31 >= kTwo31) return false;

  if ((w + 33) * 16 >= kTwo31) return false;
  // The margin adds 16 padded rows and 16 elements past the last intermediate element.
  const int64_t lastWithMargin = lastIntermediate + 16 * (w + 32) + 16;
  if (lastWithMargin >= kTwo31) return false;

  plan->frameWidth = int32_t(w);
  plan->frameHeight = int32_t(h);
  plan->windowWidth = int32_t(ww);
  plan->windowHeight = int32_t(wh);
  plan->windowOffsetX = int32_t(ox);
  plan->windowOffsetY = int32_t(oy);
  // Neither top-row offset exceeds the last source or the last window element checked above.
  plan->windowTopRow = int32_t(h - oy - wh);
  plan->srcElementOffset = int32_t((h - 1) * sp);
  // The window's top row, oy + wh - 1, counted from the bottom at pitch dp, plus ox.
  plan->dstElementOffset = int32_t((oy + wh - 1) * dp + ox);
  plan->paddedWidth = int32_t(w + 32);
  plan->paddedHeight = int32_t(h + 32);
  plan->intermediateBytes = uint64_t(paddedPixels) * 16u;
  plan->lastSrcElement = int32_t(lastSrc);
  plan->lastDstElement = int32_t(lastDst);
  plan->lastIntermediateElement = int32_t(lastIntermediate);
  plan->lastIntermediateElementWithMargin = int32_t(lastWithMargin);
  return true;
}
