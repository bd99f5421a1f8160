// Pass 1: tone and colour separation.
//
// For every window pixel: read the host source (through the magnifier, so a
// magnified render separates the magnified region), grade it (working space,
// gamma, HSV, contrast and brightness, in that fixed order) and split it into
// up to four ink amounts: CMYK with adjustable black generation, or two to four
// spot inks fitted greedily or jointly. An optional line-art mask then raises
// one plate along dark areas and edges. Writes one float4 per pixel (plates
// 1..4 in x..w, every lane 0..1) to the pass-1 buffer.
#ifndef KALV_PASS1_H
#define KALV_PASS1_H

// Rec. 709 luma.
KALV_FN float KalvLuma3(float3 c)
{
    return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
}

KALV_FN float KalvDot3(float3 a, float3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// ---------------------------------------------------------------------------
// Line art
// ---------------------------------------------------------------------------

// Mask of the line-art plate from the graded luma of the pixel and the largest
// luma step to its neighbours. A higher threshold catches lighter areas and
// weaker edges.
KALV_FN float KalvLineArtMask(float centerLuma, float edgeContrast, float lineArtThreshold, float lineArtStrength)
{
    float threshold = KalvClamp01(lineArtThreshold);
    float strength = KalvClamp01(lineArtStrength);
    float darkMask = KalvClamp01((threshold - centerLuma) * 4.0f);
    float edgeStart = 0.18f - threshold * 0.10f;
    float edgeMask = KalvClamp01((edgeContrast - edgeStart) * 5.0f);
    return KalvClamp01(fmax(darkMask, edgeMask) * strength);
}

// Output lane that line art raises, or -1 when line art is off. Plate choices
// 3..6 pick plates 1..4; anything else (2 included) picks the black / last
// lane. In spot mode the lane never goes beyond the last active plate.
KALV_FN int KalvLineArtTargetChannel(int lineArtPlate, int colorMode, int spotPlateCount)
{
    if (lineArtPlate == 1) {
        return -1;
    }
    int lane = 3;
    if (lineArtPlate >= 3 && lineArtPlate <= 6) {
        lane = lineArtPlate - 3;
    }
    if (colorMode == 2) {
        int lastPlate = spotPlateCount - 1;
        lastPlate = (lastPlate < 1) ? 1 : lastPlate;
        lastPlate = (lastPlate > 3) ? 3 : lastPlate;
        lane = (lane < lastPlate) ? lane : lastPlate;
    }
    lane = (lane < 0) ? 0 : lane;
    lane = (lane > 3) ? 3 : lane;
    return lane;
}

// Line art only adds ink: the target lane becomes max(lane, mask).
KALV_FN float4 KalvApplyLineArt(float4 plates, int lane, float mask)
{
    if (lane == -1 || mask <= 0.0f) {
        return plates;
    }
    float4 result = plates;
    if (lane == 0) {
        result.x = fmax(plates.x, mask);
    } else if (lane == 1) {
        result.y = fmax(plates.y, mask);
    } else if (lane == 2) {
        result.z = fmax(plates.z, mask);
    } else {
        result.w = fmax(plates.w, mask);
    }
    return result;
}

// Largest luma step from the source pixel (srcX, srcY) to its four
// neighbours, measured on the ungraded working colour. Neighbours outside
// the window are replaced by the centre itself.
KALV_FN float KalvP1EdgeContrast(KALV_IN_BUFFER(inSrc), float rawLuma, int srcX, int srcY, int width, int height,
                                 int srcPitch, int basePixel, int is16f, int hostPixelLayout, int colorSpaceMode)
{
    int left = (srcX - 1 < 0) ? srcX : srcX - 1;
    int right = (srcX + 1 > width - 1) ? srcX : srcX + 1;
    int up = (srcY - 1 < 0) ? srcY : srcY - 1;
    int down = (srcY + 1 > height - 1) ? srcY : srcY + 1;

    float4 pl = ReadFloat4(inSrc, basePixel + srcY * srcPitch + left, is16f);
    float4 pr = ReadFloat4(inSrc, basePixel + srcY * srcPitch + right, is16f);
    float4 pu = ReadFloat4(inSrc, basePixel + up * srcPitch + srcX, is16f);
    float4 pd = ReadFloat4(inSrc, basePixel + down * srcPitch + srcX, is16f);

    float edge = 0.0f;
    edge = fmax(edge, fabs(rawLuma - KalvLuma3(KalvUnpremulHostPixelToRgbWorking(pl, hostPixelLayout, colorSpaceMode))));
    edge = fmax(edge, fabs(rawLuma - KalvLuma3(KalvUnpremulHostPixelToRgbWorking(pr, hostPixelLayout, colorSpaceMode))));
    edge = fmax(edge, fabs(rawLuma - KalvLuma3(KalvUnpremulHostPixelToRgbWorking(pu, hostPixelLayout, colorSpaceMode))));
    edge = fmax(edge, fabs(rawLuma - KalvLuma3(KalvUnpremulHostPixelToRgbWorking(pd, hostPixelLayout, colorSpaceMode))));
    return edge;
}

// ---------------------------------------------------------------------------
// Separations
// ---------------------------------------------------------------------------

// CMYK with black generation: enrichDarkTones 0 prints the grey component
// with the black plate only, 1 with cyan, magenta and yellow only.
KALV_FN float4 KalvP1SeparateCMYK(float3 rgb, float enrichDarkTones)
{
    float3 cmy = make_float3(1.0f - rgb.x, 1.0f - rgb.y, 1.0f - rgb.z);
    float k = fmin(fmin(cmy.x, cmy.y), cmy.z);
    float3 cmyNorm = make_float3(0.0f, 0.0f, 0.0f);
    if (k < 1.0f) {
        cmyNorm = (cmy - make_float3(k, k, k)) / (1.0f - k);
    }
    float3 mixed = cmyNorm + (cmy - cmyNorm) * enrichDarkTones;
    return make_float4(mixed.x, mixed.y, mixed.z, k * (1.0f - enrichDarkTones));
}

// Density of one plate fitted to target t (absorption space). The 0.001
// floor gives a white ink (no absorption) density 0.
KALV_FN float KalvP1Project(float3 a, float3 t)
{
    return KalvClamp01(KalvDot3(a, t) / fmax(KalvDot3(a, a), 0.001f));
}

// What is left of the target after the plate took density d (never below 0).
KALV_FN float3 KalvP1Reduce(float3 t, float3 a, float d)
{
    float3 r = t - a * d;
    return make_float3(fmax(0.0f, r.x), fmax(0.0f, r.y), fmax(0.0f, r.z));
}

// Plate by plate in the order 1..4: earlier plates take what they can, later
// plates only what is left.
KALV_FN float4 KalvSpotGreedyDecompose(float3 t, float3 a1, float3 a2, float3 a3, float3 a4, int spotPlateCount)
{
    float d1 = KalvP1Project(a1, t);
    t = KalvP1Reduce(t, a1, d1);
    float d2 = KalvP1Project(a2, t);
    t = KalvP1Reduce(t, a2, d2);
    float d3 = 0.0f;
    float d4 = 0.0f;
    if (spotPlateCount >= 3) {
        d3 = KalvP1Project(a3, t);
        t = KalvP1Reduce(t, a3, d3);
    }
    if (spotPlateCount >= 4) {
        d4 = KalvP1Project(a4, t);
    }
    return make_float4(d1, d2, d3, d4);
}

// Target minus every plate's contribution; lanes may go negative.
KALV_FN float3 KalvSpotResidual(float3 t, float3 a1, float3 a2, float3 a3, float3 a4, float4 d)
{
    return t - (a1 * d.x + a2 * d.y + a3 * d.z + a4 * d.w);
}

// One coordinate-descent step: refit plate i (absorption ai, density di)
// against the residual without it, the other densities held.
KALV_FN float KalvSpotCoordUpdate(float3 t, float3 a1, float3 a2, float3 a3, float3 a4, float4 d, float3 ai, float di)
{
    float3 r = KalvSpotResidual(t, a1, a2, a3, a4, d) + ai * di;
    return KalvClamp01(KalvDot3(ai, r) / fmax(KalvDot3(ai, ai), 0.001f));
}

// Symmetric coordinate descent: four sweeps of 1, 2, 3, 4, 3, 2, 1 (inactive
// plates skipped), each update seeing the latest densities of the others.
KALV_FN float4 KalvSpotBalancedDecompose(float3 t, float3 a1, float3 a2, float3 a3, float3 a4, int spotPlateCount)
{
    float4 d = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    bool has3 = spotPlateCount >= 3;
    bool has4 = spotPlateCount >= 4;
    for (int sweep = 0; sweep < 4; ++sweep) {
        d.x = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a1, d.x);
        d.y = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a2, d.y);
        if (has3) {
            d.z = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a3, d.z);
        }
        if (has4) {
            d.w = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a4, d.w);
        }
        if (has3) {
            d.z = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a3, d.z);
        }
        d.y = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a2, d.y);
        d.x = KalvSpotCoordUpdate(t, a1, a2, a3, a4, d, a1, d.x);
    }
    return d;
}

