// Pass 2 in GLSL: the Voronoi AM screen and the six alternate screens, on the
// plate tones of Pass 1. The kernel's arithmetic, searched the plain way
// (every cell of the 3 x 3 block), which gives the kernel's values. Tone
// reads are bilinear texture reads at full-frame UV; a feature point's tone
// is read where the dot sits on the plate's stencil (screen angle, frequency
// and aspect only), the alternate screens read at the pixel moved by the
// plate's registration.
#include "ae/opengl/KalvGlslPrograms.h"

namespace AESDK_OpenGL {

const char* const kKalvGlslPass2 = R"GLSL(
#define KALV_SCREEN_VORONOI 1
#define KALV_SCREEN_BAYER 2
#define KALV_SCREEN_BLUENOISE 3
#define KALV_SCREEN_LINE 4
#define KALV_SCREEN_STIPPLED 5
#define KALV_SCREEN_ATKINSON 6
#define KALV_SCREEN_FLOYD 7
#define LATTICE_SHIFT 20.0

uniform sampler2D cmykTex;
uniform vec2 resolution;
uniform float scale;
uniform int dotShape;
uniform float angles[4];
uniform float offsets[8];
uniform float softness;
uniform float distortion;
uniform float halftoneIntensity;
uniform float halftoneAspect;
uniform float dotSmoothness;
uniform float channelFactors[4];
uniform float specksAmount;
uniform float specksSize;
uniform int quality;
uniform float plateRotations[4];
uniform float plateSkews[4];
uniform int screenType;
uniform float drumAnimW;
uniform float magZoom;
uniform vec2 magCenter;

// ---- plate transform and screen grid ----

vec2 plateXformCS(vec2 uv, float cosRot, float sinRot, float skew)
{
    float qx = (uv.x - 0.5) * resolution.x;
    float qy = (uv.y - 0.5) * resolution.y;
    qx = qx + qy * skew;
    float rx = qx * cosRot - qy * sinRot;
    float ry = qx * sinRot + qy * cosRot;
    return vec2(rx / resolution.x + 0.5, ry / resolution.y + 0.5);
}

vec2 applyPlateXform(vec2 uv, float rot, float skew)
{
    if (rot == 0.0 && skew == 0.0) {
        return uv;
    }
    return plateXformCS(uv, cos(rot), sin(rot), skew);
}

// Plate position: plate transform plus the plate offset, in frame UV.
vec2 platePosition(vec2 uv, int plate)
{
    vec2 puv = applyPlateXform(uv, plateRotations[plate], plateSkews[plate]);
    return vec2(puv.x + offsets[2 * plate] / resolution.x, puv.y + offsets[2 * plate + 1] / resolution.y);
}

vec2 computeGridPos(vec2 uv, int plate, float cosA, float sinA)
{
    vec2 pp = platePosition(uv, plate);
    float px = pp.x * resolution.x;
    float py = pp.y * resolution.y;
    float rx = px * cosA - py * sinA;
    float ry = px * sinA + py * cosA;
    return vec2(rx * scale / resolution.y, ry * scale / resolution.y * max(0.01, halftoneAspect));
}

// Grid back to frame UV through the screen angle, frequency and aspect only.
vec2 gridToUV(vec2 g, float cosNegA, float sinNegA)
{
    float a = max(0.01, halftoneAspect);
    float rx = g.x * resolution.y / scale;
    float ry = g.y / a * resolution.y / scale;
    float px = rx * cosNegA - ry * sinNegA;
    float py = rx * sinNegA + ry * cosNegA;
    return vec2(px / resolution.x, py / resolution.y);
}

vec2 unmagnifyUV(vec2 u)
{
    if (magZoom > 1.001) {
        return vec2(0.5 + (u.x - magCenter.x) * magZoom, 0.5 + (u.y - magCenter.y) * magZoom);
    }
    return u;
}

// ---- tone reads ----

float sampleTone(vec2 uv, float blurRadius, int ch)
{
    if (blurRadius > 0.0001) {
        float r = blurRadius;
        float sum = lane4(texture(cmykTex, vec2(uv.x + r, uv.y)), ch);
        sum = sum + lane4(texture(cmykTex, vec2(uv.x - r, uv.y)), ch);
        sum = sum + lane4(texture(cmykTex, vec2(uv.x, uv.y + r)), ch);
        sum = sum + lane4(texture(cmykTex, vec2(uv.x, uv.y - r)), ch);
        return sum * 0.25;
    }
    return lane4(texture(cmykTex, uv), ch);
}

vec4 sampleTone4(vec2 uv, float blurRadius)
{
    if (blurRadius > 0.0001) {
        float r = blurRadius;
        vec4 sum = texture(cmykTex, vec2(uv.x + r, uv.y));
        sum = sum + texture(cmykTex, vec2(uv.x - r, uv.y));
        sum = sum + texture(cmykTex, vec2(uv.x, uv.y + r));
        sum = sum + texture(cmykTex, vec2(uv.x, uv.y - r));
        return sum * 0.25;
    }
    return texture(cmykTex, uv);
}

// ---- specks ----

float speckField(float noise, float lo)
{
    float t = clamp01((noise - lo) / max(0.09, 1e-4));
    t = t * t * (3.0 - 2.0 * t);
    return clamp01(pow(t, 0.36) * 2.0);
}

vec4 computeSpecks(vec2 uv, float amount, float size, float w0)
{
    if (amount <= 0.0) {
        return vec4(0.0);
    }
    float lo = 1.0 - amount * 0.4;
    // A two-octave value-noise sum never reaches 0.76: nothing to erode.
    if (lo >= 0.76) {
        return vec4(0.0);
    }
    float nx = uv.x * (size * 0.2);
    float ny = uv.y * (size * 0.2);
    return vec4(speckField(fbm3D(vec3(nx + 17.3, ny + 5.7, 17.1 + w0), 2), lo),
                speckField(fbm3D(vec3(nx + 31.1, ny + 43.2, 29.4 + w0), 2), lo),
                speckField(fbm3D(vec3(nx + 71.9, ny + 23.8, 41.8 + w0), 2), lo),
                speckField(fbm3D(vec3(nx, ny, 14.6 + w0), 2), lo));
}

// ---- dots ----

// shape: 1 circle, 2 ellipse, 3 diamond, 4 square.
float cellDist(vec2 d, int shape)
{
    if (shape == 2) {
        float ey = 1.5 * d.y;
        return sqrt(d.x * d.x + ey * ey);
    }
    if (shape == 3) {
        return abs(d.x) + abs(d.y);
    }
    if (shape == 4) {
        return max(abs(d.x), abs(d.y));
    }
    return sqrt(d.x * d.x + d.y * d.y);
}

// (adjusted tone, effective intensity, edge half-width, saturation floor)
vec4 dotParams(float channelVal, float factor)
{
    float a = clamp01(channelVal * factor);
    float sat = ksmoothstep(0.7, 1.0, a);
    float effI = halftoneIntensity * kmix(1.0, 0.55, sat);
    float swidth = dotSmoothness * dotSmoothness * 0.4;
    return vec4(a, effI, swidth, ksmoothstep(0.92, 0.99, a));
}

float applyThreshold(float dist, vec4 dp)
{
    float len = dist * dp.y * 1.7320508;
    float r = max(1.0 - len, 0.0);
    float inverted = 1.0 - r * r;
    float th;
    if (dp.z < 1e-4) {
        th = (dp.x >= inverted) ? 1.0 : 0.0;
    } else {
        th = ksmoothstep(inverted - dp.z, inverted + dp.z, dp.x);
    }
    return th + (1.0 - th) * dp.w;
}

vec2 featurePoint(float cx, float cy, float randomness)
{
    vec2 h = hash2(vec2(cx, cy));
    return vec2(cx + kmix(0.5, h.x, randomness), cy + kmix(0.5, h.y, randomness));
}

// Nearest feature point (distance, x, y); the first of equal distances wins.
vec3 voronoiCell(vec2 p, int shape, float randomness)
{
    float ipx = floor(p.x);
    float ipy = floor(p.y);
    float best = 10.0;
    float bx = 0.0;
    float by = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 c = featurePoint(ipx + float(i), ipy + float(j), randomness);
            float d = cellDist(vec2(p.x - c.x, p.y - c.y), shape);
            if (d < best) {
                best = d;
                bx = c.x;
                by = c.y;
            }
        }
    }
    return vec3(best, bx, by);
}

