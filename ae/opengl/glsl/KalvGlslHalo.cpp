// Halo blur: nine bilinear taps along one direction with the Gaussian
// weights of the halo kernel (standard deviation two steps).
#include "ae/opengl/KalvGlslPrograms.h"

namespace AESDK_OpenGL {

const char* const kKalvGlslHalo = R"GLSL(
uniform sampler2D srcTex;
uniform vec2 direction;
uniform vec2 resolution;
uniform float haloRadius;

void main()
{
    vec2 stepUV = direction / resolution * max(haloRadius * 0.25, 0.5);
    vec4 c = texture(srcTex, out_uvs);
    vec4 p1 = texture(srcTex, out_uvs + stepUV);
    vec4 m1 = texture(srcTex, out_uvs - stepUV);
    vec4 p2 = texture(srcTex, out_uvs + 2.0 * stepUV);
    vec4 m2 = texture(srcTex, out_uvs - 2.0 * stepUV);
    vec4 p3 = texture(srcTex, out_uvs + 3.0 * stepUV);
    vec4 m3 = texture(srcTex, out_uvs - 3.0 * stepUV);
    vec4 p4 = texture(srcTex, out_uvs + 4.0 * stepUV);
    vec4 m4 = texture(srcTex, out_uvs - 4.0 * stepUV);
    colourOut = c * 0.20416368871516756 + (p1 + m1) * 0.18017382291138086 + (p2 + m2) * 0.12383154862992032 +
                (p3 + m3) * 0.06628224528792877 + (p4 + m4) * 0.02763055259194701;
}
)GLSL";

}  // namespace AESDK_OpenGL
