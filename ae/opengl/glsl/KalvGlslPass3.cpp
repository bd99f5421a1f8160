// Pass 3 in GLSL: plate coverage with the press defects, proof views, paper,
// inks, light and the final clamp, in full-frame UV. Output is premultiplied
// working colour; soft proof, negative and sRGB encoding are SwizzleOut's.
#include "ae/opengl/KalvGlslPrograms.h"

namespace AESDK_OpenGL {

// Builds a fragment program that calls clamp01, kmix, fbm, hash, magnifyUV and lane4 and writes
// colourOut, all of which come from the prelude, so the prelude's source must come first in the
// same shader. Each channel of halftoneTex holds one plate, with C, M, Y and K in x, y, z and w.
// The source and paper are read at the magnified uv, but the halftone is read at the unmagnified
// out_uvs, shifted by crumpling. proofMode 6 and modes 1 to 5 return early with ink over white.
// Otherwise, paperColour feeds compositeInks, whose w scales the source alpha, and then optional
// lighting uses paperNormal.
const char* const kKalvGlslPass3 = R"GLSL(
uniform sampler2D inputTex;
uniform sampler2D halftoneTex;
uniform sampler2D halftoneBlurTex;
uniform vec2 resolution;
uniform vec3 inkC;
uniform vec3 inkM;
uniform vec3 inkY;
uniform vec3 inkK;
uniform float inkIntensity;
uniform float multiplyK;
uniform float inkColorFactor;
uniform int overprintMode;
uniform float inkOpacity[4];
uniform float tacLimit;
uniform float inkPool;
uniform vec4 inkCurve;
uniform float inkDrift;
uniform vec3 paperColor;
uniform vec3 paperToneColor;
uniform float paperStructure;
uniform float paperCrumpling;
uniform float paperTone;
uniform float paperScale;
uniform int paperType;
uniform int backgroundMode;
uniform float inkFade;
uniform float fadeDir;
uniform float colorInconsistency;
uniform float specksSize;
uniform float darkSpecks;
uniform float rollerAmount;
uniform float rollerFreq;
uniform float rollerAngle;
uniform float haloRadius;
uniform float haloIntensity;
uniform float ghostOffsetX;
uniform float ghostOffsetY;
uniform float ghostOpacity;
uniform float reticulation;
uniform float reticulationScale;
uniform float showThrough;
uniform float drumAnimW;
uniform int impressions;
uniform float impressionJitter;
uniform float lightIntensity;
uniform float ambientLight;
uniform float threePointLighting;
uniform float lightAngle;
uniform float lightElevation;
uniform float outputGamma;
uniform float dotGain;
uniform float frameTime;
uniform int reversePrint;
uniform vec4 plateMask;
uniform int quality;
uniform int proofMode;
uniform float magZoom;
uniform vec2 magCenter;

float dot3(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float maxLane(vec4 c) { return max(max(c.x, c.y), max(c.z, c.w)); }
vec4 clamp01v4(vec4 a) { return vec4(clamp01(a.x), clamp01(a.y), clamp01(a.z), clamp01(a.w)); }

vec3 plateInk(int plate)
{
    if (plate == 0) return inkC;
    if (plate == 1) return inkM;
    if (plate == 2) return inkY;
    return inkK;
}

// ---- coverage ----

vec2 crumpledUV(vec2 base, float crScale, int octaves)
{
    if (paperCrumpling == 0.0) {
        return base;
    }
    vec2 p = base * crScale;
    float hC = fbm(p, octaves);
    float hC2 = fbm(p + vec2(7.3, 3.1), octaves);
    return base + vec2(hC - 0.5, hC2 - 0.5) * paperCrumpling * 0.02;
}

vec4 proofCoverage(vec2 sampleUV, vec2 wearUV)
{
    // Impressions: each later pass shifts the whole sheet by one fixed offset.
    vec4 dots;
    if (impressions <= 1 || impressionJitter < 0.001) {
        dots = texture(halftoneTex, sampleUV);
    } else {
        vec4 t = vec4(1.0);
        float jitterPx = impressionJitter * 2.0;
        for (int i = 0; i < 3; i++) {
            if (i >= impressions) {
                break;
            }
            vec2 p = sampleUV;
            if (i > 0) {
                float fi = float(i);
                float hx = hash(vec2(13.7 * fi + 5.1, 7.3));
                float hy = hash(vec2(17.9 * fi + 2.1, 11.5));
                p = vec2(p.x + (hx - 0.5) * 2.0 * jitterPx / resolution.x,
                         p.y + (hy - 0.5) * 2.0 * jitterPx / resolution.y);
            }
            t = t * (vec4(1.0) - texture(halftoneTex, p));
        }
        dots = clamp01v4(vec4(1.0) - t);
    }

    if (haloRadius > 0.001 && haloIntensity > 0.001) {
        dots = max(dots, texture(halftoneBlurTex, sampleUV) * haloIntensity);
    }
    if (ghostOpacity > 0.001) {
        vec2 g = vec2(sampleUV.x + ghostOffsetX / resolution.x, sampleUV.y + ghostOffsetY / resolution.y);
        dots = max(dots, texture(halftoneTex, g) * ghostOpacity);
    }

    vec4 cov = vec4(clamp01(dots.x * inkIntensity) * plateMask.x, clamp01(dots.y * inkIntensity) * plateMask.y,
                    clamp01(dots.z * inkIntensity) * plateMask.z,
                    clamp01(dots.w * inkIntensity * multiplyK) * plateMask.w);
    if (dotGain > 1.001) {
        float e = 1.0 / dotGain;
        cov = vec4(pow(cov.x, e), pow(cov.y, e), pow(cov.z, e), pow(cov.w, e));
    }
    if (abs(inkCurve.x - 1.0) > 0.005 || abs(inkCurve.y - 1.0) > 0.005 || abs(inkCurve.z - 1.0) > 0.005 ||
        abs(inkCurve.w - 1.0) > 0.005) {
        cov = vec4(pow(max(cov.x, 0.0), 1.0 / max(inkCurve.x, 0.001)), pow(max(cov.y, 0.0), 1.0 / max(inkCurve.y, 0.001)),
                   pow(max(cov.z, 0.0), 1.0 / max(inkCurve.z, 0.001)), pow(max(cov.w, 0.0), 1.0 / max(inkCurve.w, 0.001)));
    }
    if (rollerAmount > 0.001) {
        float band = wearUV.y * cos(rollerAngle) - wearUV.x * sin(rollerAngle);
        float modulator = 1.0 + (fbm(vec2(band * rollerFreq, 0.0), 3) - 0.5) * rollerAmount;
        cov = clamp01v4(cov * modulator);
    }
    return cov;
}

// ---- paper ----

float softLightChannel(float b, float l, bool lowerBranch)
{
    if (lowerBranch) {
        return b - (1.0 - 2.0 * l) * (b - b * b);
    }
    return b + (2.0 * l - 1.0) * (sqrt(max(b, 0.0)) - b);
}
vec3 softLight(vec3 base, float light)
{
    bool lower = light <= 0.5;
    return vec3(softLightChannel(base.x, light, lower), softLightChannel(base.y, light, lower),
                softLightChannel(base.z, light, lower));
}
vec3 softLight3(vec3 base, vec3 light)
{
    return vec3(softLightChannel(base.x, light.x, !(light.x >= 0.5)),
                softLightChannel(base.y, light.y, !(light.y >= 0.5)),
                softLightChannel(base.z, light.z, !(light.z >= 0.5)));
}

vec3 paperFibre(int type)
{
    if (type == 1) return vec3(2.5, 2.5, 2.0);
    if (type == 2) return vec3(0.55, 0.55, 0.7);
    if (type == 3) return vec3(1.0, 0.10, 1.5);
    if (type == 4) return vec3(1.5, 0.07, 1.7);
    if (type == 5) return vec3(0.30, 0.30, 0.20);
    return vec3(1.0, 1.0, 1.0);
}

float paperOverlay(int type, vec2 uv)
{
    if (type == 3) {
        return 0.5 + 0.18 * sin(6.2832 * uv.y * paperScale * 0.6) * cos(6.2832 * uv.x * paperScale * 0.08);
    }
    if (type == 4) {
        return 0.5 + 0.25 * sin(6.2832 * uv.y * paperScale * 1.2);
    }
    return 0.5;
}

vec3 paperColour(vec3 srcRgb, vec2 uv, int octaves)
{
    vec3 paper;
    if (backgroundMode == 3) {
        paper = srcRgb;
    } else if (backgroundMode == 2) {
        paper = vec3(1.0);
    } else {
        paper = paperColor;
    }
    if (backgroundMode == 1) {
        if (paperStructure > 0.0) {
            vec3 fibreSet = paperFibre(paperType);
            vec2 fp = vec2(uv.x * paperScale * 2.0 * fibreSet.x, uv.y * paperScale * 2.0 * fibreSet.y);
            float combined = 0.6 * fbm(fp, octaves) + 0.4 * paperOverlay(paperType, uv);
            float shade = 0.5 + (combined - 0.5) * 0.85 * fibreSet.z;
            float boost = (paperType == 0) ? 1.0 : 2.5;
            paper = kmix3(paper, softLight(paper, shade), min(1.0, paperStructure * boost));
        }
        if (paperTone > 0.0) {
            float n = fbm(uv * paperScale * 0.8, 2);
            float f = clamp01(paperTone * (0.7 + 0.6 * n));
            paper = vec3(paper.x * kmix(1.0, paperToneColor.x, f), paper.y * kmix(1.0, paperToneColor.y, f),
                         paper.z * kmix(1.0, paperToneColor.z, f));
        }
    }
    return clamp01v3(paper);
}

vec3 paperNormal(vec2 uv, int octaves)
{
    if (backgroundMode != 1) {
        return vec3(0.0, 0.0, 1.0);
    }
    float crScale = paperScale * 0.5;
    float eps = 1.5 / max(resolution.x, resolution.y);
    float hL = fbm(vec2(uv.x - eps, uv.y) * crScale, octaves);
    float hR = fbm(vec2(uv.x + eps, uv.y) * crScale, octaves);
    float hD = fbm(vec2(uv.x, uv.y - eps) * crScale, octaves);
    float hU = fbm(vec2(uv.x, uv.y + eps) * crScale, octaves);
    float amp = 0.5 + paperCrumpling * 12.0;
    vec3 n = vec3((hL - hR) * amp, (hD - hU) * amp, 1.0);
    float len = sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return (len < 1e-9) ? vec3(0.0, 0.0, 1.0) : n / len;
}

// ---- inks ----

vec3 fixedInk(int plate)
{
    if (plate == 0) return vec3(0.052823, 0.445925, 0.850980);
    if (plate == 1) return vec3(1.000000, 0.077374, 0.597661);
    if (plate == 2) return vec3(0.918134, 0.695481, 0.030740);
    return vec3(0.004287, 0.006604, 0.004020);
}

vec2 driftRatePhase(int plate)
{
    if (plate == 0) return vec2(0.31, 1.7);
    if (plate == 1) return vec2(0.43, 4.1);
    if (plate == 2) return vec2(0.27, 9.3);
    return vec2(0.19, 13.7);
}

vec3 shiftHue(vec3 ink, float shift)
{
    vec3 hsv = rgb2hsv(ink);
    float h = hsv.x + shift;
    h = h - floor(h);
    return hsv2rgb(vec3(h, hsv.y, hsv.z));
}

vec3 driftTintInk(int plate)
{
    vec3 ink = plateInk(plate);
    if (inkDrift > 0.001) {
        vec2 rp = driftRatePhase(plate);
        ink = shiftHue(ink, sin(frameTime * rp.x + rp.y) * inkDrift * 0.0278);
    }
    if (inkColorFactor > 0.0) {
        ink = kmix3(ink, fixedInk(plate), inkColorFactor);
    }
    return ink;
}

float bleachRate(int plate) { return plate == 0 ? 0.3 : (plate == 1 ? 0.95 : 0.8); }

vec3 finishInk(int plate, vec3 ink, vec3 bleachedInk1, float bleachAmount, float varianceShift, bool variance)
{
    if (bleachAmount > 0.0) {
        if (plate == 3) {
            ink = kmix3(ink, bleachedInk1, 0.33 * bleachAmount);
            ink = kmix3(ink, vec3(1.0), 0.02 * bleachAmount);
        } else {
            ink = kmix3(ink, vec3(1.0), bleachRate(plate) * bleachAmount);
        }
    }
    if (variance) {
        ink = shiftHue(ink, varianceShift);
    }
    return ink;
}

vec3 multiplyInk(vec3 result, vec3 ink, float coverage) { return kmix3(result, result * ink, coverage); }
vec3 absorbance(vec3 ink, float coverage, float opacity) { return (vec3(1.0) - ink) * (coverage * opacity); }

// Colour in xyz, factor on the source alpha in w.
vec4 compositeInks(vec4 cov, vec3 paper, vec2 uv, vec2 outUV)
{
    bool paperBackground = backgroundMode == 1;
    float tacExcess = 0.0;
    if (tacLimit < 2.999) {
        float sum = cov.x + cov.y + cov.z + cov.w;
        if (sum > tacLimit) {
            tacExcess = sum - tacLimit;
            cov = cov * (tacLimit / sum);
        }
    }

    bool takeUp = paperBackground && paperStructure > 0.0;
    bool variance = colorInconsistency > 0.0;
    float sheetField = 0.0;
    if (takeUp || variance) {
        sheetField = fbm(uv * paperScale * 0.25, 2);
    }
    if (takeUp) {
        float structure = clamp01((sheetField - 0.4) / 0.14);
        cov = cov * kmix(1.0, structure, paperStructure * 0.2);
    }

    float blot = 0.0;
    if (darkSpecks > 0.0) {
        float n = fbm(uv * specksSize * 0.2, 2);
        float t = clamp01((n - darkSpecks * 0.07) / 0.05);
        blot = (1.0 - t) * darkSpecks;
    }

    float bleachMask = 1.0;
    if (inkFade > 0.0) {
        bleachMask = clamp01(0.5 + (uv.x - 0.5) * cos(fadeDir) + (uv.y - 0.5) * sin(fadeDir));
    }
    float bleach = inkFade * bleachMask;
    float varianceShift = variance ? (sheetField - 0.5) * colorInconsistency * 0.15 : 0.0;
    vec3 ink1 = driftTintInk(0);
    vec3 bleached1 = ink1;
    if (bleach > 0.0) {
        bleached1 = kmix3(ink1, vec3(1.0), bleachRate(0) * bleach);
    }
    ink1 = finishInk(0, ink1, bleached1, bleach, varianceShift, variance);
    vec3 ink2 = finishInk(1, driftTintInk(1), bleached1, bleach, varianceShift, variance);
    vec3 ink3 = finishInk(2, driftTintInk(2), bleached1, bleach, varianceShift, variance);
    vec3 ink4 = finishInk(3, driftTintInk(3), bleached1, bleach, varianceShift, variance);

    vec3 result;
    if (overprintMode == 1) {
        vec3 absorb = absorbance(ink1, cov.x, inkOpacity[0]);
        absorb = absorb + absorbance(ink2, cov.y, inkOpacity[1]);
        absorb = absorb + absorbance(ink3, cov.z, inkOpacity[2]);
        absorb = absorb + absorbance(ink4, cov.w, inkOpacity[3]);
        result = vec3(paper.x * exp(-absorb.x), paper.y * exp(-absorb.y), paper.z * exp(-absorb.z));
    } else {
        result = paper;
        result = multiplyInk(result, ink1, cov.x);
        result = multiplyInk(result, ink2, cov.y);
        result = multiplyInk(result, ink3, cov.z);
        result = multiplyInk(result, ink4, cov.w);
    }

    if (inkPool > 0.001 && tacExcess > 0.001) {
        float pool = max(0.0, min(0.6, tacExcess * inkPool * 0.6));
        float weight = cov.x + cov.y + cov.z + cov.w + 1e-4;
        vec3 dominant = (ink1 * cov.x + ink2 * cov.y + ink3 * cov.z + ink4 * cov.w) / weight;
        result = kmix3(result, result * dominant, pool);
    }

    float largest = maxLane(cov);
    if (reticulation > 0.001 && largest > 0.35) {
        vec2 w = outUV * reticulationScale;
        float n = fbm(w, 3);
        float crack = ksmoothstep(0.47, 0.50, n) * (1.0 - ksmoothstep(0.50, 0.53, n));
        float sparse = ksmoothstep(0.45, 0.65, fbm(w * 0.3, 2));
        float amount = crack * sparse * reticulation * 0.55 * ksmoothstep(0.35, 0.85, largest);
        result = kmix3(result, paper, amount);
    }

    if (blot > 0.0) {
        result = result * (1.0 - blot * 0.4);
    }
    if (reversePrint != 0) {
        result = vec3(1.0) - clamp01v3(result);
    }
    if (outputGamma != 1.0) {
        result = vec3(pow(max(result.x, 0.0), outputGamma), pow(max(result.y, 0.0), outputGamma),
                      pow(max(result.z, 0.0), outputGamma));
    }
    float alphaFactor = (backgroundMode == 2) ? clamp01(max(largest, blot * 0.6)) : 1.0;
    return vec4(result, alphaFactor);
}

// ---- light ----

vec3 artificialLampContrib(vec3 position, vec3 colour, float intensity, float radius, vec3 normal, vec2 uv,
                           vec3 image)
{
    float sx = (uv.x - position.x) * (1.0 - clamp01(radius));
    float sy = (uv.y - position.y) * (1.0 - clamp01(radius));
    float g = max(1.0 - sqrt(sx * sx + sy * sy), 0.0);
    g = g * g;
    float factor = max(dot3(normal, position), 0.0) * g * intensity;
    return image * factor * colour;
}

bool lightIsOn()
{
    return (lightIntensity > 0.0 && 1.0 - threePointLighting > 0.0) || threePointLighting > 0.0;
}

vec3 applyLight(vec3 result, vec3 normal, vec2 uv)
{
    float dirWeight = 1.0 - threePointLighting;
    if (lightIntensity > 0.0 && dirWeight > 0.0) {
        float ce = cos(lightElevation);
        vec3 dir = vec3(cos(lightAngle) * ce, sin(lightAngle) * ce, sin(lightElevation));
        float diffuse = max(dot3(normal, dir), 0.0);
        vec3 tint = vec3(1.00, 0.90, 0.86);
        tint = kmix3(tint, vec3(0.50, 0.72, 1.00), clamp01(normal.x * 0.5 + 0.5) * 0.3);
        tint = kmix3(tint, vec3(1.00, 0.70, 0.55), clamp01(-normal.y * 0.5 + 0.5) * 0.3);
        float lighting = ambientLight + diffuse * lightIntensity;
        result = kmix3(result, softLight3(result, clamp01v3(tint * lighting)), dirWeight);
    }
    if (threePointLighting > 0.0) {
        vec3 sum = artificialLampContrib(vec3(-4.00, 3.22, 1.02), vec3(1.000000, 0.903833, 0.862987), 8.7, 0.87,
                                         normal, uv, result);
        sum = sum + artificialLampContrib(vec3(5.25, -2.48, -0.30), vec3(0.132054, 0.525919, 1.000000), 8.2, 0.85,
                                          normal, uv, result);
        sum = sum + artificialLampContrib(vec3(5.05, 2.66, 2.00), vec3(1.000000, 0.504518, 0.277420), 10.7, 0.77,
                                          normal, uv, result);
        result = kmix3(result, softLight3(result, clamp01v3(sum)), threePointLighting);
    }
    return result;
}

// ---- main ----

void main()
{
    vec2 uv = magnifyUV(out_uvs, magZoom, magCenter);
    vec4 src = texture(inputTex, uv);
    float srcAlpha = src.w;
    vec3 srcRgb = src.xyz / max(src.w, 1e-6);
    int octaves = min(2 + 2 * quality, 7);
    float crScale = paperScale * 0.5;

    if (proofMode == 6) {
        // 4-up grid: one plate per quadrant, each the whole frame at half size.
        int qx = uv.x < 0.5 ? 0 : 1;
        int qy = uv.y < 0.5 ? 0 : 1;
        vec2 quadUV = vec2((uv.x - 0.5 * float(qx)) * 2.0, (uv.y - 0.5 * float(qy)) * 2.0);
        int plate = qx + 2 * qy;
        float intensity = lane4(texture(halftoneTex, quadUV), plate);
        if (dotGain > 1.001) {
            intensity = pow(max(intensity, 0.0), 1.0 / dotGain);
        }
        vec3 ink = plateInk(plate);
        if (srcAlpha == 0.0) {
            colourOut = vec4(0.0);
            return;
        }
        float guide = 1.0 / max(resolution.x, resolution.y);
        if (abs(uv.x - 0.5) < guide || abs(uv.y - 0.5) < guide) {
            intensity = 1.0;
            ink = vec3(0.0);
        }
        float t = clamp01(intensity);
        colourOut = vec4(kmix3(vec3(1.0), ink, t) * srcAlpha, srcAlpha);
        return;
    }

    vec2 halftoneUV = crumpledUV(out_uvs, crScale, octaves);
    vec4 cov = proofCoverage(halftoneUV, uv);
    if (srcAlpha == 0.0) {
        colourOut = vec4(0.0);
        return;
    }

    if (proofMode >= 1 && proofMode <= 5) {
        float intensity;
        vec3 ink = vec3(0.0);
        if (proofMode == 1) {
            intensity = maxLane(cov);
        } else {
            intensity = lane4(cov, proofMode - 2);
            ink = plateInk(proofMode - 2);
        }
        float t = clamp01(intensity);
        colourOut = vec4(kmix3(vec3(1.0), ink, t) * srcAlpha, srcAlpha);
        return;
    }

    vec3 paper = paperColour(srcRgb, uv, octaves);
    vec4 printed = compositeInks(cov, paper, uv, out_uvs);
    vec3 result = printed.xyz;
    if (lightIsOn()) {
        result = applyLight(result, paperNormal(uv, octaves), uv);
    }
    result = clamp01v3(result);
    float outAlpha = srcAlpha * printed.w;
    colourOut = vec4(result * outAlpha, outAlpha);
}
)GLSL";

}  // namespace AESDK_OpenGL