float unionDotInk(vec2 p, int shape, float randomness, vec4 dp)
{
    float ipx = floor(p.x);
    float ipy = floor(p.y);
    float ink = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 c = featurePoint(ipx + float(i), ipy + float(j), randomness);
            float t = applyThreshold(cellDist(vec2(p.x - c.x, p.y - c.y), shape), dp);
            ink = (t > ink) ? t : ink;
        }
    }
    return ink;
}

float lattice(int ch, vec2 p, vec2 s0, vec2 s1, vec2 s2, vec2 s3, float shift, float cosNegA, float sinNegA,
              float factor, float speck, float randomness, float blurRadius)
{
    int shape = dotShape + 1;
    vec3 nearest = voronoiCell(p, shape, randomness);
    vec2 u = unmagnifyUV(gridToUV(vec2(nearest.y - shift, nearest.z), cosNegA, sinNegA));
    float tone = sampleTone(u, blurRadius, ch);
    vec4 dp = dotParams(max(tone - speck, 0.0), factor);
    float sum = unionDotInk(s0, shape, randomness, dp);
    sum = sum + unionDotInk(s1, shape, randomness, dp);
    sum = sum + unionDotInk(s2, shape, randomness, dp);
    sum = sum + unionDotInk(s3, shape, randomness, dp);
    return 0.25 * sum;
}

