// Pass 2 plate geometry, dot metric and dot threshold, shared by every screen
// type: the plate transform (skew, rotation, offset), the plate's screen grid
// and its inverse, the speck fields, the cell distance metric and the
// coverage one dot gives a sample.
//
// Each transform exists twice: the named form takes angles, the "CS" form
// takes their cosines and sines precomputed once per plate. The named form is
// defined through the CS form, so both give the same bits; the pass calls the
// CS form so that no sine or cosine is evaluated per sub-sample.
#ifndef KALV_PASS2_GEOMETRY_H
#define KALV_PASS2_GEOMETRY_H

// ---------------------------------------------------------------------------
// Selects for the hot paths (same values as the built-ins)
// ---------------------------------------------------------------------------

// fmax / fmin written as selects, so the hot loops make no library calls and
// compile to single min/max instructions. Equal to the built-ins for ordered
// values; a NaN in b returns a, as the built-ins do, so a bound goes first
// wherever the other operand might be a NaN.
KALV_FN float KalvP2Max(float a, float b)
{
    return (b > a) ? b : a;
}

KALV_FN float KalvP2Min(float a, float b)
{
    return (b < a) ? b : a;
}

// KalvClamp01 as selects (same values, a NaN included: it gives 1). Kept
// because without fast-math fmin and fmax stay library calls in the C++
// build; the alternate screens run measurably slower through KalvClamp01.
KALV_FN float KalvP2Clamp01(float v)
{
    return KalvP2Max(0.0f, KalvP2Min(1.0f, v));
}

// KalvSmoothstep with its guard and clamp written as selects (same values).
KALV_FN float KalvP2Smoothstep(float e0, float e1, float x)
{
    float t = (x - e0) / KalvP2Max(e1 - e0, 1e-9f);
    t = KalvP2Max(0.0f, KalvP2Min(1.0f, t));
    return t * t * (3.0f - 2.0f * t);
}

// ---------------------------------------------------------------------------
// Plate transform: skew, then rotation, both about the frame centre in pixels
// ---------------------------------------------------------------------------

KALV_FN float2 KalvP2PlateXformCS(float2 uv, float cosRot, float sinRot, float skew, float resW, float resH)
{
    float qx = (uv.x - 0.5f) * resW;
    float qy = (uv.y - 0.5f) * resH;
    qx = qx + qy * skew;
    float rx = qx * cosRot - qy * sinRot;
    float ry = qx * sinRot + qy * cosRot;
    return make_float2(rx / resW + 0.5f, ry / resH + 0.5f);
}

// cosNegRot and sinNegRot are cos(-rot) and sin(-rot): rotate back first,
// then undo the skew.
KALV_FN float2 KalvP2PlateXformInverseCS(float2 uv, float cosNegRot, float sinNegRot, float skew, float resW,
                                         float resH)
{
    float qx = (uv.x - 0.5f) * resW;
    float qy = (uv.y - 0.5f) * resH;
    float rx = qx * cosNegRot - qy * sinNegRot;
    float ry = qx * sinNegRot + qy * cosNegRot;
    rx = rx - ry * skew;
    return make_float2(rx / resW + 0.5f, ry / resH + 0.5f);
}

// A plate with rotation and skew both exactly 0 is not transformed at all.
KALV_FN float2 KalvApplyPlateXform(float2 uv, float rot, float skew, float resW, float resH)
{
    if (rot == 0.0f && skew == 0.0f) {
        return uv;
    }
    return KalvP2PlateXformCS(uv, cos(rot), sin(rot), skew, resW, resH);
}

KALV_FN float2 KalvApplyPlateXformInverse(float2 uv, float rot, float skew, float resW, float resH)
{
    if (rot == 0.0f && skew == 0.0f) {
        return uv;
    }
    return KalvP2PlateXformInverseCS(uv, cos(-rot), sin(-rot), skew, resW, resH);
}

// ---------------------------------------------------------------------------
// Screen grid: cell units of one plate; integer values are cell borders
// ---------------------------------------------------------------------------

// Per-plate precomputation for the CS forms below, packed so the plate can be
// handed around in two vectors:
//   trig = (cos angle, sin angle, cos rot, sin rot)
//   reg  = (skew, offX / resW, offY / resH, 1 when the plate transform applies)
KALV_FN float4 KalvP2PlateTrig(float angle, float rot)
{
    return make_float4(cos(angle), sin(angle), cos(rot), sin(rot));
}

