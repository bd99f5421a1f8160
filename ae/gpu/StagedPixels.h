// Moving host frames into and out of the staged format of the CUDA
// renderer: float B, G, R, A per pixel (premultiplied as the host has it),
// rows packed (pitch = width). Host pixels are A, R, G, B in memory, except
// Premiere's registered float BGRA, which is copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/KalvotypeKernelParams.h"

enum class StagedFormat {
  PremiereRaw,  // 16 bytes a pixel, already float BGRA
  Argb32f,      // 'ae32': reordered, values unchanged both ways
  Argb16,       // 'ae16': 0..32768 <-> 0..1
  Argb8,        // 'argb': 0..255 <-> 0..1
};

// Host bytes of one pixel.
size_t StagedBytesPerPixel(StagedFormat format);

// A host frame: row i starts at data + i * rowBytes (rowBytes may be
// negative, walking upwards; rows may be padded).
struct StagedHostFrame {
  unsigned char* data;
  int32_t rowBytes;
  int width;
  int height;
};

// Host rows -> staged (width * height * 4 floats).
void StageFrameIn(StagedFormat format, const StagedHostFrame& source, float* staged);
// Staged -> host rows; only width pixels of each row are written, so row
// padding keeps its bytes.
void StageFrameOut(StagedFormat format, const float* staged, const StagedHostFrame& output);

// The full-frame extent for the kernels: 0 when the layer size is not
// positive; the layer size when the downsample numerator is not positive or
// the denominator is 0; else ceil(size * num / den) in unsigned 64 bits,
// clamped to INT32_MAX.
int32_t StagedFullExtent(int32_t layerSize, int32_t numerator, uint32_t denominator);

// The kernels' view of a staged frame: dense float BGRA rows at the world's
// width for source and output alike, the output's origin in the full frame.
KalvImageLayout StagedImageLayout(int width, int height, int32_t fullWidth, int32_t fullHeight, int32_t originX,
                                  int32_t originY);
