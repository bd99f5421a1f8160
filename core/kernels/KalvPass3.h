// Pass 3: the printed output pixel from the plate coverages of Pass 2, the
// halo buffer and the source frame. Step groups live in the KalvPass3*.h
// headers; this file holds the pass body and its entry point.
#pragma once

#include "core/kernels/KalvPass3Coverage.h"
#include "core/kernels/KalvPass3Paper.h"
#include "core/kernels/KalvPass3Inks.h"

// Plate coverage of the composite at one halftone lookup point and sheet position.
KALV_FN float4 KalvP3Coverage(KALV_IN_BUFFER(halftone), KALV_IN_BUFFER(halo), float2 sampleUV,
                              float2 wearUV, KalvPass3KernelValues v)
{
    return KalvSampleProofCoverage(halftone, halo, sampleUV, wearUV, v.inFullWidth, v.inFullHeight,
                                   v.inInputOriginX, v.inInputOriginY, v.inWidth, v.inHeight,
                                   v.inSrcPitch, v.inHaloPitch, v.in16f, v.impressions,
                                   v.impressionJitter, v.haloRadius, v.haloIntensity, v.ghostOffsetX,
                                   v.ghostOffsetY, v.ghostOpacity, v.inkIntensity, v.multiplyK,
                                   v.plateMaskC, v.plateMaskM, v.plateMaskY, v.plateMaskK, v.dotGain,
                                   v.inkCurveC, v.inkCurveM, v.inkCurveY, v.inkCurveK, v.rollerAmount,
                                   v.rollerFreq, v.rollerAngleRad);
}