KALV_FN float4 KalvP2PlateReg(float rot, float skew, float offX, float offY, float resW, float resH)
{
    float xformOn = (rot == 0.0f && skew == 0.0f) ? 0.0f : 1.0f;
    return make_float4(skew, offX / resW, offY / resH, xformOn);
}

// The plate position of a frame UV: plate transform plus the plate offset,
// in frame UV.
KALV_FN float2 KalvP2PlatePosCS(float2 uv, float4 trig, float4 reg, float resW, float resH)
{
    float2 puv = uv;
    if (reg.w != 0.0f) {
        puv = KalvP2PlateXformCS(uv, trig.z, trig.w, reg.x, resW, resH);
    }
    return make_float2(puv.x + reg.y, puv.y + reg.z);
}

// The screen angle turns about pixel (0, 0) of the full frame; both axes
// divide by resH so cells are square in pixels at aspect 1.
KALV_FN float2 KalvP2GridFromPlatePos(float2 pp, float cosA, float sinA, float freq, float aspect, float resW,
                                      float resH)
{
    float px = pp.x * resW;
    float py = pp.y * resH;
    float rx = px * cosA - py * sinA;
    float ry = px * sinA + py * cosA;
    return make_float2(rx * freq / resH, ry * freq / resH * KalvP2Max(0.01f, aspect));
}

KALV_FN float2 KalvP2ComputeGridPosCS(float2 uv, float4 trig, float4 reg, float freq, float aspect, float resW,
                                      float resH)
{
    return KalvP2GridFromPlatePos(KalvP2PlatePosCS(uv, trig, reg, resW, resH), trig.x, trig.y, freq, aspect,
                                  resW, resH);
}

KALV_FN float2 KalvComputeGridPos(float2 uv, float rot, float skew, float angle, float offX, float offY,
                                  float freq, float aspect, float resW, float resH)
{
    return KalvP2ComputeGridPosCS(uv, KalvP2PlateTrig(angle, rot), KalvP2PlateReg(rot, skew, offX, offY, resW, resH),
                                  freq, aspect, resW, resH);
}

// Inverse of the grid transform; cosNegA and sinNegA are cos(-angle) and
// sin(-angle), cosNegRot and sinNegRot likewise for the plate rotation.
KALV_FN float2 KalvP2GridToUVCS(float2 g, float cosNegA, float sinNegA, float cosNegRot, float sinNegRot,
                                float4 reg, float freq, float aspect, float resW, float resH)
{
    float a = KalvP2Max(0.01f, aspect);
    float rx = g.x * resH / freq;
    float ry = g.y / a * resH / freq;
    float px = rx * cosNegA - ry * sinNegA;
    float py = rx * sinNegA + ry * cosNegA;
    float2 puv = make_float2(px / resW - reg.y, py / resH - reg.z);
    if (reg.w != 0.0f) {
        puv = KalvP2PlateXformInverseCS(puv, cosNegRot, sinNegRot, reg.x, resW, resH);
    }
    return puv;
}

KALV_FN float2 KalvGridToUV(float2 g, float rot, float skew, float angle, float offX, float offY, float freq,
                            float aspect, float resW, float resH)
{
    return KalvP2GridToUVCS(g, cos(-angle), sin(-angle), cos(-rot), sin(-rot),
                            KalvP2PlateReg(rot, skew, offX, offY, resW, resH), freq, aspect, resW, resH);
}

// ---------------------------------------------------------------------------
// Specks: four fixed noise fields that erode the plate tones
// ---------------------------------------------------------------------------

// A two-octave sum of value noise stays at or below 0.75 (plus a few units of
// rounding), so a field whose threshold lo is at or above this ceiling is
// zero everywhere and its noise need not be evaluated.
#define KALV_P2_SPECK_NOISE_CEILING 0.76f

KALV_FN float KalvP2SpeckField(float noise, float lo)
{
    float t = KalvClamp01((noise - lo) / fmax(0.09f, 1e-4f));
    t = t * t * (3.0f - 2.0f * t);
    return KalvClamp01(pow(t, 0.36f) * 2.0f);
}

