/*
 * Hands out the GLSL texts: the vertex text is returned as a literal, and each fragment text is
 * the version line, the shared prelude and one program piece, joined by Assemble.
 * KalvGlslFragmentText builds all six function-local strings on its first call and returns
 * pointers into them that stay valid while the program runs.
 */
#include "ae/opengl/KalvGlslPrograms.h"

#include <string>

namespace AESDK_OpenGL {

namespace {

const char* const kVersion = "#version 330\n";

// Carries its own version line and skips the prelude; its out_uvs is the coordinate every fragment
// program reads.
const char* const kVertex = R"GLSL(#version 330
in vec3 Position;
in vec2 UVs;
uniform mat4 ModelviewProjection;
out vec4 out_pos;
out vec2 out_uvs;
void main()
{
    out_pos = ModelviewProjection * vec4(Position, 1.0);
    gl_Position = out_pos;
    out_uvs = UVs;
}
)GLSL";

// The prelude goes between the version line and the program, so its helpers are declared before
// any use.
std::string Assemble(const char* program) { return std::string(kVersion) + kKalvGlslPrelude + program; }

}  // namespace

const char* KalvGlslVertexText() { return kVertex; }

const char* KalvGlslFragmentText(KalvGlslFragment which) {
  // Built on first use and kept: programs are linked per thread, the texts
  // never change.
  static const std::string swizzleIn = Assemble(kKalvGlslSwizzleIn);
  static const std::string swizzleOut = Assemble(kKalvGlslSwizzleOut);
  static const std::string pass1 = Assemble(kKalvGlslPass1);
  static const std::string pass2 = Assemble(kKalvGlslPass2);
  static const std::string pass3 = Assemble(kKalvGlslPass3);
  static const std::string halo = Assemble(kKalvGlslHalo);
  switch (which) {
    case KalvGlslFragment::SwizzleIn: return swizzleIn.c_str();
    case KalvGlslFragment::SwizzleOut: return swizzleOut.c_str();
    case KalvGlslFragment::Pass1: return pass1.c_str();
    case KalvGlslFragment::Pass2: return pass2.c_str();
    case KalvGlslFragment::Pass3: return pass3.c_str();
    case KalvGlslFragment::Halo: return halo.c_str();
  }
  // Only a value outside the enumerators reaches here, and it gets an empty text.
  return "";
}

}  // namespace AESDK_OpenGL
