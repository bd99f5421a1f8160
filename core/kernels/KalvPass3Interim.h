// Interim copies of the shared kernel helpers that Pass 3 calls, under a
// pass-private prefix, used until the shared helper header is available.
// Same formulas, constants and guards as the shared helpers.
#pragma once

// Small per-pixel helpers: clamping and mixing, smoothstep, view and window coordinate mapping, a
// crumple offset, conversion between host pixels and straight RGB, sRGB transfer curves, HSV
// conversion, hashed value noise with its fractal sum, and bilinear and four-tap sampling of a
// pixel buffer. Host pixels are premultiplied and in the order set by hostPixelLayout, so colour
// is unpremultiplied on the way in and premultiplied again on the way out. The noise helpers build
// on each other in a chain: the hash feeds the value noise, which feeds the fractal sum.
KALV_FN float KalvP3Clamp01(float v) { return fmax(0.0f, fmin(1.0f, v)); }

KALV_FN float3 KalvP3ClampF3(float3 c)
{
    return make_float3(KalvP3Clamp01(c.x), KalvP3Clamp01(c.y), KalvP3Clamp01(c.z));
}

KALV_FN float KalvP3Mix(float a, float b, float t) { return a + (b - a) * t; }

KALV_FN float KalvP3Fract(float x) { return x - floor(x); }

KALV_FN float KalvP3Smoothstep(float e0, float e1, float x)
{
    // When e1 is not above e0, the 1e-9 divisor turns the curve into a hard step at e0: 0 for x at
    // or below e0, 1 above it.
    float t = (x - e0) / fmax(e1 - e0, 1e-9f);
    t = fmax(0.0f, fmin(1.0f, t));
    return t * t * (3.0f - 2.0f * t);
}

KALV_FN float2 KalvP3MagnifyUV(float2 uv, float magZoom, float2 magCenter)
{
    // Zoom shows a window 1/magZoom wide around magCenter. For example, zoom 2 with centre 0.5
    // maps uv 0 to 0.25 and uv 1 to 0.75. The clamp repeats the edge when the window runs off the
    // image.
    if (magZoom > 1.001f) {
        float u = magCenter.x + (uv.x - 0.5f) / magZoom;
        float w = magCenter.y + (uv.y - 0.5f) / magZoom;
        return make_float2(fmax(0.0f, fmin(1.0f, u)), fmax(0.0f, fmin(1.0f, w)));
    }
    return uv;
}

KALV_FN float2 KalvP3FullToWindowUV(float2 uv, float fullW, float fullH, int originX, int originY,
                                    uint windowW, uint windowH)
{
    // Results fall outside 0..1 for points outside the window. For example, fullW 1000, originX
    // 200, windowW 500 and uv.x 0.5 give (500 - 200) / 500 = 0.6.
    return make_float2((uv.x * fullW - (float)originX) / (float)windowW,
                       (uv.y * fullH - (float)originY) / (float)windowH);
}

KALV_FN float KalvP3ApplyProofCrumpleCoordinate(float baseCoordinate, float crumpleHeight,
                                                float paperCrumpling)
{
    // A crumpleHeight of 0.5 leaves the coordinate unchanged. Heights from 0 to 1 shift it by up
    // to ±0.01 × paperCrumpling.
    return baseCoordinate + (crumpleHeight - 0.5f) * paperCrumpling * 0.02f;
}

KALV_FN float3 KalvP3HostPixelToRgb(float4 p, int hostPixelLayout)
{
    // Layout 2 is already in RGB order. Any other layout value swaps x and z.
    return hostPixelLayout == 2 ? make_float3(p.x, p.y, p.z) : make_float3(p.z, p.y, p.x);
}

KALV_FN float3 KalvP3UnpremulHostPixelToRgb(float4 p, int hostPixelLayout)
{
    // Zero or negative alpha yields black instead of a division by zero.
    if (p.w > 0.0f) {
        return KalvP3HostPixelToRgb(p, hostPixelLayout) * (1.0f / p.w);
    }
    return make_float3(0.0f, 0.0f, 0.0f);
}

KALV_FN float KalvP3SrgbToLinearF(float c)
{
    c = fmax(0.0f, fmin(1.0f, c));
    return c < 0.04045f ? c / 12.92f : pow((c + 0.055f) / 1.055f, 2.4f);
}