KALV_FN float4 KalvComputeSpecks(float2 uv, float amount, float size, float w0)
{
    if (amount <= 0.0f) {
        return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    float lo = 1.0f - amount * 0.4f;
    if (lo >= KALV_P2_SPECK_NOISE_CEILING) {
        return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    float nx = uv.x * (size * 0.2f);
    float ny = uv.y * (size * 0.2f);
    float sc = KalvP2SpeckField(KalvFBM3D(make_float3(nx + 17.3f, ny + 5.7f, 17.1f + w0), 2), lo);
    float sm = KalvP2SpeckField(KalvFBM3D(make_float3(nx + 31.1f, ny + 43.2f, 29.4f + w0), 2), lo);
    float sy = KalvP2SpeckField(KalvFBM3D(make_float3(nx + 71.9f, ny + 23.8f, 41.8f + w0), 2), lo);
    float sk = KalvP2SpeckField(KalvFBM3D(make_float3(nx, ny, 14.6f + w0), 2), lo);
    return make_float4(sc, sm, sy, sk);
}

// ---------------------------------------------------------------------------
// Dot metric and dot threshold
// ---------------------------------------------------------------------------

// 2 ellipse (1.5 times shorter along grid y), 3 diamond, 4 square; any other
// value draws circles.
KALV_FN float KalvCellDist(float2 d, int shape)
{
    if (shape == 2) {
        float ey = 1.5f * d.y;
        return sqrt(d.x * d.x + ey * ey);
    }
    if (shape == 3) {
        return fabs(d.x) + fabs(d.y);
    }
    if (shape == 4) {
        return fmax(fabs(d.x), fabs(d.y));
    }
    return sqrt(d.x * d.x + d.y * d.y);
}

// Everything of the dot threshold that depends only on the tone, packed as
// (adjusted tone a, effective intensity, edge half-width, saturation floor).
// Toward full tone the distance scale drops to 0.55 x intensity so dark dots
// outgrow their cells and close the paper between them.
KALV_FN float4 KalvP2DotParams(float channelVal, float factor, float intensity, float smoothness)
{
    float a = KalvP2Clamp01(channelVal * factor);
    float sat = KalvP2Smoothstep(0.7f, 1.0f, a);
    float effI = intensity * KalvMix(1.0f, 0.55f, sat);
    float swidth = smoothness * smoothness * 0.4f;
    float saturationFloor = KalvP2Smoothstep(0.92f, 0.99f, a);
    return make_float4(a, effI, swidth, saturationFloor);
}

// Dot coverage once the distance has become the inverted radius.
KALV_FN float KalvP2InkAt(float inverted, float4 dp)
{
    float th;
    if (dp.z < 1e-4f) {
        th = (dp.x >= inverted) ? 1.0f : 0.0f;
    } else {
        th = KalvP2Smoothstep(inverted - dp.z, inverted + dp.z, dp.x);
    }
    return th + (1.0f - th) * dp.w;
}

// Coverage one dot gives a sample at distance dist from its feature point:
// hard edge when the edge half-width is below 1e-4, then pulled toward solid
// ink by the saturation floor.
KALV_FN float KalvP2DotInk(float dist, float4 dp)
{
    float len = dist * dp.y * 1.7320508f;
    float r = KalvP2Max(1.0f - len, 0.0f);
    return KalvP2InkAt(1.0f - r * r, dp);
}

// What every dot at len >= 1 gives (r = 0, inverted = 1): a union over dots
// takes this value for them without evaluating the threshold.
KALV_FN float KalvP2FarInk(float4 dp)
{
    return KalvP2InkAt(1.0f, dp);
}

KALV_FN float KalvP2DotInkFar(float dist, float4 dp, float farInk)
{
    float len = dist * dp.y * 1.7320508f;
    if (len >= 1.0f) {
        return farInk;
    }
    float r = 1.0f - len;
    return KalvP2InkAt(1.0f - r * r, dp);
}

KALV_FN float KalvApplyThreshold(float dist, float channelVal, float factor, float intensity, float smoothness)
{
    return KalvP2DotInk(dist, KalvP2DotParams(channelVal, factor, intensity, smoothness));
}

#endif