float voronoiPlate(int ch, vec2 mUV, float speck, float randomness, float ssDx, float ssDy, float blurRadius)
{
    float cosA = cos(angles[ch]);
    float sinA = sin(angles[ch]);
    vec2 gridPos = computeGridPos(mUV, ch, cosA, sinA);

    // Distortion: one offset per plate at the pixel centre.
    float dX = 0.0;
    float dY = 0.0;
    float distortionFraction = distortion * 0.01;
    if (distortionFraction > 0.0) {
        int octaves = 2 + quality;
        float w = 2.49 + 7.0 * float(ch) + drumAnimW;
        float n1 = fbm3D(vec3(0.5 * gridPos.x, 0.5 * gridPos.y, w), octaves) - 0.5;
        float n2 = fbm3D(vec3(0.5 * gridPos.x + 5.2, 0.5 * gridPos.y + 1.3, w), octaves) - 0.5;
        dX = n1 * distortionFraction * 0.30;
        dY = n2 * distortionFraction * 0.30;
        gridPos = vec2(gridPos.x + dX, gridPos.y + dY);
    }

    vec2 d = vec2(dX, dY);
    vec2 g0 = computeGridPos(vec2(mUV.x - ssDx, mUV.y - ssDy), ch, cosA, sinA) + d;
    vec2 g1 = computeGridPos(vec2(mUV.x + ssDx, mUV.y - ssDy), ch, cosA, sinA) + d;
    vec2 g2 = computeGridPos(vec2(mUV.x - ssDx, mUV.y + ssDy), ch, cosA, sinA) + d;
    vec2 g3 = computeGridPos(vec2(mUV.x + ssDx, mUV.y + ssDy), ch, cosA, sinA) + d;

    float factor = channelFactors[ch];
    float dot1 = lattice(ch, gridPos, g0, g1, g2, g3, 0.0, cosA, -sinA, factor, speck, randomness, blurRadius);
    vec2 sh = vec2(LATTICE_SHIFT, 0.0);
    float dot2 = lattice(ch, gridPos + sh, g0 + sh, g1 + sh, g2 + sh, g3 + sh, LATTICE_SHIFT, cosA, -sinA, factor,
                         speck, randomness, blurRadius);
    return clamp01(dot1 + dot2);
}

// ---- alternate screens ----

// Interleave of the low three bits of y and x (y2 x2 y1 x1 y0 x0) over 64.
float bayer8Value(int x, int y)
{
    int bx = x & 7;
    int by = y & 7;
    int v = ((by & 4) << 3) | ((bx & 4) << 2) | ((by & 2) << 2) | ((bx & 2) << 1) | ((by & 1) << 1) | (bx & 1);
    return float(v) / 64.0;
}

int cellIndex(float f) { return int(min(max(f, -1073741824.0), 1073741824.0)); }

// Interleaved gradient noise.
float ign(vec2 q) { return kfract(52.9829189 * kfract(0.06711056 * q.x + 0.00583715 * q.y)); }

float altThreshold(float X, float Y, float val, float angle, float altCellPx, float bayerStep)
{
    if (screenType == KALV_SCREEN_BAYER) {
        return bayer8Value(cellIndex(floor(X / bayerStep)), cellIndex(floor(Y / bayerStep)));
    }
    if (screenType == KALV_SCREEN_BLUENOISE) {
        vec2 p = vec2(floor(X / bayerStep), floor(Y / bayerStep));
        return clamp01((ign(p) + ign(p.yx + vec2(11.71, 23.49))) / 2.0);
    }
    if (screenType == KALV_SCREEN_LINE) {
        float yProj = (X * cos(angle) + Y * sin(angle)) / altCellPx;
        return 0.5 + 0.5 * sin(yProj * 3.14159265);
    }
    vec2 q = vec2(floor(X), floor(Y));
    if (screenType == KALV_SCREEN_STIPPLED) {
        float h0 = hash(q);
        float h1 = hash(vec2(q.x + 13.7, q.y + 7.3));
        float adapt = 0.5 + 0.45 * (4.0 * val * (1.0 - val) - 1.0);
        return kmix(0.5, (h0 + h1) * 0.5, clamp01(1.0 - adapt));
    }
    if (screenType == KALV_SCREEN_ATKINSON) {
        float h = hash(q);
        float lifted = val * val * 0.85 + val * 0.15;
        float qH = (floor(h * 3.999) + 0.5) * 0.25;
        return qH * 0.7 + lifted * 0.3;
    }
    if (screenType == KALV_SCREEN_FLOYD) {
        float h0 = hash(q);
        float h1 = hash(vec2(q.x + 1.0, q.y)) * 0.4375 + hash(vec2(q.x - 1.0, q.y + 1.0)) * 0.1875 +
                   hash(vec2(q.x, q.y + 1.0)) * 0.3125 + hash(vec2(q.x + 1.0, q.y + 1.0)) * 0.0625;
        return h0 * 0.4 + h1 * 0.6;
    }
    return 0.5;
}

