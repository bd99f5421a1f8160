// Pass 2: the halftone. Turns the four plate tones of the pass-1 buffer into
// four plate coverages (0 bare paper .. 1 solid ink), lane i = plate i + 1,
// with the Voronoi AM screen (screenType 1) or one of the alternate screens.
// Everything spatial is computed in full-frame coordinates, so a window
// renders the pixels of the same region of a whole-frame render.
#ifndef KALV_PASS2_H
#define KALV_PASS2_H

#include "KalvPass2Geometry.h"
#include "KalvPass2Sampler.h"
#include "KalvPass2Voronoi.h"
#include "KalvPass2Alternate.h"

// Where an alternate screen reads a plate's tone: the pixel's own output
// position moved by the plate's registration (plate position minus the
// magnified UV), taken back through the magnifier. A plate without
// registration reads exactly at outUV.
KALV_FN float2 KalvP2AltReadUV(float2 outUV, float2 mUV, float2 platePos, float magZoom)
{
    float k = (magZoom > 1.001f) ? magZoom : 1.0f;
    return make_float2(outUV.x + (platePos.x - mUV.x) * k, outUV.y + (platePos.y - mUV.y) * k);
}

// The plate position of a frame UV: plate transform plus the plate offset.
KALV_FN float2 KalvP2PlatePos(float2 uv, float rot, float skew, float offX, float offY, float resW, float resH)
{
    float2 puv = KalvApplyPlateXform(uv, rot, skew, resW, resH);
    return make_float2(puv.x + offX / resW, puv.y + offY / resH);
}

KALV_FN float4 KalvP2AlternateScreens(KALV_IN_BUFFER(inSrc), KalvPass2KernelValues v, float2 outUV, float2 mUV,
                                      float4 spk, float blurRadius)
{
    float resW = (float)v.inFullWidth;
    float resH = (float)v.inFullHeight;
    float altCellPx = fmax(resH / fmax(v.scale, 1.0f), 1.0f);
    float bayerStep = fmax(altCellPx / 8.0f, 1.0f);
    float edgeHalf = fmin(fmax(v.dotSmoothness * 0.05f, 0.0f), 0.10f);

    float2 pc = KalvP2PlatePos(mUV, v.rotC, v.skewC, v.offCX, v.offCY, resW, resH);
    float2 pm = KalvP2PlatePos(mUV, v.rotM, v.skewM, v.offMX, v.offMY, resW, resH);
    float2 py = KalvP2PlatePos(mUV, v.rotY, v.skewY, v.offYX, v.offYY, resW, resH);
    float2 pk = KalvP2PlatePos(mUV, v.rotK, v.skewK, v.offKX, v.offKY, resW, resH);

    // One read serves every following plate that reads at the same place
    // (all of them when no plate is misregistered).
    float2 rc = KalvP2AltReadUV(outUV, mUV, pc, v.magZoom);
    float2 rm = KalvP2AltReadUV(outUV, mUV, pm, v.magZoom);
    float2 ry = KalvP2AltReadUV(outUV, mUV, py, v.magZoom);
    float2 rk = KalvP2AltReadUV(outUV, mUV, pk, v.magZoom);
    float4 tc = KalvP2SampleTone4(inSrc, rc, blurRadius, v);
    float4 tm = (rm.x == rc.x && rm.y == rc.y) ? tc : KalvP2SampleTone4(inSrc, rm, blurRadius, v);
    float4 ty = (ry.x == rm.x && ry.y == rm.y) ? tm : KalvP2SampleTone4(inSrc, ry, blurRadius, v);
    float4 tk = (rk.x == ry.x && rk.y == ry.y) ? ty : KalvP2SampleTone4(inSrc, rk, blurRadius, v);

    float4 frame = make_float4(resW, resH, fmax(v.halftoneAspect, 0.01f), v.distortion);
    int st = v.screenType;
    float hi = v.halftoneIntensity;
    return make_float4(
        KalvP2AltPlate(st, 0, mUV, pc, tc.x, v.angleC, v.factorC, spk.x, frame, altCellPx, bayerStep, edgeHalf, hi),
        KalvP2AltPlate(st, 1, mUV, pm, tm.y, v.angleM, v.factorM, spk.y, frame, altCellPx, bayerStep, edgeHalf, hi),
        KalvP2AltPlate(st, 2, mUV, py, ty.z, v.angleY, v.factorY, spk.z, frame, altCellPx, bayerStep, edgeHalf, hi),
        KalvP2AltPlate(st, 3, mUV, pk, tk.w, v.angleK, v.factorK, spk.w, frame, altCellPx, bayerStep, edgeHalf, hi));
}