KALV_FN float3 KalvP3SrgbToLinear3(float3 c)
{
    return make_float3(KalvP3SrgbToLinearF(c.x), KalvP3SrgbToLinearF(c.y), KalvP3SrgbToLinearF(c.z));
}

KALV_FN float KalvP3LinearToSrgbF(float c)
{
    c = fmax(0.0f, fmin(1.0f, c));
    return c < 0.0031308f ? c * 12.92f : 1.055f * pow(c, 1.0f / 2.4f) - 0.055f;
}

KALV_FN float3 KalvP3LinearToSrgb3(float3 c)
{
    return make_float3(KalvP3LinearToSrgbF(c.x), KalvP3LinearToSrgbF(c.y), KalvP3LinearToSrgbF(c.z));
}

KALV_FN float3 KalvP3UnpremulHostPixelToRgbWorking(float4 src, int hostPixelLayout, int colorSpaceMode)
{
    // The colour is clamped before linearising. In mode 2 the working space is linear, so the sRGB
    // curve is removed here and reapplied on output.
    float3 c = KalvP3ClampF3(KalvP3UnpremulHostPixelToRgb(src, hostPixelLayout));
    return colorSpaceMode == 2 ? KalvP3SrgbToLinear3(c) : c;
}

KALV_FN float4 KalvP3PremulRgbAlphaToHostPixel(float3 premulRgb, float alpha, int hostPixelLayout)
{
    return hostPixelLayout == 2 ? make_float4(premulRgb.x, premulRgb.y, premulRgb.z, alpha)
                                : make_float4(premulRgb.z, premulRgb.y, premulRgb.x, alpha);
}

KALV_FN float4 KalvP3StraightRgbAlphaToHostPixel(float3 rgb, float alpha, int hostPixelLayout)
{
    // The straight colour is scaled by alpha, because the host pixel holds premultiplied colour.
    return KalvP3PremulRgbAlphaToHostPixel(rgb * alpha, alpha, hostPixelLayout);
}

KALV_FN float3 KalvP3RGBToHSV(float3 c)
{
    // Branchless sort that puts the largest channel in q.x. Tracing red (1,0,0): q = (1,0,0,0) and
    // d = 1, giving hue 0, saturation 1, value 1. For grey, d is 0 and eps avoids the division, so
    // saturation is 0.
    bool s1 = c.y >= c.z;
    float4 p = s1 ? make_float4(c.y, c.z, 0.0f, -1.0f / 3.0f) : make_float4(c.z, c.y, -1.0f, 2.0f / 3.0f);
    bool s2 = c.x >= p.x;
    float4 q = s2 ? make_float4(c.x, p.y, p.z, p.x) : make_float4(p.x, p.y, p.w, c.x);
    float d = q.x - fmin(q.w, q.y);
    float eps = 1e-10f;
    return make_float3(fabs(q.z + (q.w - q.y) / (6.0f * d + eps)), d / (q.x + eps), q.x);
}

KALV_FN float KalvP3HSVChannel(float3 c, float offset)
{
    // Offsets 1, 2/3 and 1/3 select R, G and B. At hue 0, R gives |0 − 3| − 1 → 1, which returns
    // the value. G gives |4 − 3| − 1 = 0, which returns value × (1 − saturation).
    float f = KalvP3Fract(c.x + offset);
    f = fabs(f * 6.0f - 3.0f);
    f = fmax(0.0f, fmin(1.0f, f - 1.0f));
    return c.z * (1.0f + (f - 1.0f) * c.y);
}

KALV_FN float3 KalvP3HSVToRGB(float3 c)
{
    return make_float3(KalvP3HSVChannel(c, 1.0f), KalvP3HSVChannel(c, 2.0f / 3.0f),
                       KalvP3HSVChannel(c, 1.0f / 3.0f));
}

KALV_FN float KalvP3Hash(float2 p)
{
    // Takes the fraction of a scaled sine, so the result lies in [0, 1).
    return KalvP3Fract(sin(127.1f * p.x + 311.7f * p.y) * 43758.5453123f);
}

