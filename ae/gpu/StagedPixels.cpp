/*
 * Converts host frames to and from the packed float BGRA staging layout. Each row is located
 * through the signed row stride. Premiere's float format is copied unchanged; the other formats
 * are reordered from ARGB with a per-depth scale, and on the way out are clamped and rounded. The
 * file also gives each format's host bytes per pixel, the full-frame extent from a downsample
 * ratio, and the kernel layout of a staged frame.
 */
#include "ae/gpu/StagedPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kFrom8 = 0.003921569f;      // the float nearest 1/255
constexpr float kFrom16 = 0.000030517578f;  // 2^-15: the host's 16-bit white is 32768

// 64-bit row address, whatever the sign of rowBytes.
inline unsigned char* Row(const StagedHostFrame& f, int y) {
  // The multiply is done in ptrdiff_t: with rowBytes -7680, row 2 starts 15360 bytes before data.
  return f.data + static_cast<ptrdiff_t>(y) * f.rowBytes;
}

// NaN fails the comparison and writes 0, like every value below 0.
inline float Clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// lroundf for the non-negative values a clamped channel gives: half-way
// rounds up. In double the sum is exact, so truncation is the floor (a float
// sum would round 0.49999997f + 0.5f up to 1). No library call per channel.
inline long RoundHalfUp(float v) { return static_cast<long>(static_cast<double>(v) + 0.5); }

// Moves the A, R, G, B channels into the B, G, R, A slots and scales them: an 8-bit pixel with A
// 255 and R 128 gives bgra[3] of about 1.0 and bgra[2] of about 0.502.
template <typename Channel>
void InRow(const Channel* argb, float* bgra, int width, float scale) {
  for (int x = 0; x < width; ++x, argb += 4, bgra += 4) {
    bgra[0] = static_cast<float>(argb[3]) * scale;
    bgra[1] = static_cast<float>(argb[2]) * scale;
    bgra[2] = static_cast<float>(argb[1]) * scale;
    bgra[3] = static_cast<float>(argb[0]) * scale;
  }
}

// Clamped to 0..1, scaled, rounded half away from zero (lroundf's result).
template <typename Channel>
void OutRow(const float* bgra, Channel* argb, int width, float scale) {
  // At 16 bits, 1.0 times 32768 gives 32768, which still fits uint16_t; at 8 bits, 0.5 times 255
  // is 127.5 and rounds to 128.
  for (int x = 0; x < width; ++x, argb += 4, bgra += 4) {
    argb[0] = static_cast<Channel>(RoundHalfUp(Clamp01(bgra[3]) * scale));
    argb[1] = static_cast<Channel>(RoundHalfUp(Clamp01(bgra[2]) * scale));
    argb[2] = static_cast<Channel>(RoundHalfUp(Clamp01(bgra[1]) * scale));
    argb[3] = static_cast<Channel>(RoundHalfUp(Clamp01(bgra[0]) * scale));
  }
}

// Float output is only reordered, with no clamp, so values outside 0..1 reach the host as the
// kernels left them.
void OutRowFloat(const float* bgra, float* argb, int width) {
  for (int x = 0; x < width; ++x, argb += 4, bgra += 4) {
    argb[0] = bgra[3];
    argb[1] = bgra[2];
    argb[2] = bgra[1];
    argb[3] = bgra[0];
  }
}

}  // namespace

size_t StagedBytesPerPixel(StagedFormat format) {
  switch (format) {
    case StagedFormat::PremiereRaw:
    case StagedFormat::Argb32f: return 16;
    case StagedFormat::Argb16: return 8;
    case StagedFormat::Argb8: return 4;
  }
  // Reached only for a value outside the four enumerators.
  return 0;
}

void StageFrameIn(StagedFormat format, const StagedHostFrame& source, float* staged) {
  // Staged rows are width*4 floats back to back. Each host row is read through its own stride, so
  // host padding is skipped.
  const size_t rowFloats = static_cast<size_t>(source.width) * 4u;
  for (int y = 0; y < source.height; ++y) {
    const unsigned char* row = Row(source, y);
    float* dst = staged + static_cast<size_t>(y) * rowFloats;
    switch (format) {
      case StagedFormat::PremiereRaw:
        // Premiere rows copy width*16 bytes, the whole staged row.
        std::memcpy(dst, row, rowFloats * sizeof(float));
        break;
      case StagedFormat::Argb32f:
        InRow(reinterpret_cast<const float*>(row), dst, source.width, 1.0f);
        break;
      case StagedFormat::Argb16:
        InRow(reinterpret_cast<const uint16_t*>(row), dst, source.width, kFrom16);
        break;
      case StagedFormat::Argb8:
        InRow(row, dst, source.width, kFrom8);
        break;
    }
  }
}

// Mirror of StageFrameIn; converted 8- and 16-bit values are clamped to 0..1 first.
void StageFrameOut(StagedFormat format, const float* staged, const StagedHostFrame& output) {
  const size_t rowFloats = static_cast<size_t>(output.width) * 4u;
  for (int y = 0; y < output.height; ++y) {
    unsigned char* row = Row(output, y);
    const float* src = staged + static_cast<size_t>(y) * rowFloats;
    switch (format) {
      case StagedFormat::PremiereRaw:
        std::memcpy(row, src, rowFloats * sizeof(float));
        break;
      case StagedFormat::Argb32f:
        OutRowFloat(src, reinterpret_cast<float*>(row), output.width);
        break;
      case StagedFormat::Argb16:
        OutRow(src, reinterpret_cast<uint16_t*>(row), output.width, 32768.0f);
        break;
      case StagedFormat::Argb8:
        OutRow(src, row, output.width, 255.0f);
        break;
    }
  }
}

int32_t StagedFullExtent(int32_t layerSize, int32_t numerator, uint32_t denominator) {
  if (layerSize <= 0) return 0;
  // A non-positive numerator or a zero denominator leaves the size unscaled, which also avoids
  // dividing by zero.
  if (numerator <= 0 || denominator == 0) return layerSize;
  // Adding den-1 before dividing rounds up: 1000*1/3 gives (1000+2)/3 = 334. The 64-bit product of
  // two int32 values plus a 32-bit denominator cannot overflow.
  const uint64_t scaled = (static_cast<uint64_t>(layerSize) * static_cast<uint64_t>(numerator) +
                           denominator - 1u) / denominator;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  // Clamped: 2147483647 at 2/1 would be 4294967294, so 2147483647 is returned.
  return static_cast<int32_t>(std::min(scaled, limit));
}

KalvImageLayout StagedImageLayout(int width, int height, int32_t fullWidth, int32_t fullHeight, int32_t originX,
                                  int32_t originY) {
  KalvImageLayout layout{};
  layout.width = width;
  layout.height = height;
  layout.in16f = 0;
  layout.pixelLayout = 1;  // BGRA
  // Staged rows are packed, so both pitches equal the width in pixels.
  layout.srcPitch = layout.dstPitch = width;
  layout.fullWidth = fullWidth;
  layout.fullHeight = fullHeight;
  layout.outputOriginX = originX;
  layout.outputOriginY = originY;
  layout.srcBasePixel = layout.dstBasePixel = 0;
  return layout;
}
