// Pass 1 in GLSL: tone and colour separation of the working RGBA texture.
// Follows the kernel's Pass 1 step for step; the source is one bilinear
// read at the magnified UV (SwizzleIn already decoded sRGB) and the line-art
// neighbours are bilinear reads one texel away.
#include "ae/opengl/KalvGlslPrograms.h"

namespace AESDK_OpenGL {

// main reads the straight colour at the magnified UV, grades it and separates it into four plate
// tones written as RGBA. grade applies gamma as pow(1/gamma) and runs the HSV round trip only when
// hue, saturation or value exceeds 0.001. Contrast becomes a slope a = 1 + contrast/100 pivoted at
// 0.5, plus brightness/100. With contrast 50 and brightness 0, a = 1.5 and b = -0.25: 0.5 stays
// 0.5 and 0.8 becomes 0.95.
const char* const kKalvGlslPass1 = R"GLSL(
uniform sampler2D inputTex;
uniform float brightness;
uniform float contrast;
uniform float hue;
uniform float saturation;
uniform float value;
uniform float gamma;
uniform float enrichDarkTones;
uniform int colorMode;
uniform int spotSeparationMode;
uniform int lineArtPlate;
uniform float lineArtThreshold;
uniform float lineArtStrength;
uniform vec3 spotInk0;
uniform vec3 spotInk1;
uniform vec3 spotInk2;
uniform vec3 spotInk3;
uniform int spotPlateCount;
uniform float magZoom;
uniform vec2 magCenter;

float luma3(vec3 c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; }
float dot3(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Straight working colour at a UV, clamped; black where alpha is 0.
vec3 workingAt(vec2 uv)
{
    vec4 p = texture(inputTex, uv);
    if (p.w > 0.0) {
        return clamp01v3(p.xyz * (1.0 / p.w));
    }
    return vec3(0.0);
}

float lineArtMask(float centerLuma, float edgeContrast)
{
    float threshold = clamp01(lineArtThreshold);
    float strength = clamp01(lineArtStrength);
    float darkMask = clamp01((threshold - centerLuma) * 4.0);
    float edgeStart = 0.18 - threshold * 0.10;
    float edgeMask = clamp01((edgeContrast - edgeStart) * 5.0);
    return clamp01(max(darkMask, edgeMask) * strength);
}

// colorMode 1 is the spot decomposition here.
int lineArtTargetChannel()
{
    if (lineArtPlate == 1) {
        return -1;
    }
    int lane = 3;
    if (lineArtPlate >= 3 && lineArtPlate <= 6) {
        lane = lineArtPlate - 3;
    }
    if (colorMode == 1) {
        int lastPlate = spotPlateCount - 1;
        lastPlate = (lastPlate < 1) ? 1 : lastPlate;
        lastPlate = (lastPlate > 3) ? 3 : lastPlate;
        lane = (lane < lastPlate) ? lane : lastPlate;
    }
    lane = (lane < 0) ? 0 : lane;
    lane = (lane > 3) ? 3 : lane;
    return lane;
}

vec4 applyLineArt(vec4 plates, int lane, float mask)
{
    if (lane == -1 || mask <= 0.0) {
        return plates;
    }
    vec4 result = plates;
    if (lane == 0) {
        result.x = max(plates.x, mask);
    } else if (lane == 1) {
        result.y = max(plates.y, mask);
    } else if (lane == 2) {
        result.z = max(plates.z, mask);
    } else {
        result.w = max(plates.w, mask);
    }
    return result;
}

// Largest luma step to the four neighbours one texel away.
float edgeContrastAt(vec2 uv, float rawLuma)
{
    vec2 texel = vec2(1.0) / vec2(textureSize(inputTex, 0));
    float edge = 0.0;
    edge = max(edge, abs(rawLuma - luma3(workingAt(clamp(uv - vec2(texel.x, 0.0), 0.0, 1.0)))));
    edge = max(edge, abs(rawLuma - luma3(workingAt(clamp(uv + vec2(texel.x, 0.0), 0.0, 1.0)))));
    edge = max(edge, abs(rawLuma - luma3(workingAt(clamp(uv - vec2(0.0, texel.y), 0.0, 1.0)))));
    edge = max(edge, abs(rawLuma - luma3(workingAt(clamp(uv + vec2(0.0, texel.y), 0.0, 1.0)))));
    return edge;
}

vec4 separateCMYK(vec3 rgb)
{
    vec3 cmy = vec3(1.0 - rgb.x, 1.0 - rgb.y, 1.0 - rgb.z);
    float k = min(min(cmy.x, cmy.y), cmy.z);
    vec3 cmyNorm = vec3(0.0);
    if (k < 1.0) {
        cmyNorm = (cmy - vec3(k)) / (1.0 - k);
    }
    vec3 mixed = cmyNorm + (cmy - cmyNorm) * enrichDarkTones;
    return vec4(mixed, k * (1.0 - enrichDarkTones));
}

float projectPlate(vec3 a, vec3 t) { return clamp01(dot3(a, t) / max(dot3(a, a), 0.001)); }
vec3 reducePlate(vec3 t, vec3 a, float d)
{
    vec3 r = t - a * d;
    return vec3(max(0.0, r.x), max(0.0, r.y), max(0.0, r.z));
}

vec4 spotGreedy(vec3 t, vec3 a1, vec3 a2, vec3 a3, vec3 a4)
{
    float d1 = projectPlate(a1, t);
    t = reducePlate(t, a1, d1);
    float d2 = projectPlate(a2, t);
    t = reducePlate(t, a2, d2);
    float d3 = 0.0;
    float d4 = 0.0;
    if (spotPlateCount >= 3) {
        d3 = projectPlate(a3, t);
        t = reducePlate(t, a3, d3);
    }
    if (spotPlateCount >= 4) {
        d4 = projectPlate(a4, t);
    }
    return vec4(d1, d2, d3, d4);
}

float spotCoordUpdate(vec3 t, vec3 a1, vec3 a2, vec3 a3, vec3 a4, vec4 d, vec3 ai, float di)
{
    vec3 r = t - (a1 * d.x + a2 * d.y + a3 * d.z + a4 * d.w) + ai * di;
    return clamp01(dot3(ai, r) / max(dot3(ai, ai), 0.001));
}

vec4 spotBalanced(vec3 t, vec3 a1, vec3 a2, vec3 a3, vec3 a4)
{
    vec4 d = vec4(0.0);
    bool has3 = spotPlateCount >= 3;
    bool has4 = spotPlateCount >= 4;
    for (int sweep = 0; sweep < 4; ++sweep) {
        d.x = spotCoordUpdate(t, a1, a2, a3, a4, d, a1, d.x);
        d.y = spotCoordUpdate(t, a1, a2, a3, a4, d, a2, d.y);
        if (has3) {
            d.z = spotCoordUpdate(t, a1, a2, a3, a4, d, a3, d.z);
        }
        if (has4) {
            d.w = spotCoordUpdate(t, a1, a2, a3, a4, d, a4, d.w);
        }
        if (has3) {
            d.z = spotCoordUpdate(t, a1, a2, a3, a4, d, a3, d.z);
        }
        d.y = spotCoordUpdate(t, a1, a2, a3, a4, d, a2, d.y);
        d.x = spotCoordUpdate(t, a1, a2, a3, a4, d, a1, d.x);
    }
    return d;
}

vec4 separateSpot(vec3 rgb)
{
    vec3 t = vec3(1.0) - rgb;
    vec3 a1 = vec3(1.0) - spotInk0;
    vec3 a2 = vec3(1.0) - spotInk1;
    vec3 a3 = vec3(1.0) - spotInk2;
    vec3 a4 = vec3(1.0) - spotInk3;
    if (spotSeparationMode == 2) {
        return spotBalanced(t, a1, a2, a3, a4);
    }
    return spotGreedy(t, a1, a2, a3, a4);
}

// Gamma, HSV (only while a control is off rest), contrast and brightness.
vec3 grade(vec3 rgb)
{
    float invGamma = 1.0 / gamma;
    if (invGamma != 1.0) {
        rgb = vec3(pow(rgb.x, invGamma), pow(rgb.y, invGamma), pow(rgb.z, invGamma));
    }
    if (abs(hue) > 0.001 || abs(saturation) > 0.001 || abs(value) > 0.001) {
        vec3 hsv = rgb2hsv(clamp01v3(rgb));
        float h = kfract(hsv.x + hue / 360.0);
        float s = clamp01(hsv.y * (1.0 + saturation / 100.0));
        float v = clamp01(hsv.z * (1.0 + value / 100.0));
        rgb = hsv2rgb(vec3(h, s, v));
    }
    float a = 1.0 + contrast / 100.0;
    float b = brightness / 100.0 - 0.5 * (a - 1.0);
    return clamp01v3(vec3(rgb.x * a + b, rgb.y * a + b, rgb.z * a + b));
}

void main()
{
    vec2 sampleUV = magnifyUV(out_uvs, magZoom, magCenter);
    vec3 raw = workingAt(sampleUV);
    vec3 rgb = grade(raw);

    float mask = 0.0;
    if (lineArtPlate != 1 && lineArtStrength > 0.0) {
        float edge = edgeContrastAt(sampleUV, luma3(raw));
        mask = lineArtMask(luma3(rgb), edge);
    }

    vec4 plates = (colorMode == 1) ? separateSpot(rgb) : separateCMYK(rgb);
    colourOut = applyLineArt(plates, lineArtTargetChannel(), mask);
}
)GLSL";

}  // namespace AESDK_OpenGL