KALV_FN float KalvP3Noise2D(float2 p)
{
    float2 i = make_float2(floor(p.x), floor(p.y));
    float2 f = p - i;
    // Fade 3f² − 2f³ keeps the noise continuous, with zero slope at the lattice points.
    float2 u = make_float2(f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y));
    float a = KalvP3Hash(i);
    float b = KalvP3Hash(make_float2(i.x + 1.0f, i.y));
    float c = KalvP3Hash(make_float2(i.x, i.y + 1.0f));
    float d = KalvP3Hash(make_float2(i.x + 1.0f, i.y + 1.0f));
    return KalvP3Mix(KalvP3Mix(a, b, u.x), KalvP3Mix(c, d, u.x), u.y);
}

KALV_FN float KalvP3FBM(float2 p, int octaves)
{
    float value = 0.0f;
    float amplitude = 0.5f;
    float2 q = p;
    // Each octave doubles the frequency and halves the amplitude, so the sum stays below 1 −
    // 0.5^octaves. For example, it stays below 0.75 for 2 octaves. Zero octaves return 0.
    for (int i = 0; i < octaves; i++) {
        value += amplitude * KalvP3Noise2D(q);
        q = q * 2.0f;
        amplitude = amplitude / 2.0f;
    }
    return value;
}

KALV_FN float4 KalvP3BilinearTap(KALV_IN_BUFFER(buffer), float u, float v, int srcPitch, int width,
                                 int height, int basePixel, int is16f)
{
    // The −0.5 puts samples on pixel centres. At u = 0, floor gives −1, which clamps to 0, so the
    // edge pixel is repeated.
    float fx = u * (float)width - 0.5f;
    float fy = v * (float)height - 0.5f;
    float flx = floor(fx);
    float fly = floor(fy);
    float tx = fx - flx;
    float ty = fy - fly;
    int x0 = (int)flx;
    int y0 = (int)fly;
    int x1 = x0 + 1;
    int y1 = y0 + 1;
    // Clamping keeps every read inside width × height of the block that starts at basePixel, with
    // rows srcPitch pixels apart.
    x0 = x0 < 0 ? 0 : (x0 > width - 1 ? width - 1 : x0);
    x1 = x1 < 0 ? 0 : (x1 > width - 1 ? width - 1 : x1);
    y0 = y0 < 0 ? 0 : (y0 > height - 1 ? height - 1 : y0);
    y1 = y1 < 0 ? 0 : (y1 > height - 1 ? height - 1 : y1);
    float4 s00 = ReadFloat4(buffer, basePixel + y0 * srcPitch + x0, is16f);
    float4 s10 = ReadFloat4(buffer, basePixel + y0 * srcPitch + x1, is16f);
    float4 s01 = ReadFloat4(buffer, basePixel + y1 * srcPitch + x0, is16f);
    float4 s11 = ReadFloat4(buffer, basePixel + y1 * srcPitch + x1, is16f);
    float4 top = s00 * (1.0f - tx) + s10 * tx;
    float4 bottom = s01 * (1.0f - tx) + s11 * tx;
    return top * (1.0f - ty) + bottom * ty;
}

KALV_FN float4 KalvP3SampleCMYKBlurred(KALV_IN_BUFFER(buffer), float2 centerUV, float blurRadius,
                                       int srcPitch, int width, int height, int basePixel, int is16f)
{
    // The radius is in uv units, so the horizontal taps lie r × width pixels apart and the
    // vertical ones r × height pixels apart. A radius of 0.0001 or less uses a single tap.
    if (blurRadius > 0.0001f) {
        float r = blurRadius;
        float4 a = KalvP3BilinearTap(buffer, centerUV.x + r, centerUV.y, srcPitch, width, height, basePixel, is16f);
        float4 b = KalvP3BilinearTap(buffer, centerUV.x - r, centerUV.y, srcPitch, width, height, basePixel, is16f);
        float4 c = KalvP3BilinearTap(buffer, centerUV.x, centerUV.y + r, srcPitch, width, height, basePixel, is16f);
        float4 d = KalvP3BilinearTap(buffer, centerUV.x, centerUV.y - r, srcPitch, width, height, basePixel, is16f);
        return (a + b + c + d) * 0.25f;
    }
    return KalvP3BilinearTap(buffer, centerUV.x, centerUV.y, srcPitch, width, height, basePixel, is16f);
}
