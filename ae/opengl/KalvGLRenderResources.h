// One render thread's OpenGL objects: the framebuffer every pass renders
// through, the full-screen quad, the render textures and the seven programs,
// with the small operations every pass uses.
#pragma once

#include <glbinding/gl33core/gl.h>

#include <memory>

#include "ae/opengl/AESDK_OpenGL.h"
#include "platform/aesdk/AeSdkRecords.h"
#include "platform/aesdk/AeSdkWorld.h"

namespace AESDK_OpenGL {

// The calling thread's started render data, its context current, with
// resources of the input world's size and the programs built.
std::shared_ptr<KalvotypeGLRenderData> StartThreadGLRenderer(const PF_EffectWorld& input);

void AESDK_OpenGL_InitResources(KalvotypeGLRenderData& renderData, gl::GLuint width, gl::GLuint height);

// Builds the seven programs, all or none: a failure deletes the ones built
// before it (the next frame tries the whole set again) and throws Fault 6.
void BuildRenderPrograms(KalvotypeGLRenderData& renderData);

// Compiles and links one program; info logs reach the log callback. Throws
// AESDK_OpenGL_Fault 6 on failure.
gl::GLuint BuildShaderProgram(const char* vertexText, const char* fragmentText);

gl::GLuint CreateRenderTexture(gl::GLsizei width, gl::GLsizei height);

// Binds the framebuffer with texture as colour attachment 0; Fault 3 when
// the framebuffer is incomplete.
void MakeReadyToRender(KalvotypeGLRenderData& renderData, gl::GLuint texture);

// Host error 512 with the framebuffer status as the host's error text when
// the bound framebuffer is incomplete.
void CheckFramebufferBeforeRender(PF_InData* in_data, PF_OutData* out_data);

// Binds texture on a unit and points the current program's sampler there;
// a name of all bits set is Fault 6.
void BindSamplerTexture(gl::GLuint program, gl::GLuint texture, const char* samplerName);
void BindSamplerTextureUnit(gl::GLuint program, gl::GLuint texture, const char* samplerName, gl::GLuint unit);

void DrawFullScreenQuad(KalvotypeGLRenderData& renderData);

}  // namespace AESDK_OpenGL
