// Pass 3, the sheet: paper colour by background, grain of the six paper
// types, ageing tone, the bump normal of the warped sheet, and the two light
// models that shade the finished print.
#pragma once

KALV_FN float KalvP3SoftLightChannel(float b, float l, bool lowerBranch)
{
    if (lowerBranch) {
        return b - (1.0f - 2.0f * l) * (b - b * b);
    }
    return b + (2.0f * l - 1.0f) * (sqrt(fmax(b, 0.0f)) - b);
}

// Soft light with one grey light for all channels (lower branch at l <= 0.5).
KALV_FN float3 KalvSoftLight(float3 base, float light)
{
    bool lower = light <= 0.5f;
    return make_float3(KalvP3SoftLightChannel(base.x, light, lower),
                       KalvP3SoftLightChannel(base.y, light, lower),
                       KalvP3SoftLightChannel(base.z, light, lower));
}

// Soft light with a coloured light (upper branch at l >= 0.5).
KALV_FN float3 KalvSoftLight3(float3 base, float3 light)
{
    return make_float3(KalvP3SoftLightChannel(base.x, light.x, !(light.x >= 0.5f)),
                       KalvP3SoftLightChannel(base.y, light.y, !(light.y >= 0.5f)),
                       KalvP3SoftLightChannel(base.z, light.z, !(light.z >= 0.5f)));
}

KALV_FN float3 KalvNormalize3(float3 v)
{
    float len = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len < 1e-9f) {
        return make_float3(0.0f, 0.0f, 1.0f);
    }
    return v / len;
}

