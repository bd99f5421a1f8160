// Pass 3, first group of steps: the source pixel, the crumple displacement of
// the halftone lookup, the plate coverage with its press defects (impressions,
// halo, ghost, ink amount, black boost, plate masks, dot gain, ink curves,
// roller streaks) and the proof views.
#pragma once

// Noise octaves for the crumple height field, the fibres and the normal.
KALV_FN int KalvP3Octaves(int quality)
{
    int o = 2 + 2 * quality;
    return o < 7 ? o : 7;
}

// Source column (or row) whose centre lies at or before the point p (in
// full-frame pixels), as a float. Exactly at a centre the product uv * size may
// land a rounding step below it; such ties go to the pixel under the point, so
// the choice does not depend on how a back end rounds.
KALV_FN float KalvP3PixelAtOrBefore(float p)
{
    float c = floor(p);
    float tol = fmax(fabs(p), 1.0f) * 1e-6f;
    return (p - c >= 0.5f - tol) ? c : c - 1.0f;
}

// A window index from a float column or row, clamped in float so that no
// coordinate (however far out, or not a number) reaches an undefined cast.
KALV_FN int KalvP3WindowIndex(float coord, uint size)
{
    return (int)fmin(fmax(coord, 0.0f), (float)size - 1.0f);
}

KALV_FN int KalvP3ClampIndex(int i, int size)
{
    return i < 0 ? 0 : (i > size - 1 ? size - 1 : i);
}

// Source pixel index of the thread. Without the magnifier the point is the
// pixel's own centre, so the pixel is taken directly from the thread position.
KALV_FN int KalvP3SourcePixelIndex(uint2 xy, float2 uv, float magZoom, uint fullW, uint fullH,
                                   int outOriginX, int outOriginY, int inOriginX, int inOriginY,
                                   uint width, uint height, int pitch, int basePixel)
{
    int col;
    int row;
    if (magZoom > 1.001f) {
        col = KalvP3WindowIndex(KalvP3PixelAtOrBefore(uv.x * (float)fullW) - (float)inOriginX, width);
        row = KalvP3WindowIndex(KalvP3PixelAtOrBefore(uv.y * (float)fullH) - (float)inOriginY, height);
    } else {
        col = KalvP3ClampIndex((int)xy.x + outOriginX - inOriginX, (int)width);
        row = KalvP3ClampIndex((int)xy.y + outOriginY - inOriginY, (int)height);
    }
    return basePixel + row * pitch + col;
}

KALV_FN float KalvSampleOriginalAlpha(KALV_IN_BUFFER(src), float2 uv, uint fullW, uint fullH,
                                      int originX, int originY, uint width, uint height, int pitch,
                                      int basePixel, int is16f)
{
    int col = KalvP3WindowIndex(KalvP3PixelAtOrBefore(uv.x * (float)fullW) - (float)originX, width);
    int row = KalvP3WindowIndex(KalvP3PixelAtOrBefore(uv.y * (float)fullH) - (float)originY, height);
    return ReadFloat4(src, basePixel + row * pitch + col, is16f).w;
}

// Halftone lookup point displaced by the crumple height field.
KALV_FN float2 KalvP3CrumpledUV(float2 base, float2 heightPoint, float crScale, int octaves,
                                float paperCrumpling)
{
    // With no crumpling the shift is exactly zero whatever the heights are.
    if (paperCrumpling == 0.0f) {
        return base;
    }
    float2 p = heightPoint * crScale;
    float hC = KalvFBM(p, octaves);
    float hC2 = KalvFBM(p + make_float2(7.3f, 3.1f), octaves);
    return make_float2(KalvApplyProofCrumpleCoordinate(base.x, hC, paperCrumpling),
                       KalvApplyProofCrumpleCoordinate(base.y, hC2, paperCrumpling));
}

KALV_FN float4 KalvP3ReadWindow(KALV_IN_BUFFER(buffer), float2 fullUV, float fullW, float fullH,
                                int originX, int originY, uint width, uint height, int pitch, int is16f)
{
    float2 w = KalvFullToWindowUV(fullUV, fullW, fullH, originX, originY, width, height);
    return KalvSampleCMYKBlurred(buffer, w, 0.0f, pitch, (int)width, (int)height, 0, is16f);
}

KALV_FN float4 KalvP3Max4(float4 a, float4 b)
{
    return make_float4(fmax(a.x, b.x), fmax(a.y, b.y), fmax(a.z, b.z), fmax(a.w, b.w));
}

KALV_FN float4 KalvP3Clamp4(float4 a)
{
    return make_float4(KalvClamp01(a.x), KalvClamp01(a.y), KalvClamp01(a.z), KalvClamp01(a.w));
}