// Proof views: plain ink on white paper, no paper, light or ink changes.
// Returns the host pixel to write.
KALV_FN float4 KalvP3ProofPixel(KALV_IN_BUFFER(inSrc), KALV_IN_BUFFER(inOriginal),
                                KALV_IN_BUFFER(inHaloBlur), float2 outUV, float2 uv, float srcAlpha,
                                int octaves, KalvPass3KernelValues v)
{
    float intensity = 0.0f;
    float3 ink = make_float3(0.0f, 0.0f, 0.0f);
    float proofAlpha = srcAlpha;
    float crScale = v.paperScale * 0.5f;

    if (v.proofMode == 7) {
        // 4-up grid: each quadrant shows the whole frame at half size, one plate each.
        int qx = uv.x < 0.5f ? 0 : 1;
        int qy = uv.y < 0.5f ? 0 : 1;
        float2 quadUV = make_float2((uv.x - 0.5f * (float)qx) * 2.0f, (uv.y - 0.5f * (float)qy) * 2.0f);
        float2 halftoneUV = KalvP3CrumpledUV(quadUV, quadUV, crScale, octaves, v.paperCrumpling);
        float4 cov = KalvP3Coverage(inSrc, inHaloBlur, halftoneUV, quadUV, v);
        proofAlpha = KalvSampleOriginalAlpha(inOriginal, quadUV, v.inFullWidth, v.inFullHeight,
                                             v.inInputOriginX, v.inInputOriginY, v.inWidth, v.inHeight,
                                             v.inOrigPitch, v.inOrigBasePixel, v.in16f);
        int plate = qx + 2 * qy;
        intensity = KalvP3Lane(cov, plate);
        ink = KalvP3Ink(plate, v);
    } else if (v.proofMode >= 2 && v.proofMode <= 6) {
        float2 halftoneUV = KalvP3CrumpledUV(outUV, outUV, crScale, octaves, v.paperCrumpling);
        float4 cov = KalvP3Coverage(inSrc, inHaloBlur, halftoneUV, uv, v);
        if (v.proofMode == 2) {
            intensity = KalvP3MaxLane(cov);
        } else {
            intensity = KalvP3Lane(cov, v.proofMode - 3);
            ink = KalvP3Ink(v.proofMode - 3, v);
        }
    }

    if (proofAlpha == 0.0f) {
        return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (v.proofMode == 7) {
        float guide = 1.0f / fmax((float)v.inFullWidth, (float)v.inFullHeight);
        if (fabs(uv.x - 0.5f) < guide || fabs(uv.y - 0.5f) < guide) {
            intensity = 1.0f;
            ink = make_float3(0.0f, 0.0f, 0.0f);
        }
    }
    float t = KalvClamp01(intensity);
    float3 colour = make_float3(KalvMix(1.0f, ink.x, t), KalvMix(1.0f, ink.y, t), KalvMix(1.0f, ink.z, t));
    if (v.colorSpaceMode == 2) {
        colour = KalvLinearToSrgb3(colour);
    }
    return KalvStraightRgbAlphaToHostPixel(colour, proofAlpha, v.hostPixelLayout);
}

KALV_FN void KalvPass3Body(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_IN_BUFFER(inOriginal),
                           KALV_IN_BUFFER(inHaloBlur), KALV_OUT_BUFFER(outDst), KalvPass3KernelValues v)
{
    if (xy.x >= v.inOutputWindowWidth || xy.y >= v.inOutputWindowHeight || xy.x >= v.inWidth ||
        xy.y >= v.inHeight) {
        return;
    }
    int dstIndex = v.inDstBasePixel + (int)xy.y * v.inDstPitch + (int)xy.x;

    float2 outUV = make_float2(((float)((int)xy.x + v.inOutputOriginX) + 0.5f) / (float)v.inFullWidth,
                               ((float)((int)xy.y + v.inOutputOriginY) + 0.5f) / (float)v.inFullHeight);
    float2 uv = KalvMagnifyUV(outUV, v.magZoom, make_float2(v.magCenterX, v.magCenterY));

    int srcIndex = KalvP3SourcePixelIndex(xy, uv, v.magZoom, v.inFullWidth, v.inFullHeight,
                                          v.inOutputOriginX, v.inOutputOriginY, v.inInputOriginX,
                                          v.inInputOriginY, v.inWidth, v.inHeight, v.inOrigPitch,
                                          v.inOrigBasePixel);
    float4 src = ReadFloat4(inOriginal, srcIndex, v.in16f);
    float srcAlpha = src.w;
    int octaves = KalvP3Octaves(v.quality);

    // Transparent source: nothing to print (the 4-up grid shows other places).
    if (srcAlpha == 0.0f && v.proofMode != 7) {
        WriteFloat4(make_float4(0.0f, 0.0f, 0.0f, 0.0f), outDst, dstIndex, v.in16f);
        return;
    }
    if (v.proofMode != 1) {
        WriteFloat4(KalvP3ProofPixel(inSrc, inOriginal, inHaloBlur, outUV, uv, srcAlpha, octaves, v),
                    outDst, dstIndex, v.in16f);
        return;
    }

    // The halftone already holds the magnified view per output pixel, so its
    // lookup follows the output position; outUV equals uv without the magnifier.
    float2 halftoneUV = KalvP3CrumpledUV(outUV, outUV, v.paperScale * 0.5f, octaves, v.paperCrumpling);
    float4 cov = KalvP3Coverage(inSrc, inHaloBlur, halftoneUV, uv, v);

    float3 paper = KalvP3PaperColour(src, uv, octaves, v);
    float4 printed = KalvP3CompositeInks(cov, paper, uv, outUV, v);
    float3 result = make_float3(printed.x, printed.y, printed.z);
    if (KalvP3LightIsOn(v)) {
        result = KalvP3ApplyLight(result, KalvP3PaperNormal(uv, octaves, v), uv, v);
    }
    result = KalvP3OutputColour(result, v);
    float alpha = srcAlpha * printed.w;
    WriteFloat4(KalvStraightRgbAlphaToHostPixel(result, alpha, v.hostPixelLayout), outDst, dstIndex, v.in16f);
}

KALV_DEFINE_KERNEL(KalvPass3Kernel, KalvPass3Body, KALV_PASS3_SIGNATURE)
