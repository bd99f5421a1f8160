// Helpers every fragment program shares, with the formulas, constants and
// operation orders of the kernel helpers (mix written a + (b - a) t, fract
// as x - floor(x), and so on), so the programs follow the kernels' values.
#include "ae/opengl/KalvGlslPrograms.h"

namespace AESDK_OpenGL {

// Declares the shared out_uvs input and colourOut output, so each program that uses them must
// append its own source after this string. Noise is value noise: noise2D hashes the four lattice
// corners with a sine hash and blends them with the smoothstep fade. fbm then adds octaves at
// doubling frequency and halving amplitude, so with n octaves it stays within 0 to 1 - 2^-n; for
// example, 3 octaves peak at 0.875. magnifyUV changes the UV only when zoom exceeds 1.001, and it
// clamps the result to 0..1, so zoom 2 around centre 0.5 maps uv 0 to 0.25.
const char* const kKalvGlslPrelude = R"GLSL(
in vec2 out_uvs;
out vec4 colourOut;

float clamp01(float v) { return max(0.0, min(1.0, v)); }
vec3 clamp01v3(vec3 c) { return vec3(clamp01(c.x), clamp01(c.y), clamp01(c.z)); }
float kmix(float a, float b, float t) { return a + (b - a) * t; }
vec3 kmix3(vec3 a, vec3 b, float t) { return vec3(kmix(a.x, b.x, t), kmix(a.y, b.y, t), kmix(a.z, b.z, t)); }
float kfract(float x) { return x - floor(x); }
float kstep(float edge, float x) { return (x >= edge) ? 1.0 : 0.0; }
float ksmoothstep(float e0, float e1, float x)
{
    float t = clamp01((x - e0) / max(e1 - e0, 1e-9));
    return t * t * (3.0 - 2.0 * t);
}

vec2 magnifyUV(vec2 uv, float zoom, vec2 center)
{
    if (zoom > 1.001) {
        return vec2(clamp01(center.x + (uv.x - 0.5) / zoom), clamp01(center.y + (uv.y - 0.5) / zoom));
    }
    return uv;
}

float srgbToLinear(float c)
{
    c = clamp01(c);
    if (c < 0.04045) {
        return c / 12.92;
    }
    return pow((c + 0.055) / 1.055, 2.4);
}
vec3 srgbToLinear3(vec3 c) { return vec3(srgbToLinear(c.x), srgbToLinear(c.y), srgbToLinear(c.z)); }
float linearToSrgb(float c)
{
    c = clamp01(c);
    if (c < 0.0031308) {
        return c * 12.92;
    }
    return 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}
vec3 linearToSrgb3(vec3 c) { return vec3(linearToSrgb(c.x), linearToSrgb(c.y), linearToSrgb(c.z)); }

// Hue as a fraction of a turn; ties take the first alternative.
vec3 rgb2hsv(vec3 c)
{
    bool s1 = (c.y >= c.z);
    float px = s1 ? c.y : c.z;
    float py = s1 ? c.z : c.y;
    float pz = s1 ? 0.0 : -1.0;
    float pw = s1 ? (-1.0 / 3.0) : (2.0 / 3.0);
    bool s2 = (c.x >= px);
    float qx = s2 ? c.x : px;
    float qy = py;
    float qz = s2 ? pz : pw;
    float qw = s2 ? px : c.x;
    float d = qx - min(qw, qy);
    float eps = 1e-10;
    return vec3(abs(qz + (qw - qy) / (6.0 * d + eps)), d / (qx + eps), qx);
}
float hsvChannel(float h, float s, float v, float offset)
{
    float f = kfract(h + offset);
    f = abs(6.0 * f - 3.0);
    f = clamp01(f - 1.0);
    return v * (1.0 + (f - 1.0) * s);
}
vec3 hsv2rgb(vec3 c)
{
    return vec3(hsvChannel(c.x, c.y, c.z, 1.0), hsvChannel(c.x, c.y, c.z, 2.0 / 3.0),
                hsvChannel(c.x, c.y, c.z, 1.0 / 3.0));
}

float hash(vec2 p) { return kfract(sin(127.1 * p.x + 311.7 * p.y) * 43758.5453123); }
vec2 hash2(vec2 p)
{
    return vec2(kfract(sin(127.1 * p.x + 311.7 * p.y) * 43758.5453),
                kfract(sin(269.5 * p.x + 183.3 * p.y) * 43758.5453));
}
float hash3(vec3 p) { return kfract(sin(127.1 * p.x + 311.7 * p.y + 74.7 * p.z) * 43758.5453123); }

float noiseFade(float f) { return f * f * (3.0 - 2.0 * f); }
float noise2D(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    float ux = noiseFade(f.x);
    float uy = noiseFade(f.y);
    float a = hash(i);
    float b = hash(vec2(i.x + 1.0, i.y));
    float c = hash(vec2(i.x, i.y + 1.0));
    float d = hash(vec2(i.x + 1.0, i.y + 1.0));
    return kmix(kmix(a, b, ux), kmix(c, d, ux), uy);
}
float noise3D(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = p - i;
    float ux = noiseFade(f.x);
    float uy = noiseFade(f.y);
    float uz = noiseFade(f.z);
    float x00 = kmix(hash3(i), hash3(vec3(i.x + 1.0, i.y, i.z)), ux);
    float x10 = kmix(hash3(vec3(i.x, i.y + 1.0, i.z)), hash3(vec3(i.x + 1.0, i.y + 1.0, i.z)), ux);
    float x01 = kmix(hash3(vec3(i.x, i.y, i.z + 1.0)), hash3(vec3(i.x + 1.0, i.y, i.z + 1.0)), ux);
    float x11 = kmix(hash3(vec3(i.x, i.y + 1.0, i.z + 1.0)), hash3(vec3(i.x + 1.0, i.y + 1.0, i.z + 1.0)), ux);
    return kmix(kmix(x00, x10, uy), kmix(x01, x11, uy), uz);
}
float fbm(vec2 p, int octaves)
{
    float value = 0.0;
    float amplitude = 0.5;
    vec2 q = p;
    for (int o = 0; o < octaves; ++o) {
        value += amplitude * noise2D(q);
        q = q * 2.0;
        amplitude = amplitude / 2.0;
    }
    return value;
}
float fbm3D(vec3 p, int octaves)
{
    float value = 0.0;
    float amplitude = 0.5;
    vec3 q = p;
    for (int o = 0; o < octaves; ++o) {
        value += amplitude * noise3D(q);
        q = q * 2.0;
        amplitude = amplitude / 2.0;
    }
    return value;
}

// Lane i (0..3) of a vector.
float lane4(vec4 c, int i) { return i == 0 ? c.x : (i == 1 ? c.y : (i == 2 ? c.z : c.w)); }
)GLSL";

}  // namespace AESDK_OpenGL
