/*
 * Copies pixels between a KalvFrame's float RGBA and a HostWorld, choosing the byte layout from
 * the world's pixel format. 8-bit and 16-bit ARGB store rounded integer codes, float ARGB copies
 * the floats raw, and any other format is treated as float B, G, R, A. WorldToFrame uses the same
 * tables in reverse, so a frame comes back exact at float depth and quantised at integer depths.
 */
#include "hosts/ae/KalvAeHostFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KalvAeHost {
namespace {

// Host channel order: A, R, G, B in After Effects; B, G, R, A in Premiere's
// float world. Entry c is the RGBA index stored at channel slot c.
const int kArgbFromRgba[4] = {3, 0, 1, 2};
const int kBgraFromRgba[4] = {2, 1, 0, 3};

uint32_t Code(float v, float scale) {
  if (!(v > 0.0f)) return 0;
  return uint32_t(std::lround(std::min(v, 1.0f) * scale));
}

}  // namespace

void FrameToWorld(const KalvFrame& frame, HostWorld& world) {
  for (int y = 0; y < frame.height; ++y) {
    uint8_t* row = world.Row(y);
    for (int x = 0; x < frame.width; ++x) {
      const float* p = frame.pixel(x, y);
      for (int c = 0; c < 4; ++c) {
        switch (world.format()) {
          // The byte offset of channel c is x times the pixel size (4, 8 or 16 bytes) plus c times
          // the channel size.
          case PF_PixelFormat_ARGB32: row[x * 4 + c] = uint8_t(Code(p[kArgbFromRgba[c]], 255.0f)); break;
          case PF_PixelFormat_ARGB64: {
            const uint16_t v = uint16_t(Code(p[kArgbFromRgba[c]], 32768.0f));
            std::memcpy(row + x * 8 + c * 2, &v, 2);
            break;
          }
          case PF_PixelFormat_ARGB128: std::memcpy(row + x * 16 + c * 4, &p[kArgbFromRgba[c]], 4); break;
          // Any format not named above is written as a float world with 16 bytes per pixel.
          default: std::memcpy(row + x * 16 + c * 4, &p[kBgraFromRgba[c]], 4); break;
        }
      }
    }
  }
}

KalvFrame WorldToFrame(HostWorld& world) {
  const PF_EffectWorld& w = *world.world();
  KalvFrame frame(w.width, w.height);
  for (int y = 0; y < w.height; ++y) {
    const uint8_t* row = world.Row(y);
    for (int x = 0; x < w.width; ++x) {
      float* p = frame.pixel(x, y);
      for (int c = 0; c < 4; ++c) {
        switch (world.format()) {
          case PF_PixelFormat_ARGB32: p[kArgbFromRgba[c]] = row[x * 4 + c] / 255.0f; break;
          case PF_PixelFormat_ARGB64: {
            uint16_t v;
            std::memcpy(&v, row + x * 8 + c * 2, 2);
            // No clamp on the way back: 8-bit code 255 gives 1.0, and 16-bit code 16384 gives 0.5.
            p[kArgbFromRgba[c]] = v / 32768.0f;
            break;
          }
          case PF_PixelFormat_ARGB128: std::memcpy(&p[kArgbFromRgba[c]], row + x * 16 + c * 4, 4); break;
          default: std::memcpy(&p[kBgraFromRgba[c]], row + x * 16 + c * 4, 4); break;
        }
      }
    }
  }
  return frame;
}

}  // namespace KalvAeHost
