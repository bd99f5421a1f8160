// Pass 3, inks on the sheet: total-ink limit, paper take-up, ink colours as
// the press and time change them, the two overprint models, pooling, crackle,
// blots, reverse print, gamma, and the output transforms.
#pragma once

// Fixed ink set that the tint control pulls the inks toward (both working spaces).
KALV_FN float3 KalvP3FixedInk(int plate)
{
    switch (plate) {
    case 0: return make_float3(0.052823f, 0.445925f, 0.850980f);
    case 1: return make_float3(1.000000f, 0.077374f, 0.597661f);
    case 2: return make_float3(0.918134f, 0.695481f, 0.030740f);
    default: return make_float3(0.004287f, 0.006604f, 0.004020f);
    }
}

// Ink drift: rate (x) and phase (y) of each plate's slow hue oscillation.
KALV_FN float2 KalvP3DriftRatePhase(int plate)
{
    switch (plate) {
    case 0: return make_float2(0.31f, 1.7f);
    case 1: return make_float2(0.43f, 4.1f);
    case 2: return make_float2(0.27f, 9.3f);
    default: return make_float2(0.19f, 13.7f);
    }
}

KALV_FN float3 KalvP3SoftProofMultipliers(int softProof)
{
    switch (softProof) {
    case 1: return make_float3(0.96f, 0.91f, 0.78f);
    case 2: return make_float3(0.94f, 0.97f, 1.02f);
    case 3: return make_float3(1.00f, 1.00f, 1.00f);
    case 4: return make_float3(0.91f, 0.93f, 0.96f);
    case 5: return make_float3(0.98f, 1.00f, 1.06f);
    default: return make_float3(1.0f, 1.0f, 1.0f);
    }
}

KALV_FN float3 KalvP3ShiftHue(float3 ink, float shift)
{
    float3 hsv = KalvRGBToHSV(ink);
    float h = hsv.x + shift;
    h = h - floor(h);
    return KalvHSVToRGB(make_float3(h, hsv.y, hsv.z));
}

KALV_FN float3 KalvP3Ink(int plate, KalvPass3KernelValues v)
{
    switch (plate) {
    case 0: return make_float3(v.inkCx, v.inkCy, v.inkCz);
    case 1: return make_float3(v.inkMx, v.inkMy, v.inkMz);
    case 2: return make_float3(v.inkYx, v.inkYy, v.inkYz);
    default: return make_float3(v.inkKx, v.inkKy, v.inkKz);
    }
}

// Drift and tint of one ink (the first two ink-colour stages).
KALV_FN float3 KalvP3DriftTintInk(int plate, KalvPass3KernelValues v)
{
    float3 ink = KalvP3Ink(plate, v);
    if (v.inkDrift > 0.001f) {
        float2 rp = KalvP3DriftRatePhase(plate);
        float shift = sin(v.frameTimeSec * rp.x + rp.y) * v.inkDrift * 0.0278f;
        ink = KalvP3ShiftHue(ink, shift);
    }
    if (v.inkColorFactor > 0.0f) {
        ink = KalvP3Mix3(ink, KalvP3FixedInk(plate), v.inkColorFactor);
    }
    return ink;
}

// Sun bleach rate toward white of plates 1..3.
KALV_FN float KalvP3BleachRate(int plate)
{
    return plate == 0 ? 0.3f : (plate == 1 ? 0.95f : 0.8f);
}

// Final colour of one ink: drift, tint, sun bleach, variance. Plate 4 bleaches
// toward the bleached plate-1 ink, which the caller passes in.
KALV_FN float3 KalvP3FinishInk(int plate, float3 ink, float3 bleachedInk1, float bleachAmount,
                               float varianceShift, bool variance)
{
    float3 white = make_float3(1.0f, 1.0f, 1.0f);
    if (bleachAmount > 0.0f) {
        if (plate == 3) {
            ink = KalvP3Mix3(ink, bleachedInk1, 0.33f * bleachAmount);
            ink = KalvP3Mix3(ink, white, 0.02f * bleachAmount);
        } else {
            ink = KalvP3Mix3(ink, white, KalvP3BleachRate(plate) * bleachAmount);
        }
    }
    if (variance) {
        ink = KalvP3ShiftHue(ink, varianceShift);
    }
    return ink;
}

KALV_FN float3 KalvP3MultiplyInk(float3 result, float3 ink, float coverage)
{
    return KalvP3Mix3(result, result * ink, coverage);
}

// Absorbance of one plate in the Beer-Lambert model.
KALV_FN float3 KalvP3Absorbance(float3 ink, float coverage, float opacity)
{
    return (make_float3(1.0f, 1.0f, 1.0f) - ink) * (coverage * opacity);
}