KALV_FN float3 KalvP1Absorption(float4 ink)
{
    return make_float3(1.0f - ink.x, 1.0f - ink.y, 1.0f - ink.z);
}

KALV_FN float4 KalvP1SeparateSpot(float3 rgb, float4 ink0, float4 ink1, float4 ink2, float4 ink3, int spotPlateCount,
                                  int spotSeparationMode)
{
    float3 t = make_float3(1.0f - rgb.x, 1.0f - rgb.y, 1.0f - rgb.z);
    float3 a1 = KalvP1Absorption(ink0);
    float3 a2 = KalvP1Absorption(ink1);
    float3 a3 = KalvP1Absorption(ink2);
    float3 a4 = KalvP1Absorption(ink3);
    if (spotSeparationMode == 2) {
        return KalvSpotBalancedDecompose(t, a1, a2, a3, a4, spotPlateCount);
    }
    return KalvSpotGreedyDecompose(t, a1, a2, a3, a4, spotPlateCount);
}

// ---------------------------------------------------------------------------
// Tone
// ---------------------------------------------------------------------------

// Gamma, then the HSV adjustment (skipped while all three controls are at
// rest), then contrast about mid grey and brightness; the order is fixed.
KALV_FN float3 KalvP1Grade(float3 rgb, float gamma, float hueDeg, float saturation, float valueDelta, float contrast,
                           float brightness)
{
    // c^1 is c: the neutral gamma skips the three powers (and keeps every
    // back end exact there, whatever the accuracy of its pow).
    float invGamma = 1.0f / gamma;
    if (invGamma != 1.0f) {
        rgb = make_float3(pow(rgb.x, invGamma), pow(rgb.y, invGamma), pow(rgb.z, invGamma));
    }

    if (fabs(hueDeg) > 0.001f || fabs(saturation) > 0.001f || fabs(valueDelta) > 0.001f) {
        float3 hsv = KalvRGBToHSV(KalvClampF3(rgb));
        float h = KalvFract(hsv.x + hueDeg / 360.0f);
        float s = KalvClamp01(hsv.y * (1.0f + saturation / 100.0f));
        float val = KalvClamp01(hsv.z * (1.0f + valueDelta / 100.0f));
        rgb = KalvHSVToRGB(make_float3(h, s, val));
    }

    float a = 1.0f + contrast / 100.0f;
    float b = brightness / 100.0f - 0.5f * (a - 1.0f);
    rgb = make_float3(rgb.x * a + b, rgb.y * a + b, rgb.z * a + b);
    return KalvClampF3(rgb);
}