KALV_FN float4 KalvSampleProofCoverage(KALV_IN_BUFFER(halftone), KALV_IN_BUFFER(halo), float2 sampleUV,
                                       float2 wearUV, uint fullWidth, uint fullHeight, int originX,
                                       int originY, uint width, uint height, int halftonePitch,
                                       int haloPitch, int is16f, int impressions, float impressionJitter,
                                       float haloRadius, float haloIntensity, float ghostOffsetX,
                                       float ghostOffsetY, float ghostOpacity, float inkIntensity,
                                       float multiplyK, float plateMaskC, float plateMaskM,
                                       float plateMaskY, float plateMaskK, float dotGain, float inkCurveC,
                                       float inkCurveM, float inkCurveY, float inkCurveK,
                                       float rollerAmount, float rollerFreq, float rollerAngleRad)
{
    float fullW = (float)fullWidth;
    float fullH = (float)fullHeight;

    // Impressions: each later pass through the press shifts the whole sheet by
    // one fixed offset; the inks stack as transmittances.
    float4 dots;
    if (impressions <= 1 || impressionJitter < 0.001f) {
        dots = KalvP3ReadWindow(halftone, sampleUV, fullW, fullH, originX, originY, width, height,
                                halftonePitch, is16f);
    } else {
        float4 t = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
        float jitterPx = impressionJitter * 2.0f;
        for (int i = 0; i < 3; i++) {
            if (i >= impressions) {
                break;
            }
            float2 p = sampleUV;
            if (i > 0) {
                float fi = (float)i;
                float hx = KalvHash(make_float2(13.7f * fi + 5.1f, 7.3f));
                float hy = KalvHash(make_float2(17.9f * fi + 2.1f, 11.5f));
                p = make_float2(p.x + (hx - 0.5f) * 2.0f * jitterPx / fullW,
                                p.y + (hy - 0.5f) * 2.0f * jitterPx / fullH);
            }
            float4 d = KalvP3ReadWindow(halftone, p, fullW, fullH, originX, originY, width, height,
                                        halftonePitch, is16f);
            t = t * (make_float4(1.0f, 1.0f, 1.0f, 1.0f) - d);
        }
        dots = KalvP3Clamp4(make_float4(1.0f, 1.0f, 1.0f, 1.0f) - t);
    }

    // Halo and ghost only ever add ink.
    if (haloRadius > 0.001f && haloIntensity > 0.001f) {
        float4 h = KalvP3ReadWindow(halo, sampleUV, fullW, fullH, originX, originY, width, height,
                                    haloPitch, is16f) * haloIntensity;
        dots = KalvP3Max4(dots, h);
    }
    if (ghostOpacity > 0.001f) {
        float2 g = make_float2(sampleUV.x + ghostOffsetX / fullW, sampleUV.y + ghostOffsetY / fullH);
        float4 gd = KalvP3ReadWindow(halftone, g, fullW, fullH, originX, originY, width, height,
                                     halftonePitch, is16f) * ghostOpacity;
        dots = KalvP3Max4(dots, gd);
    }

    // Ink amount, black boost (before any overprint model) and plate masks.
    float4 cov = make_float4(KalvClamp01(dots.x * inkIntensity) * plateMaskC,
                             KalvClamp01(dots.y * inkIntensity) * plateMaskM,
                             KalvClamp01(dots.z * inkIntensity) * plateMaskY,
                             KalvClamp01(dots.w * inkIntensity * multiplyK) * plateMaskK);

    if (dotGain > 1.001f) {
        float e = 1.0f / dotGain;
        cov = make_float4(pow(cov.x, e), pow(cov.y, e), pow(cov.z, e), pow(cov.w, e));
    }

    if (fabs(inkCurveC - 1.0f) > 0.005f || fabs(inkCurveM - 1.0f) > 0.005f ||
        fabs(inkCurveY - 1.0f) > 0.005f || fabs(inkCurveK - 1.0f) > 0.005f) {
        cov = make_float4(pow(fmax(cov.x, 0.0f), 1.0f / fmax(inkCurveC, 0.001f)),
                          pow(fmax(cov.y, 0.0f), 1.0f / fmax(inkCurveM, 0.001f)),
                          pow(fmax(cov.z, 0.0f), 1.0f / fmax(inkCurveY, 0.001f)),
                          pow(fmax(cov.w, 0.0f), 1.0f / fmax(inkCurveK, 0.001f)));
    }

    // Roller streaks: one modulator for all plates so the streaks line up.
    if (rollerAmount > 0.001f) {
        float band = wearUV.y * cos(rollerAngleRad) - wearUV.x * sin(rollerAngleRad);
        float modulator = 1.0f + (KalvFBM(make_float2(band * rollerFreq, 0.0f), 3) - 0.5f) * rollerAmount;
        cov = KalvP3Clamp4(cov * modulator);
    }
    return cov;
}

KALV_FN float KalvP3Lane(float4 c, int lane)
{
    return lane == 0 ? c.x : (lane == 1 ? c.y : (lane == 2 ? c.z : c.w));
}

KALV_FN float KalvP3MaxLane(float4 c)
{
    return fmax(fmax(c.x, c.y), fmax(c.z, c.w));
}
