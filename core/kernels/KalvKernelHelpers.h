// Shared arithmetic of the four print passes: clamps and interpolation, the
// magnifier and full-frame-to-window mapping, host pixel conversions, HSV and
// sRGB, hashes, value noise, fractal sums and the bilinear buffer sampler.
//
// Every function here is written in the common kernel subset (see
// platform/gpu/KalvKernelLang.h): KALV_FN functions with distinct names, lanes
// .x .y .z .w only, f-suffixed literals, no tables or globals. The passes rely
// on these exact formulas and operation orders, so results agree across the
// C++, OpenCL, CUDA, HLSL and Metal builds up to rounding of the built-ins.
#ifndef KALV_KERNEL_HELPERS_H
#define KALV_KERNEL_HELPERS_H

// The proof crumple shift lives with the host code's header; pull in its
// kernel copy here so every pass sees it with the other helpers.
#define KALV_PROOF_COORDS_IN_KERNEL 1
#include "core/KalvotypeProofCoords.h"
#undef KALV_PROOF_COORDS_IN_KERNEL

// ---------------------------------------------------------------------------
// Clamps and interpolation
// ---------------------------------------------------------------------------

KALV_FN float KalvClamp01(float v)
{
    return fmax(0.0f, fmin(1.0f, v));
}

KALV_FN float3 KalvClampF3(float3 c)
{
    return make_float3(KalvClamp01(c.x), KalvClamp01(c.y), KalvClamp01(c.z));
}

// t is deliberately not clamped: callers extrapolate with it.
KALV_FN float KalvMix(float a, float b, float t)
{
    return a + (b - a) * t;
}

// Written out instead of the built-in fract, whose clamping below 1 and
// availability differ between dialects.
KALV_FN float KalvFract(float x)
{
    return x - floor(x);
}

KALV_FN float2 KalvFract2(float2 v)
{
    return make_float2(KalvFract(v.x), KalvFract(v.y));
}

// Equality counts as above the edge.
KALV_FN float KalvStep(float edge, float x)
{
    return (x >= edge) ? 1.0f : 0.0f;
}