// ---------------------------------------------------------------------------
// Body
// ---------------------------------------------------------------------------

KALV_FN void KalvPass1Body(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_OUT_BUFFER(outDst), KalvPass1KernelValues v)
{
    if (xy.x >= v.inWidth || xy.y >= v.inHeight) {
        return;
    }
    int width = (int)v.inWidth;
    int height = (int)v.inHeight;

    // Full-frame coordinate of the pixel centre, then the magnifier.
    float2 uv = make_float2(((float)xy.x + (float)v.inOutputOriginX + 0.5f) / (float)v.inFullWidth,
                            ((float)xy.y + (float)v.inOutputOriginY + 0.5f) / (float)v.inFullHeight);
    float2 sampleUV = KalvMagnifyUV(uv, v.magZoom, make_float2(v.magCenterX, v.magCenterY));

    // The source pixel containing the point, clamped into the window. Floor
    // rather than a plain cast: the same for points inside the frame, and it
    // keeps a window whose origin lies left of or above the frame reading
    // its own pixels.
    int srcX = (int)floor(sampleUV.x * (float)v.inFullWidth) - v.inOutputOriginX;
    int srcY = (int)floor(sampleUV.y * (float)v.inFullHeight) - v.inOutputOriginY;
    srcX = (srcX < 0) ? 0 : srcX;
    srcX = (srcX > width - 1) ? width - 1 : srcX;
    srcY = (srcY < 0) ? 0 : srcY;
    srcY = (srcY > height - 1) ? height - 1 : srcY;

    float4 src = ReadFloat4(inSrc, v.inSrcBasePixel + srcY * v.inSrcPitch + srcX, v.in16f);
    float3 raw = KalvUnpremulHostPixelToRgbWorking(src, v.hostPixelLayout, v.colorSpaceMode);
    float3 rgb = KalvP1Grade(raw, v.gamma, v.hueDeg, v.saturation, v.valueDelta, v.contrast, v.brightness);

    float mask = 0.0f;
    if (v.lineArtPlate != 1 && v.lineArtStrength > 0.0f) {
        float rawLuma = KalvLuma3(raw);
        float edgeContrast = KalvP1EdgeContrast(inSrc, rawLuma, srcX, srcY, width, height, v.inSrcPitch,
                                                v.inSrcBasePixel, v.in16f, v.hostPixelLayout, v.colorSpaceMode);
        mask = KalvLineArtMask(KalvLuma3(rgb), edgeContrast, v.lineArtThreshold, v.lineArtStrength);
    }

    float4 plates;
    if (v.colorMode == 2) {
        plates = KalvP1SeparateSpot(rgb, v.spotInk0, v.spotInk1, v.spotInk2, v.spotInk3, v.spotPlateCount,
                                    v.spotSeparationMode);
    } else {
        plates = KalvP1SeparateCMYK(rgb, v.enrichDarkTones);
    }

    int lane = KalvLineArtTargetChannel(v.lineArtPlate, v.colorMode, v.spotPlateCount);
    plates = KalvApplyLineArt(plates, lane, mask);

    WriteFloat4(plates, outDst, (int)xy.y * v.inDstPitch + (int)xy.x, v.in16f);
}

KALV_DEFINE_KERNEL(KalvPass1Kernel, KalvPass1Body, KALV_PASS1_SIGNATURE)

#endif
