// A plain evaluation of the Voronoi screen for one pixel, step by step as the
// screen is defined: every sub-sample searches and unions its own nine cells
// through the named per-sample functions, with no shared feature points and
// no skipped cells. The kernel must give the same bits.
//
// Include after the kernel source (C++ flavour).
#pragma once

#include <array>
#include <cstring>

#include "tests/gpu/KalvGpuTestSupport.h"

namespace p2ref {

namespace K = KalvKernel;

// Tone of lane ch read around a frame UV in output space, by the pass's own
// sampler (the reads are not what this reference checks).
inline float Tone(const kalvtest::Image& src, const KalvPass2Args& a, K::float2 frameUV, int ch) {
  // Copies the leading sizeof(v) bytes of the args into the kernel's value block, so the sampler
  // reads the args' fields in their declared order; the softness turns into a blur of softness ×
  // 0.003 in UV.
  K::KalvPass2KernelValues v;
  std::memcpy(&v, &a, sizeof v);
  return K::KalvP2SampleTone(reinterpret_cast<const K::float4*>(src.data.data()), frameUV, a.softness * 0.003f, v,
                             ch);
}

inline std::array<float, 4> VoronoiPixel(const kalvtest::Image& src, const KalvPass2Args& a, int x, int y) {
  const float resW = float(a.inFullWidth), resH = float(a.inFullHeight);
  // Pixel centre in full-frame UV, shifted by the output origin: x = 0 with origin 0 and width 256
  // gives 0.5 / 256.
  const K::float2 outUV = K::make_float2((float(x + a.inOutputOriginX) + 0.5f) / resW,
                                         (float(y + a.inOutputOriginY) + 0.5f) / resH);
  const K::float2 mUV = K::KalvMagnifyUV(outUV, a.magZoom, K::make_float2(a.magCenterX, a.magCenterY));
  const K::float4 spk = K::KalvComputeSpecks(mUV, a.specksAmount, a.specksSize, a.drumAnimW);
  // Screen cell height in pixels, with the scale floored at 1: height 144 at scale 18 gives 8
  // pixels.
  const float cellPx = resH / std::fmax(a.scale, 1.0f);
  // The cell jitter depends only on the cell size, through a smoothstep over 2 to 6 pixels.
  const float randomness = K::KalvMix(0.45f, 0.25f, K::KalvSmoothstep(2.0f, 6.0f, cellPx));
  // While magnifying, the sub-sample offsets shrink by the zoom: at zoom 2 the ±0.25 offsets
  // become ±0.125 of a texel in magnified UV.
  const float ssScale = a.magZoom > 1.001f ? 1.0f / a.magZoom : 1.0f;
  const float angle[4] = {a.angleC, a.angleM, a.angleY, a.angleK};
  const float offX[4] = {a.offCX, a.offMX, a.offYX, a.offKX};
  const float offY[4] = {a.offCY, a.offMY, a.offYY, a.offKY};
  const float rot[4] = {a.rotC, a.rotM, a.rotY, a.rotK};
  const float skew[4] = {a.skewC, a.skewM, a.skewY, a.skewK};
  const float factor[4] = {a.factorC, a.factorM, a.factorY, a.factorK};
  const float speck[4] = {spk.x, spk.y, spk.z, spk.w};
  // Four sub-samples on the corners of a 2 × 2 pattern, a quarter pixel from the centre, averaged
  // per lattice further down.
  const float dxs[4] = {-0.25f, 0.25f, -0.25f, 0.25f};
  const float dys[4] = {-0.25f, -0.25f, 0.25f, 0.25f};
  std::array<float, 4> out{};
  for (int ch = 0; ch < 4; ++ch) {
    auto grid = [&](K::float2 uv) {
      return K::KalvComputeGridPos(uv, rot[ch], skew[ch], angle[ch], offX[ch], offY[ch], a.scale,
                                   a.halftoneAspect, resW, resH);
    };
    // Grid position at the pixel centre; it drives the noise and the cell search that picks each
    // lattice's tone.
    K::float2 gridPos = grid(mUV);
    K::float2 D = K::make_float2(0.0f, 0.0f);
    if (a.distortion > 0.0f) {
      // The noise's third coordinate is 7 apart per plate, so each plate warps differently;
      // drumAnimW moves all of them.
      const float w = 2.49f + 7.0f * float(ch) + a.drumAnimW;
      const float n1 = K::KalvFBM3D(K::make_float3(0.5f * gridPos.x, 0.5f * gridPos.y, w), 2 + a.quality) - 0.5f;
      const float n2 =
          K::KalvFBM3D(K::make_float3(0.5f * gridPos.x + 5.2f, 0.5f * gridPos.y + 1.3f, w), 2 + a.quality) - 0.5f;
      D = K::make_float2(n1 * a.distortion * 0.30f, n2 * a.distortion * 0.30f);
      // The same D is added to every sub-sample, so the whole pixel shifts as one.
      gridPos = gridPos + D;
    }
    float val[2];
    for (int lat = 0; lat < 2; ++lat) {
      // The second lattice is the grid moved 20 units in x. The shift is taken off again before
      // the feature point turns into UV, so that lattice reads its tone where its cell really
      // lies.
      const float shift = lat == 0 ? 0.0f : 20.0f;
      const K::float3 c = K::KalvVoronoiCell(K::make_float2(gridPos.x + shift, gridPos.y), a.dotShape, randomness);
      // The plate's stencil position: screen angle, frequency and aspect only.
      K::float2 u = K::KalvGridToUV(K::make_float2(c.y - shift, c.z), 0.0f, 0.0f, angle[ch], 0.0f, 0.0f, a.scale,
                                    a.halftoneAspect, resW, resH);
      // Maps a magnified UV back to output UV about the magnifier centre, since the tone is read
      // in output space.
      if (a.magZoom > 1.001f)
        u = K::make_float2(0.5f + (u.x - a.magCenterX) * a.magZoom, 0.5f + (u.y - a.magCenterY) * a.magZoom);
      // Specks lower the tone, floored at 0.
      val[lat] = std::fmax(Tone(src, a, u, ch) - speck[ch], 0.0f);
    }
    float dots[2] = {0.0f, 0.0f};
    for (int lat = 0; lat < 2; ++lat) {
      const float shift = lat == 0 ? 0.0f : 20.0f;
      float sum = 0.0f;
      for (int s = 0; s < 4; ++s) {
        const K::float2 g = grid(K::make_float2(mUV.x + dxs[s] * ssScale / resW, mUV.y + dys[s] * ssScale / resH)) + D;
        sum = sum + K::KalvUnionDotInk(K::make_float2(g.x + shift, g.y), a.dotShape, randomness, val[lat],
                                       factor[ch], a.halftoneIntensity, a.dotSmoothness);
      }
      // Each lattice averages its four sub-samples. The two lattices are summed and clamped to 1,
      // so where dots overlap the ink saturates.
      dots[lat] = 0.25f * sum;
    }
    out[ch] = K::KalvClamp01(dots[0] + dots[1]);
  }
  return out;
}

}  // namespace p2ref