// Hermite step. The divisor guard turns degenerate edges (e1 <= e0) into a
// hard step at e0 instead of the undefined result of the built-ins.
KALV_FN float KalvSmoothstep(float e0, float e1, float x)
{
    float t = (x - e0) / fmax(e1 - e0, 1e-9f);
    t = KalvClamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

// ---------------------------------------------------------------------------
// Coordinates
// ---------------------------------------------------------------------------

// The centre of the frame shows magCenter; zoom 1.001 and below is "off".
KALV_FN float2 KalvMagnifyUV(float2 uv, float magZoom, float2 magCenter)
{
    if (magZoom > 1.001f) {
        return make_float2(KalvClamp01(magCenter.x + (uv.x - 0.5f) / magZoom),
                           KalvClamp01(magCenter.y + (uv.y - 0.5f) / magZoom));
    }
    return uv;
}

// Full-frame UV to the UV of the rendered window; values outside 0..1 are
// allowed (the sampler clamps).
KALV_FN float2 KalvFullToWindowUV(float2 uv, float fullW, float fullH, int originX, int originY,
                                  uint windowW, uint windowH)
{
    return make_float2((uv.x * fullW - (float)originX) / (float)windowW,
                       (uv.y * fullH - (float)originY) / (float)windowH);
}

// Counter-clockwise by angle radians in a y-up frame.
KALV_FN float2 KalvRotate2D(float2 p, float angle)
{
    float c = cos(angle);
    float s = sin(angle);
    return make_float2(p.x * c - p.y * s, p.x * s + p.y * c);
}

// ---------------------------------------------------------------------------
// Host pixels: premultiplied, RGBA order for layout 2, BGRA otherwise
// ---------------------------------------------------------------------------

KALV_FN float3 KalvHostPixelToRgb(float4 p, int hostPixelLayout)
{
    if (hostPixelLayout == 2) {
        return make_float3(p.x, p.y, p.z);
    }
    return make_float3(p.z, p.y, p.x);
}

// Not clamped: premultiplied values above alpha give channels above 1.
KALV_FN float3 KalvUnpremulHostPixelToRgb(float4 p, int hostPixelLayout)
{
    if (p.w > 0.0f) {
        return KalvHostPixelToRgb(p, hostPixelLayout) * (1.0f / p.w);
    }
    return make_float3(0.0f, 0.0f, 0.0f);
}

// ---------------------------------------------------------------------------
// sRGB transfer (IEC 61966-2-1); inputs clamped, outputs within 0..1
// ---------------------------------------------------------------------------

KALV_FN float KalvSrgbToLinearF(float c)
{
    c = KalvClamp01(c);
    if (c < 0.04045f) {
        return c / 12.92f;
    }
    return pow((c + 0.055f) / 1.055f, 2.4f);
}

KALV_FN float3 KalvSrgbToLinear3(float3 c)
{
    return make_float3(KalvSrgbToLinearF(c.x), KalvSrgbToLinearF(c.y), KalvSrgbToLinearF(c.z));
}

KALV_FN float KalvLinearToSrgbF(float c)
{
    c = KalvClamp01(c);
    if (c < 0.0031308f) {
        return c * 12.92f;
    }
    return 1.055f * pow(c, 1.0f / 2.4f) - 0.055f;
}

KALV_FN float3 KalvLinearToSrgb3(float3 c)
{
    return make_float3(KalvLinearToSrgbF(c.x), KalvLinearToSrgbF(c.y), KalvLinearToSrgbF(c.z));
}

// The source colour in the working space: straight, clamped, and
// sRGB-decoded when colorSpaceMode is 2 (linear working space).
KALV_FN float3 KalvUnpremulHostPixelToRgbWorking(float4 src, int hostPixelLayout, int colorSpaceMode)
{
    float3 rgb = KalvClampF3(KalvUnpremulHostPixelToRgb(src, hostPixelLayout));
    if (colorSpaceMode == 2) {
        rgb = KalvSrgbToLinear3(rgb);
    }
    return rgb;
}

// The colour must already be premultiplied.
KALV_FN float4 KalvPremulRgbAlphaToHostPixel(float3 premulRgb, float alpha, int hostPixelLayout)
{
    if (hostPixelLayout == 2) {
        return make_float4(premulRgb.x, premulRgb.y, premulRgb.z, alpha);
    }
    return make_float4(premulRgb.z, premulRgb.y, premulRgb.x, alpha);
}

KALV_FN float4 KalvStraightRgbAlphaToHostPixel(float3 rgb, float alpha, int hostPixelLayout)
{
    return KalvPremulRgbAlphaToHostPixel(rgb * alpha, alpha, hostPixelLayout);
}

// ---------------------------------------------------------------------------
// HSV (hue as a fraction of a turn: 0 red, 1/3 green, 2/3 blue)
// ---------------------------------------------------------------------------

// Branch-free form; ties between channels take the first alternative.
// Selection (not a blend) keeps the picked lanes bit-exact.
KALV_FN float3 KalvRGBToHSV(float3 c)
{
    // p = (c.y >= c.z) ? (c.y, c.z, K.x, K.y) : (c.z, c.y, K.w, K.z)
    // with K = (0, -1/3, 2/3, -1).
    bool s1 = (c.y >= c.z);
    float px = s1 ? c.y : c.z;
    float py = s1 ? c.z : c.y;
    float pz = s1 ? 0.0f : -1.0f;
    float pw = s1 ? (-1.0f / 3.0f) : (2.0f / 3.0f);

    // q = (c.x >= p.x) ? (c.x, p.y, p.z, p.x) : (p.x, p.y, p.w, c.x)
    bool s2 = (c.x >= px);
    float qx = s2 ? c.x : px;
    float qy = py;
    float qz = s2 ? pz : pw;
    float qw = s2 ? px : c.x;

    float d = qx - fmin(qw, qy);
    float eps = 1e-10f;
    float hue = fabs(qz + (qw - qy) / (6.0f * d + eps));
    float saturation = d / (qx + eps);
    return make_float3(hue, saturation, qx);
}

KALV_FN float KalvHSVChannel(float h, float s, float v, float offset)
{
    float f = KalvFract(h + offset);
    f = fabs(6.0f * f - 3.0f);
    f = KalvClamp01(f - 1.0f);
    return v * (1.0f + (f - 1.0f) * s);
}

KALV_FN float3 KalvHSVToRGB(float3 c)
{
    return make_float3(KalvHSVChannel(c.x, c.y, c.z, 1.0f),
                       KalvHSVChannel(c.x, c.y, c.z, 2.0f / 3.0f),
                       KalvHSVChannel(c.x, c.y, c.z, 1.0f / 3.0f));
}

// ---------------------------------------------------------------------------
// Hashes: pseudo-random values in 0..1 (sin in radians)
// ---------------------------------------------------------------------------

KALV_FN float KalvHash(float2 p)
{
    return KalvFract(sin(127.1f * p.x + 311.7f * p.y) * 43758.5453123f);
}

// Lane x equals KalvHash(p): both multipliers round to the same float.
KALV_FN float2 KalvHash2(float2 p)
{
    return make_float2(KalvFract(sin(127.1f * p.x + 311.7f * p.y) * 43758.5453f),
                       KalvFract(sin(269.5f * p.x + 183.3f * p.y) * 43758.5453f));
}

KALV_FN float KalvHash3(float3 p)
{
    return KalvFract(sin(127.1f * p.x + 311.7f * p.y + 74.7f * p.z) * 43758.5453123f);
}

// ---------------------------------------------------------------------------
// Value noise and fractal sums
// ---------------------------------------------------------------------------

KALV_FN float KalvNoiseFade(float f)
{
    return f * f * (3.0f - 2.0f * f);
}

// Equal to the corner hash at integer points.
KALV_FN float KalvNoise2D(float2 p)
{
    float2 i = make_float2(floor(p.x), floor(p.y));
    float2 f = p - i;
    float ux = KalvNoiseFade(f.x);
    float uy = KalvNoiseFade(f.y);
    float a = KalvHash(i);
    float b = KalvHash(make_float2(i.x + 1.0f, i.y));
    float c = KalvHash(make_float2(i.x, i.y + 1.0f));
    float d = KalvHash(make_float2(i.x + 1.0f, i.y + 1.0f));
    return KalvMix(KalvMix(a, b, ux), KalvMix(c, d, ux), uy);
}

KALV_FN float KalvNoise3D(float3 p)
{
    float3 i = make_float3(floor(p.x), floor(p.y), floor(p.z));
    float3 f = p - i;
    float ux = KalvNoiseFade(f.x);
    float uy = KalvNoiseFade(f.y);
    float uz = KalvNoiseFade(f.z);
    float c000 = KalvHash3(i);
    float c100 = KalvHash3(make_float3(i.x + 1.0f, i.y, i.z));
    float c010 = KalvHash3(make_float3(i.x, i.y + 1.0f, i.z));
    float c110 = KalvHash3(make_float3(i.x + 1.0f, i.y + 1.0f, i.z));
    float c001 = KalvHash3(make_float3(i.x, i.y, i.z + 1.0f));
    float c101 = KalvHash3(make_float3(i.x + 1.0f, i.y, i.z + 1.0f));
    float c011 = KalvHash3(make_float3(i.x, i.y + 1.0f, i.z + 1.0f));
    float c111 = KalvHash3(make_float3(i.x + 1.0f, i.y + 1.0f, i.z + 1.0f));
    // Along x for the edges (y, z) = (0, 0), (1, 0), (0, 1), (1, 1) ...
    float x00 = KalvMix(c000, c100, ux);
    float x10 = KalvMix(c010, c110, ux);
    float x01 = KalvMix(c001, c101, ux);
    float x11 = KalvMix(c011, c111, ux);
    // ... then along y for z = 0 and z = 1, then along z.
    float y0 = KalvMix(x00, x10, uy);
    float y1 = KalvMix(x01, x11, uy);
    return KalvMix(y0, y1, uz);
}

// Range 0 .. 1 - 2^-octaves; octaves <= 0 gives 0.
KALV_FN float KalvFBM(float2 p, int octaves)
{
    float value = 0.0f;
    float amplitude = 0.5f;
    float2 q = p;
    for (int o = 0; o < octaves; ++o) {
        value += amplitude * KalvNoise2D(q);
        q = q * 2.0f;
        amplitude = amplitude / 2.0f;
    }
    return value;
}

KALV_FN float KalvFBM3D(float3 p, int octaves)
{
    float value = 0.0f;
    float amplitude = 0.5f;
    float3 q = p;
    for (int o = 0; o < octaves; ++o) {
        value += amplitude * KalvNoise3D(q);
        q = q * 2.0f;
        amplitude = amplitude / 2.0f;
    }
    return value;
}

// ---------------------------------------------------------------------------
// Bilinear sampler of window-sized buffers (clamp to edge)
// ---------------------------------------------------------------------------

// Converts a floored texel coordinate to an index clamped to 0..size-1. The
// clamp happens in float, before the conversion, so coordinates far outside
// the window (or not a number) never reach an undefined float-to-int cast;
// for every representable index the result is the plain integer clamp.
KALV_FN int KalvClampTexelIndex(float coord, int size)
{
    return (int)fmin(fmax(coord, 0.0f), (float)(size - 1));
}

// One bilinear tap at window UV (u, v); weights are taken before clamping.
KALV_FN float4 KalvSampleBilinearTap(KALV_IN_BUFFER(buffer), float2 uv, int srcPitch, int width, int height,
                                     int basePixel, int is16f)
{
    float fx = uv.x * (float)width - 0.5f;
    float fy = uv.y * (float)height - 0.5f;
    float x0f = floor(fx);
    float y0f = floor(fy);
    float tx = fx - x0f;
    float ty = fy - y0f;
    int x0 = KalvClampTexelIndex(x0f, width);
    int x1 = KalvClampTexelIndex(x0f + 1.0f, width);
    int y0 = KalvClampTexelIndex(y0f, height);
    int y1 = KalvClampTexelIndex(y0f + 1.0f, height);
    float4 s00 = ReadFloat4(buffer, basePixel + y0 * srcPitch + x0, is16f);
    float4 s10 = ReadFloat4(buffer, basePixel + y0 * srcPitch + x1, is16f);
    float4 s01 = ReadFloat4(buffer, basePixel + y1 * srcPitch + x0, is16f);
    float4 s11 = ReadFloat4(buffer, basePixel + y1 * srcPitch + x1, is16f);
    float4 top = s00 * (1.0f - tx) + s10 * tx;
    float4 bottom = s01 * (1.0f - tx) + s11 * tx;
    return top * (1.0f - ty) + bottom * ty;
}

// Reads any float4 buffer at a window UV. With a blur radius (window-UV units
// per axis) it returns the mean of four taps around the centre, which itself
// is not sampled.
KALV_FN float4 KalvSampleCMYKBlurred(KALV_IN_BUFFER(buffer), float2 centerUV, float blurRadius, int srcPitch,
                                     int width, int height, int basePixel, int is16f)
{
    if (blurRadius > 0.0001f) {
        float r = blurRadius;
        float4 sum = KalvSampleBilinearTap(buffer, make_float2(centerUV.x + r, centerUV.y), srcPitch, width,
                                           height, basePixel, is16f);
        sum = sum + KalvSampleBilinearTap(buffer, make_float2(centerUV.x - r, centerUV.y), srcPitch, width,
                                          height, basePixel, is16f);
        sum = sum + KalvSampleBilinearTap(buffer, make_float2(centerUV.x, centerUV.y + r), srcPitch, width,
                                          height, basePixel, is16f);
        sum = sum + KalvSampleBilinearTap(buffer, make_float2(centerUV.x, centerUV.y - r), srcPitch, width,
                                          height, basePixel, is16f);
        return sum * 0.25f;
    }
    return KalvSampleBilinearTap(buffer, centerUV, srcPitch, width, height, basePixel, is16f);
}

#endif
