// The geometry of a full-frame GPU render: frame, window, padded
// intermediates and the last element every buffer access can reach, all
// checked to fit the kernels' 32-bit indexing.
//
// OpenFX images start at their bottom row and rows go upwards; the kernels
// count rows from the top. The host buffers are therefore addressed from
// their top row with a negative pitch: kernel row r of an image lies r x
// pitch pixels before its top row, inside the buffer for every row of the
// frame.
#pragma once

#include <cstdint>

struct KalvOfxRenderRect {
  int32_t x1, y1, x2, y2; // x2 and y2 exclusive
};

struct KalvOfxGpuRenderPlan {
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t windowWidth;
  int32_t windowHeight;
  int32_t windowOffsetX;    // window x1 - bounds x1
  int32_t windowOffsetY;    // window y1 - bounds y1 (from the bottom)
  int32_t windowTopRow;     // the window's top row counted from the frame's top, as the kernels count
  int32_t srcElementOffset; // the frame's top-left pixel in the source: (height - 1) x source pitch
  int32_t dstElementOffset; // the window's top-left pixel in the output, in pixels
  int32_t paddedWidth;      // frame width + 32
  int32_t paddedHeight;     // frame height + 32
  uint64_t intermediateBytes;
  int32_t lastSrcElement;
  int32_t lastDstElement;
  int32_t lastIntermediateElement;
  int32_t lastIntermediateElementWithMargin;
};

// True and the plan filled when source and output cover the same frame, the
// window lies inside it, and every index fits; false (plan untouched)
// otherwise. Pitches are in pixels.
bool KalvBuildOfxGpuRenderPlan(const KalvOfxRenderRect& srcBounds, const KalvOfxRenderRect& dstBounds,
                               const KalvOfxRenderRect& window, int32_t srcPitch, int32_t dstPitch,
                               KalvOfxGpuRenderPlan* plan);