// Print colour of the composite, from the limit to the output gamma. Returns
// the colour in x, y, z and the factor on the source alpha in w.
KALV_FN float4 KalvP3CompositeInks(float4 cov, float3 paper, float2 uv, float2 outUV,
                                   KalvPass3KernelValues v)
{
    bool paperBackground = v.backgroundMode == 1;

    // Total-ink limit.
    float tacExcess = 0.0f;
    if (v.tacLimit < 2.999f) {
        float sum = cov.x + cov.y + cov.z + cov.w;
        if (sum > v.tacLimit) {
            tacExcess = sum - v.tacLimit;
            float k = v.tacLimit / sum;
            cov = cov * k;
        }
    }

    // Ink take-up of the paper. Its noise field also drives the ink variance,
    // so it is evaluated once for both.
    bool takeUp = paperBackground && v.paperStructure > 0.0f;
    bool variance = v.colorInconsistency > 0.0f;
    float sheetField = 0.0f;
    if (takeUp || variance) {
        sheetField = KalvFBM(uv * v.paperScale * 0.25f, 2);
    }
    if (takeUp) {
        float n = sheetField;
        float structure = KalvClamp01((n - 0.4f) / 0.14f);
        cov = cov * KalvMix(1.0f, structure, v.paperStructure * 0.2f);
    }

    // Ink blot mask.
    float blot = 0.0f;
    if (v.darkSpecks > 0.0f) {
        float n = KalvFBM(uv * v.specksSize * 0.2f, 2);
        float lo = v.darkSpecks * 0.07f;
        float t = KalvClamp01((n - lo) / 0.05f);
        blot = (1.0f - t) * v.darkSpecks;
    }

    // Ink colours.
    float bleachMask = 1.0f;
    if (v.inkFade > 0.0f) {
        bleachMask = KalvClamp01(0.5f + (uv.x - 0.5f) * cos(v.fadeDirRad) + (uv.y - 0.5f) * sin(v.fadeDirRad));
    }
    float bleach = v.inkFade * bleachMask;
    float varianceShift = 0.0f;
    if (variance) {
        varianceShift = (sheetField - 0.5f) * v.colorInconsistency * 0.15f;
    }
    float3 ink1 = KalvP3DriftTintInk(0, v);
    float3 bleached1 = ink1;
    if (bleach > 0.0f) {
        bleached1 = KalvP3Mix3(ink1, make_float3(1.0f, 1.0f, 1.0f), KalvP3BleachRate(0) * bleach);
    }
    ink1 = KalvP3FinishInk(0, ink1, bleached1, bleach, varianceShift, variance);
    float3 ink2 = KalvP3FinishInk(1, KalvP3DriftTintInk(1, v), bleached1, bleach, varianceShift, variance);
    float3 ink3 = KalvP3FinishInk(2, KalvP3DriftTintInk(2, v), bleached1, bleach, varianceShift, variance);
    float3 ink4 = KalvP3FinishInk(3, KalvP3DriftTintInk(3, v), bleached1, bleach, varianceShift, variance);

    // Overprint.
    float3 result;
    if (v.overprintMode == 2) {
        float3 absorb = KalvP3Absorbance(ink1, cov.x, v.inkOpacityC);
        absorb = absorb + KalvP3Absorbance(ink2, cov.y, v.inkOpacityM);
        absorb = absorb + KalvP3Absorbance(ink3, cov.z, v.inkOpacityY);
        absorb = absorb + KalvP3Absorbance(ink4, cov.w, v.inkOpacityK);
        result = make_float3(paper.x * exp(-absorb.x), paper.y * exp(-absorb.y), paper.z * exp(-absorb.z));
    } else {
        result = paper;
        result = KalvP3MultiplyInk(result, ink1, cov.x);
        result = KalvP3MultiplyInk(result, ink2, cov.y);
        result = KalvP3MultiplyInk(result, ink3, cov.z);
        result = KalvP3MultiplyInk(result, ink4, cov.w);
    }

    // Ink pool: the excess removed by the limit collects as the dominant ink.
    if (v.inkPool > 0.001f && tacExcess > 0.001f) {
        float pool = fmax(0.0f, fmin(0.6f, tacExcess * v.inkPool * 0.6f));
        float weight = cov.x + cov.y + cov.z + cov.w + 1e-4f;
        float3 dominant = (ink1 * cov.x + ink2 * cov.y + ink3 * cov.z + ink4 * cov.w) / weight;
        result = KalvP3Mix3(result, result * dominant, pool);
    }

    // Reticulation: cracks fixed to the output pixels show the paper.
    float largest = KalvP3MaxLane(cov);
    if (v.reticulation > 0.001f && largest > 0.35f) {
        float2 w = outUV * v.reticulationScale;
        float n = KalvFBM(w, 3);
        float crack = KalvSmoothstep(0.47f, 0.50f, n) * (1.0f - KalvSmoothstep(0.50f, 0.53f, n));
        float sparse = KalvSmoothstep(0.45f, 0.65f, KalvFBM(w * 0.3f, 2));
        float amount = crack * sparse * v.reticulation * 0.55f * KalvSmoothstep(0.35f, 0.85f, largest);
        result = KalvP3Mix3(result, paper, amount);
    }

    if (blot > 0.0f) {
        result = result * (1.0f - blot * 0.4f);
    }
    if (v.reversePrint != 0) {
        result = make_float3(1.0f, 1.0f, 1.0f) - KalvClampF3(result);
    }
    if (v.outputGamma != 1.0f) {
        result = make_float3(pow(fmax(result.x, 0.0f), v.outputGamma), pow(fmax(result.y, 0.0f), v.outputGamma),
                             pow(fmax(result.z, 0.0f), v.outputGamma));
    }
    // On the transparent background only printed ink and blots stay opaque.
    float alphaFactor = v.backgroundMode == 2 ? KalvClamp01(fmax(largest, blot * 0.6f)) : 1.0f;
    return make_float4(result.x, result.y, result.z, alphaFactor);
}

// Output transforms after the light, to the pixel's straight colour.
KALV_FN float3 KalvP3OutputColour(float3 result, KalvPass3KernelValues v)
{
    result = KalvClampF3(result);
    if (v.softProof > 0) {
        result = result * KalvP3SoftProofMultipliers(v.softProof);
    }
    if (v.negativeOutput != 0) {
        result = make_float3(1.0f, 1.0f, 1.0f) - KalvClampF3(result);
    }
    if (v.colorSpaceMode == 2) {
        result = KalvLinearToSrgb3(result);
    }
    return result;
}