KALV_FN float4 KalvP2VoronoiScreen(KALV_IN_BUFFER(inSrc), KalvPass2KernelValues v, float2 mUV, float4 spk,
                                   float blurRadius)
{
    float resW = (float)v.inFullWidth;
    float resH = (float)v.inFullHeight;
    // Tiny cells get more jitter, which breaks their resonance with the
    // pixel grid.
    float cellPx = resH / fmax(v.scale, 1.0f);
    float randomness = KalvMix(0.45f, 0.25f, KalvSmoothstep(2.0f, 6.0f, cellPx));
    // Sub-samples stay +-0.25 output pixel around the centre, also under the
    // magnifier.
    float ssScale = (v.magZoom > 1.001f) ? 1.0f / v.magZoom : 1.0f;
    float ssDx = 0.25f * ssScale / resW;
    float ssDy = 0.25f * ssScale / resH;
    return make_float4(KalvP2VoronoiPlate(inSrc, v, 0, mUV, v.angleC, v.offCX, v.offCY, v.rotC, v.skewC, v.factorC,
                                          spk.x, randomness, ssDx, ssDy, blurRadius),
                       KalvP2VoronoiPlate(inSrc, v, 1, mUV, v.angleM, v.offMX, v.offMY, v.rotM, v.skewM, v.factorM,
                                          spk.y, randomness, ssDx, ssDy, blurRadius),
                       KalvP2VoronoiPlate(inSrc, v, 2, mUV, v.angleY, v.offYX, v.offYY, v.rotY, v.skewY, v.factorY,
                                          spk.z, randomness, ssDx, ssDy, blurRadius),
                       KalvP2VoronoiPlate(inSrc, v, 3, mUV, v.angleK, v.offKX, v.offKY, v.rotK, v.skewK, v.factorK,
                                          spk.w, randomness, ssDx, ssDy, blurRadius));
}

KALV_FN void KalvPass2Body(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_OUT_BUFFER(outDst), KalvPass2KernelValues v)
{
    if (xy.x >= v.inWidth || xy.y >= v.inHeight) {
        return;
    }
    float resW = (float)v.inFullWidth;
    float resH = (float)v.inFullHeight;
    float2 outUV = make_float2(((float)((int)xy.x + v.inOutputOriginX) + 0.5f) / resW,
                               ((float)((int)xy.y + v.inOutputOriginY) + 0.5f) / resH);
    float2 mUV = KalvMagnifyUV(outUV, v.magZoom, make_float2(v.magCenterX, v.magCenterY));

    // The tone blur radius is a full-frame UV distance (see the sampler), so
    // a window blurs over the same pixels as the whole frame.
    float blurRadius = v.softness * 0.003f;

    float4 spk = KalvComputeSpecks(mUV, v.specksAmount, v.specksSize, v.drumAnimW);

    float4 coverage;
    if (v.screenType == KALV_SCREEN_VORONOI) {
        coverage = KalvP2VoronoiScreen(inSrc, v, mUV, spk, blurRadius);
    } else {
        coverage = KalvP2AlternateScreens(inSrc, v, outUV, mUV, spk, blurRadius);
    }
    WriteFloat4(coverage, outDst, (int)xy.y * v.inDstPitch + (int)xy.x, v.in16f);
}

KALV_DEFINE_KERNEL(KalvPass2Kernel, KalvPass2Body, KALV_PASS2_SIGNATURE)

#endif