namespace p2ref {

// The alternate screens for one pixel, written with the shared helpers
// (KalvHash, KalvSmoothstep, floor, clamps) in the order the screens are
// defined, plate reads at the plate's registered position.
inline std::array<float, 4> AlternatePixel(const kalvtest::Image& src, const KalvPass2Args& a, int x, int y) {
  const float resW = float(a.inFullWidth), resH = float(a.inFullHeight);
  const K::float2 outUV = K::make_float2((float(x + a.inOutputOriginX) + 0.5f) / resW,
                                         (float(y + a.inOutputOriginY) + 0.5f) / resH);
  const K::float2 mUV = K::KalvMagnifyUV(outUV, a.magZoom, K::make_float2(a.magCenterX, a.magCenterY));
  const K::float4 spk = K::KalvComputeSpecks(mUV, a.specksAmount, a.specksSize, a.drumAnimW);
  const float altCellPx = std::fmax(resH / std::fmax(a.scale, 1.0f), 1.0f);
  // Pixels per matrix entry, at least 1: scale 6 on 144 rows gives 24-pixel cells and 3-pixel
  // entries, while scale 18 gives one entry per pixel.
  const float bayerStep = std::fmax(altCellPx / 8.0f, 1.0f);
  // Half-width of the soft edge, capped at 0.10: smoothness 0.3 gives 0.015, and 2.0 reaches the
  // cap.
  const float edgeHalf = std::fmin(std::fmax(a.dotSmoothness * 0.05f, 0.0f), 0.10f);
  const float angle[4] = {a.angleC, a.angleM, a.angleY, a.angleK};
  const float offX[4] = {a.offCX, a.offMX, a.offYX, a.offKX};
  const float offY[4] = {a.offCY, a.offMY, a.offYY, a.offKY};
  const float rot[4] = {a.rotC, a.rotM, a.rotY, a.rotK};
  const float skew[4] = {a.skewC, a.skewM, a.skewY, a.skewK};
  const float factor[4] = {a.factorC, a.factorM, a.factorY, a.factorK};
  const float speck[4] = {spk.x, spk.y, spk.z, spk.w};
  const float zoom = a.magZoom > 1.001f ? a.magZoom : 1.0f;
  std::array<float, 4> out{};
  for (int ch = 0; ch < 4; ++ch) {
    // The plate's moved position in magnified UV. The tone is read at that displacement from mUV,
    // scaled by the zoom, in output space. With offCX = 3, no rotation and no zoom, the read is 3
    // / resW to the right.
    const K::float2 puv = K::KalvApplyPlateXform(mUV, rot[ch], skew[ch], resW, resH);
    K::float2 p = K::make_float2(puv.x + offX[ch] / resW, puv.y + offY[ch] / resH);
    const K::float2 read = K::make_float2(outUV.x + (p.x - mUV.x) * zoom, outUV.y + (p.y - mUV.y) * zoom);
    const float tone = Tone(src, a, read, ch);
    // Aspect is applied only after the tone read, so it stretches the screen and not where the
    // tone is sampled.
    p.y = p.y * std::fmax(a.halftoneAspect, 0.01f);
    if (a.distortion > 0.0f) {
      // The jitter changes once per magnified pixel. It differs per plate through the 4.3 and 9.7
      // multipliers and reaches up to ±0.5 × distortion of a cell.
      const float dx = std::floor(mUV.x * resW), dy = std::floor(mUV.y * resH);
      const float jx = K::KalvHash(K::make_float2(dx + 7.1f + 4.3f * float(ch), dy + 13.7f)) - 0.5f;
      const float jy = K::KalvHash(K::make_float2(dx + 31.3f + 9.7f * float(ch), dy + 5.1f)) - 0.5f;
      p.x = p.x + jx * a.distortion * altCellPx / resH;
      p.y = p.y + jy * a.distortion * altCellPx / resH;
    }
    // Intensity 2 turns a tone of 0.5 into a full 1.
    const float val = K::KalvClamp01((tone - speck[ch]) * factor[ch] * a.halftoneIntensity);
    const float X = p.x * resW, Y = p.y * resH;
    // Screen types outside 2 to 7 keep this constant threshold.
    float th = 0.5f;
    // Integer pixel cell, the hash key of screens 5 to 7.
    const K::float2 q = K::make_float2(std::floor(X), std::floor(Y));
    switch (a.screenType) {
      case 2: th = K::KalvBayer8Value(int(std::floor(X / bayerStep)), int(std::floor(Y / bayerStep))); break;
      case 3: {
        const K::float2 b = K::make_float2(std::floor(X / bayerStep), std::floor(Y / bayerStep));
        th = K::KalvClamp01((K::KalvHash(b) + K::KalvHash(K::make_float2(b.x + 13.7f, b.y + 7.3f)) +
                             K::KalvHash(K::make_float2(b.x - 5.1f, b.y - 17.9f))) / 3.0f);
        break;
      }
      // The phase advances π per cell, so the line period is two cells: 8-pixel cells give
      // 16-pixel lines.
      case 4: th = 0.5f + 0.5f * std::sin((X * std::cos(angle[ch]) + Y * std::sin(angle[ch])) / altCellPx * 3.14159265f); break;
      case 5: {
        // adapt is 0.5 at val 0.5 and 0.05 at val 0 or 1, so the hash weight 1 − adapt grows from
        // 0.5 to 0.95 toward the extremes.
        const float adapt = 0.5f + 0.45f * (4.0f * val * (1.0f - val) - 1.0f);
        th = K::KalvMix(0.5f, (K::KalvHash(q) + K::KalvHash(K::make_float2(q.x + 13.7f, q.y + 7.3f))) * 0.5f,
                        K::KalvClamp01(1.0f - adapt));
        break;
      }
      case 6: {
        const float lifted = val * val * 0.85f + val * 0.15f;
        // For a hash in [0, 1) this picks one of four levels, 0.125, 0.375, 0.625 or 0.875, and
        // blends them 70/30 with the lifted tone.
        th = (std::floor(K::KalvHash(q) * 3.999f) + 0.5f) * 0.25f * 0.7f + lifted * 0.3f;
        break;
      }
      case 7: {
        // Neighbour weights of 7, 3, 5 and 1 sixteenths.
        const float h1 = K::KalvHash(K::make_float2(q.x + 1.0f, q.y)) * 0.4375f +
                         K::KalvHash(K::make_float2(q.x - 1.0f, q.y + 1.0f)) * 0.1875f +
                         K::KalvHash(K::make_float2(q.x, q.y + 1.0f)) * 0.3125f +
                         K::KalvHash(K::make_float2(q.x + 1.0f, q.y + 1.0f)) * 0.0625f;
        th = K::KalvHash(q) * 0.4f + h1 * 0.6f;
        break;
      }
      default: break;
    }
    // With val 0.5 and a half-width of 0.015, thresholds below 0.485 give 0 and above 0.515 give
    // 1. Without a soft edge this is a hard step at 1 − val.
    out[ch] = edgeHalf > 0.0001f ? K::KalvSmoothstep((1.0f - val) - edgeHalf, (1.0f - val) + edgeHalf, th)
                                 : K::KalvStep(1.0f - val, th);
  }
  return out;
}

}  // namespace p2ref