float altPlate(int ch, vec2 mUV, vec2 platePos, float tone, float speck, float altCellPx, float bayerStep,
               float edgeHalf)
{
    float distortionFraction = distortion * 0.01;
    float px = platePos.x;
    float py = platePos.y * max(halftoneAspect, 0.01);
    if (distortionFraction > 0.0) {
        // Per-pixel jitter of the lookup; the plate term moves both keys.
        vec2 p = floor(mUV * resolution);
        float fch = float(ch);
        float jx = hash(p + vec2(7.1, 13.7) + 4.3 * fch) - 0.5;
        float jy = hash(p + vec2(31.3, 5.1) + 9.7 * fch) - 0.5;
        px = px + jx * distortionFraction * altCellPx / resolution.y;
        py = py + jy * distortionFraction * altCellPx / resolution.y;
    }
    float val = clamp01((tone - speck) * channelFactors[ch] * halftoneIntensity);
    float threshold = altThreshold(px * resolution.x, py * resolution.y, val, angles[ch], altCellPx, bayerStep);
    float edge = 1.0 - val;
    if (edgeHalf > 0.0001) {
        return ksmoothstep(edge - edgeHalf, edge + edgeHalf, threshold);
    }
    return kstep(edge, threshold);
}

// Where an alternate screen reads a plate's tone: the pixel moved by the
// plate's registration, taken back through the magnifier.
vec2 altReadUV(vec2 outUV, vec2 mUV, vec2 platePos)
{
    float k = (magZoom > 1.001) ? magZoom : 1.0;
    return vec2(outUV.x + (platePos.x - mUV.x) * k, outUV.y + (platePos.y - mUV.y) * k);
}

vec4 alternateScreens(vec2 outUV, vec2 mUV, vec4 spk, float blurRadius)
{
    float altCellPx = max(resolution.y / max(scale, 1.0), 1.0);
    float bayerStep = max(altCellPx / 8.0, 1.0);
    float edgeHalf = min(max(dotSmoothness * 0.05, 0.0), 0.10);
    vec4 coverage;
    for (int ch = 0; ch < 4; ++ch) {
        vec2 pos = platePosition(mUV, ch);
        float tone = lane4(sampleTone4(altReadUV(outUV, mUV, pos), blurRadius), ch);
        coverage[ch] = altPlate(ch, mUV, pos, tone, lane4(spk, ch), altCellPx, bayerStep, edgeHalf);
    }
    return coverage;
}

void main()
{
    vec2 mUV = magnifyUV(out_uvs, magZoom, magCenter);
    float blurRadius = softness * 0.01 * 0.003;
    vec4 spk = computeSpecks(mUV, specksAmount, specksSize, drumAnimW);
    if (screenType == KALV_SCREEN_VORONOI) {
        // Tiny cells get more jitter, which breaks their resonance with the pixel grid.
        float cellPx = resolution.y / max(scale, 1.0);
        float randomness = kmix(0.45, 0.25, ksmoothstep(2.0, 6.0, cellPx));
        float ssScale = (magZoom > 1.001) ? 1.0 / magZoom : 1.0;
        float ssDx = 0.25 * ssScale / resolution.x;
        float ssDy = 0.25 * ssScale / resolution.y;
        colourOut = vec4(voronoiPlate(0, mUV, spk.x, randomness, ssDx, ssDy, blurRadius),
                         voronoiPlate(1, mUV, spk.y, randomness, ssDx, ssDy, blurRadius),
                         voronoiPlate(2, mUV, spk.z, randomness, ssDx, ssDy, blurRadius),
                         voronoiPlate(3, mUV, spk.w, randomness, ssDx, ssDy, blurRadius));
    } else {
        colourOut = alternateScreens(out_uvs, mUV, spk, blurRadius);
    }
}
)GLSL";

}  // namespace AESDK_OpenGL
