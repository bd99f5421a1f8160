// The GLSL 330 texts of the OpenGL fallback: one vertex program shared by
// every pass, and the fragment programs SwizzleIn, Pass 1, Pass 2, halo blur
// (linked twice, horizontal and vertical), Pass 3 and SwizzleOut. Each
// fragment text is the version line, the shared helper prelude and the
// program itself, assembled once.
#pragma once

namespace AESDK_OpenGL {

enum class KalvGlslFragment { SwizzleIn, SwizzleOut, Pass1, Pass2, Pass3, Halo };

const char* KalvGlslVertexText();
const char* KalvGlslFragmentText(KalvGlslFragment which);

// The pieces, for the assembly above.
extern const char* const kKalvGlslPrelude;
extern const char* const kKalvGlslSwizzleIn;
extern const char* const kKalvGlslSwizzleOut;
extern const char* const kKalvGlslPass1;
extern const char* const kKalvGlslPass2;
extern const char* const kKalvGlslHalo;
extern const char* const kKalvGlslPass3;

}  // namespace AESDK_OpenGL