KALV_FN float KalvP3Dot3(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

KALV_FN float3 KalvP3Mix3(float3 a, float3 b, float t)
{
    return make_float3(KalvMix(a.x, b.x, t), KalvMix(a.y, b.y, t), KalvMix(a.z, b.z, t));
}

KALV_FN float3 KalvArtificialLamp(float3 position, float3 colour, float intensity, float radius,
                                  float3 normal, float2 uv, float3 image)
{
    float sx = (uv.x - position.x) * (1.0f - KalvClamp01(radius));
    float sy = (uv.y - position.y) * (1.0f - KalvClamp01(radius));
    float g = fmax(1.0f - sqrt(sx * sx + sy * sy), 0.0f);
    g = g * g;
    float facing = KalvP3Dot3(normal, position);
    float factor = fmax(facing, 0.0f) * g * intensity;
    return image * factor * colour;
}

// Fibre set-up of a paper type: x, y scale of the fibre coordinate and the
// fibre strength. Unknown types use the "Custom" row.
KALV_FN float3 KalvP3PaperFibre(int paperType)
{
    switch (paperType) {
    case 2: return make_float3(2.5f, 2.5f, 2.0f);
    case 3: return make_float3(0.55f, 0.55f, 0.7f);
    case 4: return make_float3(1.0f, 0.10f, 1.5f);
    case 5: return make_float3(1.5f, 0.07f, 1.7f);
    case 6: return make_float3(0.30f, 0.30f, 0.20f);
    default: return make_float3(1.0f, 1.0f, 1.0f);
    }
}

KALV_FN float KalvP3PaperOverlay(int paperType, float2 uv, float paperScale)
{
    if (paperType == 4) {
        return 0.5f + 0.18f * sin(6.2832f * uv.y * paperScale * 0.6f) * cos(6.2832f * uv.x * paperScale * 0.08f);
    }
    if (paperType == 5) {
        return 0.5f + 0.25f * sin(6.2832f * uv.y * paperScale * 1.2f);
    }
    return 0.5f;
}

// Paper colour under the ink (steps of the sheet before the proof views).
KALV_FN float3 KalvP3PaperColour(float4 srcPixel, float2 uv, int octaves, KalvPass3KernelValues v)
{
    float3 paper;
    if (v.backgroundMode == 3) {
        paper = KalvUnpremulHostPixelToRgbWorking(srcPixel, v.hostPixelLayout, v.colorSpaceMode);
    } else if (v.backgroundMode == 2) {
        paper = make_float3(1.0f, 1.0f, 1.0f);
    } else {
        paper = make_float3(v.paperColorX, v.paperColorY, v.paperColorZ);
    }

    if (v.backgroundMode == 1) {
        if (v.paperStructure > 0.0f) {
            float3 fibreSet = KalvP3PaperFibre(v.paperType);
            float2 fp = make_float2(uv.x * v.paperScale * 2.0f * fibreSet.x,
                                    uv.y * v.paperScale * 2.0f * fibreSet.y);
            float overlay = KalvP3PaperOverlay(v.paperType, uv, v.paperScale);
            float fibre = KalvFBM(fp, octaves);
            float combined = 0.6f * fibre + 0.4f * overlay;
            float shade = 0.5f + (combined - 0.5f) * 0.85f * fibreSet.z;
            float3 grained = KalvSoftLight(paper, shade);
            float boost = v.paperType == 1 ? 1.0f : 2.5f;
            paper = KalvP3Mix3(paper, grained, fmin(1.0f, v.paperStructure * boost));
        }
        if (v.paperTone > 0.0f) {
            float n = KalvFBM(uv * v.paperScale * 0.8f, 2);
            float f = KalvClamp01(v.paperTone * (0.7f + 0.6f * n));
            paper = make_float3(paper.x * KalvMix(1.0f, v.paperToneR, f),
                                paper.y * KalvMix(1.0f, v.paperToneG, f),
                                paper.z * KalvMix(1.0f, v.paperToneB, f));
        }
    }
    return KalvClampF3(paper);
}

// Hash of the lattice point (x, y), taken from the known hashes of the cell
// whose lower corner is (kx, ky) when the point is one of its corners.
KALV_FN float KalvP3LatticeHash(float x, float y, float kx, float ky, float4 known)
{
    if (y == ky) {
        if (x == kx) {
            return known.x;
        }
        if (x == kx + 1.0f) {
            return known.y;
        }
    } else if (y == ky + 1.0f) {
        if (x == kx) {
            return known.z;
        }
        if (x == kx + 1.0f) {
            return known.w;
        }
    }
    return KalvHash(make_float2(x, y));
}

// Value noise at p, with the corner hashes of the cell at (kx, ky) known.
// The same arithmetic as the shared value noise, so the result is identical.
KALV_FN float KalvP3NoiseNear(float2 p, float kx, float ky, float4 known)
{
    float2 i = make_float2(floor(p.x), floor(p.y));
    float2 f = p - i;
    float ux = KalvNoiseFade(f.x);
    float uy = KalvNoiseFade(f.y);
    float a = KalvP3LatticeHash(i.x, i.y, kx, ky, known);
    float b = KalvP3LatticeHash(i.x + 1.0f, i.y, kx, ky, known);
    float c = KalvP3LatticeHash(i.x, i.y + 1.0f, kx, ky, known);
    float d = KalvP3LatticeHash(i.x + 1.0f, i.y + 1.0f, kx, ky, known);
    return KalvMix(KalvMix(a, b, ux), KalvMix(c, d, ux), uy);
}

// The fractal height at the four points left, right, below and above the
// sheet position c (in noise units, e apart): lanes hL, hR, hD, hU. The four
// points lie in or next to the cell of c, so each octave hashes that cell's
// corners once and only the corners outside it anew. Identical to four
// separate fractal sums.
KALV_FN float4 KalvP3FBMCross(float2 left, float2 right, float2 down, float2 up, int octaves)
{
    float4 value = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    float amplitude = 0.5f;
    for (int o = 0; o < octaves; ++o) {
        // The cell of the centre: the column of the vertical pair, the row of the horizontal pair.
        float kx = floor(down.x);
        float ky = floor(left.y);
        float4 known = make_float4(KalvHash(make_float2(kx, ky)), KalvHash(make_float2(kx + 1.0f, ky)),
                                   KalvHash(make_float2(kx, ky + 1.0f)),
                                   KalvHash(make_float2(kx + 1.0f, ky + 1.0f)));
        value = value + make_float4(amplitude * KalvP3NoiseNear(left, kx, ky, known),
                                    amplitude * KalvP3NoiseNear(right, kx, ky, known),
                                    amplitude * KalvP3NoiseNear(down, kx, ky, known),
                                    amplitude * KalvP3NoiseNear(up, kx, ky, known));
        left = left * 2.0f;
        right = right * 2.0f;
        down = down * 2.0f;
        up = up * 2.0f;
        amplitude = amplitude / 2.0f;
    }
    return value;
}

// Bump normal of the sheet from the crumple height field, at the sheet
// position; flat for every background but paper.
KALV_FN float3 KalvP3PaperNormal(float2 uv, int octaves, KalvPass3KernelValues v)
{
    if (v.backgroundMode != 1) {
        return make_float3(0.0f, 0.0f, 1.0f);
    }
    float crScale = v.paperScale * 0.5f;
    float eps = 1.5f / fmax((float)v.inFullWidth, (float)v.inFullHeight);
    float4 h = KalvP3FBMCross(make_float2(uv.x - eps, uv.y) * crScale, make_float2(uv.x + eps, uv.y) * crScale,
                              make_float2(uv.x, uv.y - eps) * crScale, make_float2(uv.x, uv.y + eps) * crScale,
                              octaves);
    float amp = 0.5f + v.paperCrumpling * 12.0f;
    return KalvNormalize3(make_float3((h.x - h.y) * amp, (h.z - h.w) * amp, 1.0f));
}

KALV_FN bool KalvP3LightIsOn(KalvPass3KernelValues v)
{
    return (v.lightIntensity > 0.0f && 1.0f - v.threePointLighting > 0.0f) || v.threePointLighting > 0.0f;
}

// Directional lamp, then the fixed three-lamp set-up, cross-faded.
KALV_FN float3 KalvP3ApplyLight(float3 result, float3 normal, float2 uv, KalvPass3KernelValues v)
{
    float dirWeight = 1.0f - v.threePointLighting;
    if (v.lightIntensity > 0.0f && dirWeight > 0.0f) {
        float ce = cos(v.lightElevation);
        float3 dir = make_float3(cos(v.lightAngleRad) * ce, sin(v.lightAngleRad) * ce, sin(v.lightElevation));
        float diffuse = fmax(KalvP3Dot3(normal, dir), 0.0f);
        float3 tint = make_float3(1.00f, 0.90f, 0.86f);
        tint = KalvP3Mix3(tint, make_float3(0.50f, 0.72f, 1.00f), KalvClamp01(normal.x * 0.5f + 0.5f) * 0.3f);
        tint = KalvP3Mix3(tint, make_float3(1.00f, 0.70f, 0.55f), KalvClamp01(-normal.y * 0.5f + 0.5f) * 0.3f);
        float lighting = v.ambientLight + diffuse * v.lightIntensity;
        float3 light = KalvClampF3(tint * lighting);
        result = KalvP3Mix3(result, KalvSoftLight3(result, light), dirWeight);
    }
    if (v.threePointLighting > 0.0f) {
        float3 sum = KalvArtificialLamp(make_float3(-4.00f, 3.22f, 1.02f),
                                        make_float3(1.000000f, 0.903833f, 0.862987f), 8.7f, 0.87f,
                                        normal, uv, result);
        sum = sum + KalvArtificialLamp(make_float3(5.25f, -2.48f, -0.30f),
                                       make_float3(0.132054f, 0.525919f, 1.000000f), 8.2f, 0.85f,
                                       normal, uv, result);
        sum = sum + KalvArtificialLamp(make_float3(5.05f, 2.66f, 2.00f),
                                       make_float3(1.000000f, 0.504518f, 0.277420f), 10.7f, 0.77f,
                                       normal, uv, result);
        result = KalvP3Mix3(result, KalvSoftLight3(result, KalvClampF3(sum)), v.threePointLighting);
    }
    return result;
}
