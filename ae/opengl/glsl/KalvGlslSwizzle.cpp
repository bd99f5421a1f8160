// The two programs that meet the host's pixels: SwizzleIn turns the host's
// ARGB texture into working RGBA (16-bit scale, sRGB decoding, premultiplied);
// SwizzleOut applies the output transforms and writes straight ARGB at host
// scale.
#include "ae/opengl/KalvGlslPrograms.h"

namespace AESDK_OpenGL {

const char* const kKalvGlslSwizzleIn = R"GLSL(
uniform sampler2D videoTexture;
uniform float multiplier16bit;
uniform float srgbLinearize;

void main()
{
    vec4 c = texture(videoTexture, out_uvs) * multiplier16bit;
    vec3 rgb = vec3(c.y, c.z, c.w);
    float a = c.x;
    if (srgbLinearize > 0.5) {
        rgb = srgbToLinear3(rgb);
    }
    colourOut = vec4(rgb * a, a);
}
)GLSL";

const char* const kKalvGlslSwizzleOut = R"GLSL(
uniform sampler2D videoTexture;
uniform float multiplier16bit;
uniform float srgbLinearize;
uniform int magMode;
uniform float magZoom;
uniform vec2 magCenter;
uniform int cbSim;
uniform int softProof;
uniform int negativeOutput;

vec3 softProofMultipliers(int mode)
{
    if (mode == 1) return vec3(0.96, 0.91, 0.78);
    if (mode == 2) return vec3(0.94, 0.97, 1.02);
    if (mode == 3) return vec3(1.00, 1.00, 1.00);
    if (mode == 4) return vec3(0.91, 0.93, 0.96);
    if (mode == 5) return vec3(0.98, 1.00, 1.06);
    return vec3(1.0);
}

void main()
{
    // Post-process magnifier: off while magMode is 0 (the passes magnify).
    vec2 uv = (magMode != 0) ? magnifyUV(out_uvs, magZoom, magCenter) : out_uvs;
    vec4 c = texture(videoTexture, uv);
    if (c.w == 0.0) {
        colourOut = vec4(0.0);
        return;
    }
    vec3 s = c.xyz / c.w;
    if (softProof > 0) {
        s = clamp01v3(s) * softProofMultipliers(softProof);
    }
    if (negativeOutput != 0) {
        s = vec3(1.0) - clamp01v3(s);
    }
    if (srgbLinearize > 0.5) {
        s = linearToSrgb3(s);
    }
    // cbSim (colour-vision simulation) is declared for the host's uniform
    // set; the frame render always passes 0.
    colourOut = vec4(c.w, s) / multiplier16bit;
}
)GLSL";

}  // namespace AESDK_OpenGL
