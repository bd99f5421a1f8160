#include "platform/metal/KalvMetalDispatchReach.h"

#include <algorithm>
#include <cstring>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"

namespace {

// Pixels (col, row) with 0 <= col < cols and 0 <= row < rows at element
// base + row * pitch + col; the pitch may be negative (rows running
// downwards in memory), so the ends are the extremes over the rows.
struct PixelRect {
  int64_t base;
  int64_t pitch;
  int64_t cols;
  int64_t rows;
};

void Add(KalvMetalDispatchReaches* out, uint32_t index, const PixelRect& r, int64_t elementBytes) {
  if (r.cols <= 0 || r.rows <= 0 || out->count >= KalvMetalDispatchReaches::kMax) return;
  const int64_t lastRowStart = (r.rows - 1) * r.pitch;
  const int64_t lowest = r.base + std::min<int64_t>(0, lastRowStart);
  const int64_t highest = r.base + std::max<int64_t>(0, lastRowStart) + r.cols - 1;
  out->reach[out->count++] = KalvMetalBufferReach{index, lowest * elementBytes, (highest + 1) * elementBytes};
}

int64_t ElementBytes(int32_t in16f) { return in16f != 0 ? 8 : 16; }

// Threads outside the pass's width and height return at once, and the grid
// may be smaller than both.
int64_t Active(uint64_t grid, uint64_t limit) { return static_cast<int64_t>(std::min(grid, limit)); }

template <typename T>
bool Read(const void* values, uint64_t valueBytes, T* record) {
  if (valueBytes < sizeof(T)) return false;
  std::memcpy(record, values, sizeof(T));
  return true;
}

// Pass 2 and the halo passes: bilinear or clamped taps anywhere in the
// width x height source, one write per active thread.
void SourceAndDestination(int32_t srcPitch, int32_t dstPitch, int32_t in16f, uint32_t width, uint32_t height,
                          uint64_t gridWidth, uint64_t gridHeight, KalvMetalDispatchReaches* out) {
  const int64_t cols = Active(gridWidth, width), rows = Active(gridHeight, height);
  if (cols <= 0 || rows <= 0) return;
  const int64_t bytes = ElementBytes(in16f);
  Add(out, 0, PixelRect{0, srcPitch, width, height}, bytes);
  Add(out, 1, PixelRect{0, dstPitch, cols, rows}, bytes);
}

}  // namespace

bool KalvMetalDispatchReach(const char* function, const void* values, uint64_t valueBytes, uint64_t gridWidth,
                            uint64_t gridHeight, KalvMetalDispatchReaches* out) {
  out->count = 0;
  if (function == nullptr || values == nullptr) return false;

  if (std::strcmp(function, "KalvPass1Kernel") == 0) {
    KalvPass1Args v;
    if (!Read(values, valueBytes, &v)) return false;
    const int64_t cols = Active(gridWidth, v.inWidth), rows = Active(gridHeight, v.inHeight);
    if (cols <= 0 || rows <= 0) return true;
    const int64_t bytes = ElementBytes(v.in16f);
    // The magnifier and the line-art neighbours reach anywhere in the source.
    Add(out, 0, PixelRect{v.inSrcBasePixel, v.inSrcPitch, v.inWidth, v.inHeight}, bytes);
    Add(out, 1, PixelRect{0, v.inDstPitch, cols, rows}, bytes);
    return true;
  }
  if (std::strcmp(function, "KalvPass2Kernel") == 0) {
    KalvPass2Args v;
    if (!Read(values, valueBytes, &v)) return false;
    SourceAndDestination(v.inSrcPitch, v.inDstPitch, v.in16f, v.inWidth, v.inHeight, gridWidth, gridHeight, out);
    return true;
  }
  if (std::strcmp(function, "KalvHaloKernel") == 0) {
    KalvHaloKernelValues v;
    if (!Read(values, valueBytes, &v)) return false;
    SourceAndDestination(v.inSrcPitch, v.inDstPitch, v.in16f, v.inWidth, v.inHeight, gridWidth, gridHeight, out);
    return true;
  }
  if (std::strcmp(function, "KalvPass3Kernel") == 0) {
    KalvPass3Args v;
    if (!Read(values, valueBytes, &v)) return false;
    // Writes cover the output window's part of the grid; reads clamp into
    // the width x height frame of each input.
    const int64_t cols = std::min(Active(gridWidth, v.inWidth), static_cast<int64_t>(v.inOutputWindowWidth));
    const int64_t rows = std::min(Active(gridHeight, v.inHeight), static_cast<int64_t>(v.inOutputWindowHeight));
    if (cols <= 0 || rows <= 0) return true;
    const int64_t bytes = ElementBytes(v.in16f);
    Add(out, 0, PixelRect{0, v.inSrcPitch, v.inWidth, v.inHeight}, bytes);
    Add(out, 1, PixelRect{v.inOrigBasePixel, v.inOrigPitch, v.inWidth, v.inHeight}, bytes);
    // The kernel reads its halo input only above these limits.
    if (v.haloRadius > 0.001f && v.haloIntensity > 0.001f)
      Add(out, 2, PixelRect{0, v.inHaloPitch, v.inWidth, v.inHeight}, bytes);
    Add(out, 3, PixelRect{v.inDstBasePixel, v.inDstPitch, cols, rows}, bytes);
    return true;
  }
  return false;
}
