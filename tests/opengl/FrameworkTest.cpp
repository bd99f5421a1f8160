// The OpenGL context framework and the per-thread render resources. Every
// body runs in a fresh child process: the root, the probe, the binding and
// the diagnostic log live once per process, and the parent never touches GL
// (a process that forks after starting the driver's threads cannot use it).
#include <glbinding/Binding.h>
#include <glbinding/Meta.h>
#include <glbinding/callbacks.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ae/KalvDiagLog.h"
#include "ae/KalvRenderStatus.h"
#include "ae/opengl/AESDK_OpenGL.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvGLRenderResources.h"
#include "platform/wgl/KalvWglControl.h"
#include "tests/ae/KalvForkedRun.h"
#include "tests/opengl/KalvGlTestSupport.h"

using namespace gl;
using namespace AESDK_OpenGL;

namespace {

// Runs body in a child with its own scratch log folder; fails the test when
// the child fails.
void InChild(const std::function<void()>& body) {
  // The scratch folder is made in the parent and handed to the child through TMPDIR, so each
  // child's temporary files start in an empty folder of their own. GALLIUM_DRIVER picks Mesa's
  // llvmpipe software driver, whose name the tests below expect in the status text and the
  // renderer string.
  KalvTest::ScratchFolder scratch;
  const KalvTest::ChildResult r = KalvTest::RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    body();
  });
  EXPECT_EQ(r.status, 0) << "child failed";
}

// The whole log is read again on every call. Counts therefore cover every line this child process
// has written so far, from any thread.
std::vector<std::string> LogLines() { return KalvTest::ReadLines(DiagLogPath()); }

// Lines of the log that contain text.
size_t CountLines(const std::string& text) {
  // Counts lines, not occurrences: a line that holds the text twice adds one, because the bool
  // from the comparison is added as 0 or 1.
  size_t n = 0;
  for (const std::string& line : LogLines()) n += line.find(text) != std::string::npos;
  return n;
}

// Only the size is set; every other field is zero. The tests use it to drive the render resources'
// sizes, not to carry pixels.
PF_EffectWorld World(int width, int height) {
  PF_EffectWorld world{};
  world.width = width;
  world.height = height;
  return world;
}

// GL calls of the calling thread, counted by glbinding's after-callback.
thread_local int tLinks = 0;
thread_local int tTexImages = 0;
// Call this on the thread to be counted, before StartThreadGLRenderer, so that the start-up's own
// links and texture uploads are counted too.
void CountCalls() {
  kalvgltest::BindCurrentContext();  // the mask is per binding state: switch to it first
  glbinding::setCallbackMask(glbinding::CallbackMask::After);
  // Only the function name is compared. glTexImage2D is counted on every storage allocation, so a
  // size change shows up as a fresh set of uploads.
  glbinding::setAfterCallback([](const glbinding::FunctionCall& call) {
    const std::string name = call.function->name();
    if (name == "glLinkProgram") ++tLinks;
    if (name == "glTexImage2D") ++tTexImages;
  });
}

// Queries mip level 0 only. It leaves GL_TEXTURE_2D bound to zero whatever was bound before, so
// calling it between renderer calls changes that binding.
GLint TextureInfo(GLuint texture, GLenum what) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

TEST(OpenGLFramework, RootOnceThenThreadsGetTheirOwnWindowsAndContexts) {
  InChild([] {
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    auto root = RootGLContext();
    ASSERT_NE(root, nullptr);
    // The root's window class ends in 0. Render threads get other suffixes of the same prefix, as
    // checked below.
    EXPECT_EQ(root->windowClassName, "AESDK_OpenGL_Win_Class0");
    EXPECT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    EXPECT_EQ(RootGLContext(), root) << "made once";
    // EnsureRootGLContext leaves the calling thread with no current context, just as it found it.
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "no context before, none after";

    std::shared_ptr<KalvotypeGLRenderData> a, b;
    std::string statusA;
    // Each renderer runs on a thread of its own so that each gets its own thread-local render
    // data. tb starts only after ta has joined, so the two objects differ because of per-thread
    // data, not because the threads overlapped.
    std::thread ta([&] {
      a = StartThreadGLRenderer(World(16, 8));
      statusA = GetRenderStatusText();
      EXPECT_EQ(GetThreadGLRenderData(), a) << "the same object on the same thread";
      // The thread's context is released before the thread ends, so no thread exits with a context
      // still current.
      wglMakeCurrent(nullptr, nullptr);
    });
    ta.join();
    std::thread tb([&] {
      b = StartThreadGLRenderer(World(16, 8));
      wglMakeCurrent(nullptr, nullptr);
    });
    tb.join();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->started && b->started);
    // Each render thread registers its own window class, and every class shares the root's prefix.
    EXPECT_NE(a->windowClassName, b->windowClassName);
    EXPECT_EQ(a->windowClassName.rfind("AESDK_OpenGL_Win_Class", 0), 0u);
    EXPECT_NE(a->glContext, root->glContext);
    // This is the status text read on thread ta right after its start-up. It must begin with the
    // llvmpipe renderer chosen by InChild.
    EXPECT_EQ(statusA.rfind("OpenGL: llvmpipe", 0), 0u) << statusA;
    EXPECT_EQ(a->extensions.count("GL_ARB_texture_float"), 1u) << "the context's extension set";

    // Set-down empties the map: the windows of the two render threads belong
    // to those threads, so they are reported as left to process exit.
    a.reset();
    b.reset();
    ReleaseGLContexts();
    EXPECT_EQ(RootGLContext(), nullptr);
    // Exactly two lines, one for ta's window and one for tb's. The root's class name also matches
    // this prefix, so the count of two shows that the root's window is not reported as a leak.
    EXPECT_EQ(CountLines("[GL_base] WINDOW_LEAK: hidden window of class AESDK_OpenGL_Win_Class"), 2u);

    // A thread rendering again after set-down gets a fresh object.
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    std::thread tc([&] {
      // Calling GetThreadGLRenderData without a start-up still gives this thread an object. After
      // set-down and a new root, the same thread gets a different object that has not been
      // started.
      auto first = GetThreadGLRenderData();
      ReleaseGLContexts();
      EnsureRootGLContext();
      auto second = GetThreadGLRenderData();
      EXPECT_NE(first, second);
      EXPECT_FALSE(second->started);
    });
    tc.join();
    ReleaseGLContexts();
  });
}

TEST(OpenGLFramework, PrintGLInfoPadsItsLabels) {
  KalvTest::ScratchFolder scratch;
  const std::string out = scratch.path() + "/stdout.txt";
  const KalvTest::ChildResult r = KalvTest::RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // A failed redirect exits with 3, which differs from the 1 of a failed root, so the parent's
    // status shows which step failed.
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(3);
    _exit(EnsureRootGLContext() == PF_Err_NONE ? 0 : 1);
  });
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> lines = KalvTest::ReadLines(out);
  // Six lines: a blank, four labelled lines, and a blank.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "");
  // Labels are padded so that the values line up. "OpenGL Version:" is one character shorter than
  // "OpenGL Renderer:", so it is followed by two spaces where the renderer's label has one.
  EXPECT_EQ(lines[1], "OpenGL Version:  4.5");
  EXPECT_EQ(lines[2].rfind("OpenGL Vendor:   Mesa", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("OpenGL Renderer: llvmpipe (LLVM ", 0), 0u) << lines[3];
  // The revision comes from glbinding's Meta, that is, the gl.xml revision glbinding was generated
  // from.
  EXPECT_EQ(lines[4], "OpenGL Revision: " + std::to_string(glbinding::Meta::glRevision()) + " (gl.xml)");
  EXPECT_EQ(lines[5], "");
}

// A named set of WGL fault switches. Both the root tests and the render-thread tests use it.
struct RootFault {
  const char* name;
  KalvWgl::FaultSwitches switches;
};

// Makes the make-current call with the given number fail.
KalvWgl::FaultSwitches MakeCurrentFails(uint64_t call) {
  KalvWgl::FaultSwitches s;
  s.failMakeCurrentAtCall = call;
  return s;
}
// Makes the lookup of the named WGL entry point fail.
KalvWgl::FaultSwitches ProcAddressFails(const char* name) {
  KalvWgl::FaultSwitches s;
  s.failProcAddressName = name;
  return s;
}
// Removes WGL_ARB_create_context from what the WGL layer reports.
KalvWgl::FaultSwitches NoCreateContext() {
  KalvWgl::FaultSwitches s;
  s.dropCreateContextExtension = true;
  return s;
}

// Each switch fails the root with Fault 1: one log line, 512, the host's
// context current again, no root; the next call heals.
TEST(OpenGLFramework, RootFailuresReturn512AndHeal) {
  // Each fault runs in a child of its own, because the root exists once per process.
  const RootFault faults[] = {
      {"legacy make-current", MakeCurrentFails(1)},
      {"extension string entry", ProcAddressFails("wglGetExtensionsStringARB")},
      {"context-attribute entry", ProcAddressFails("wglCreateContextAttribsARB")},
      {"no WGL_ARB_create_context", NoCreateContext()},
  };
  for (const RootFault& f : faults) {
    SCOPED_TRACE(f.name);
    InChild([&] {
      std::string error;
      // Stands in for the host's own current context. The checks below require the failed root to
      // give this context back, with its texture binding untouched.
      auto host = kalvgltest::GlContext::Create(&error);
      ASSERT_NE(host, nullptr) << error;
      const HGLRC hostContext = wglGetCurrentContext();
      const HDC hostDC = wglGetCurrentDC();
      GLuint hostTexture = 0;
      glGenTextures(1, &hostTexture);
      glBindTexture(GL_TEXTURE_2D, hostTexture);

      // The WGL layer's live windows, device contexts, contexts and classes, counted while only
      // the host's objects exist.
      const KalvWgl::Records hostOnly = KalvWgl::Snapshot();
      KalvWgl::SetFaults(f.switches);
      // PF_Err_INTERNAL_STRUCT_DAMAGED is the 512 in the test's name.
      EXPECT_EQ(EnsureRootGLContext(), PF_Err_INTERNAL_STRUCT_DAMAGED);
      EXPECT_EQ(RootGLContext(), nullptr);
      const KalvWgl::Records afterFailure = KalvWgl::Snapshot();
      EXPECT_EQ(afterFailure.liveWindows, hostOnly.liveWindows) << "nothing of the failed root is kept";
      EXPECT_EQ(afterFailure.liveDeviceContexts, hostOnly.liveDeviceContexts);
      EXPECT_EQ(afterFailure.liveContexts, hostOnly.liveContexts);
      EXPECT_EQ(afterFailure.registeredClasses, hostOnly.registeredClasses);
      EXPECT_EQ(wglGetCurrentContext(), hostContext);
      EXPECT_EQ(wglGetCurrentDC(), hostDC);
      // The mask is kept per binding state (see CountCalls), so the test switches glbinding back
      // to the current context before it queries GL.
      kalvgltest::BindCurrentContext();
      GLint bound = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      EXPECT_EQ(static_cast<GLuint>(bound), hostTexture);
      const std::vector<std::string> lines = LogLines();
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.back().find("EnsureRootGLContext: AESDK_OpenGL_Fault 1 (OS specific calls failed!)"),
                std::string::npos)
          << lines.back();
      // Only the one fault line mentions EnsureRootGLContext, so a failure is logged once.
      EXPECT_EQ(CountLines("EnsureRootGLContext"), 1u);
      // A render thread without a root fails rather than make a lone context.
      std::thread([] {
        try {
          StartThreadGLRenderer(World(4, 4));
          ADD_FAILURE() << "no root, no render data";
        } catch (const AESDK_OpenGL_Fault& fault) {
          EXPECT_EQ(fault.code(), 1);
        }
      }).join();

      // Once the faults are cleared, the next call builds the root normally: the failed attempt
      // left nothing behind that blocks it.
      KalvWgl::ClearFaults();
      EXPECT_EQ(EnsureRootGLContext(), PF_Err_NONE);
      EXPECT_NE(RootGLContext(), nullptr);
      EXPECT_EQ(wglGetCurrentContext(), hostContext);
      ReleaseGLContexts();
      EXPECT_EQ(wglGetCurrentContext(), hostContext) << "set-down leaves the host's context too";
    });
  }
}

TEST(OpenGLFramework, ProgramsAndTexturesAreMadeOncePerSize) {
  InChild([] {
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    std::thread([] {
      CountCalls();
      auto rd = StartThreadGLRenderer(World(16, 8));
      // 7 links; the probe's 4x4 target, the output texture and 7 render textures.
      EXPECT_EQ(tLinks, 7);
      EXPECT_EQ(tTexImages, 1 + 8);
      EXPECT_NE(rd->mProgramHaloH, rd->mProgramHaloV);
      // Half-size textures take the frame size halved: 16x8 gives 8 wide and 4 high.
      EXPECT_EQ(TextureInfo(rd->mTexHaloHHalf, GL_TEXTURE_WIDTH), 8);
      EXPECT_EQ(TextureInfo(rd->mTexHaloVHalf, GL_TEXTURE_HEIGHT), 4);
      EXPECT_EQ(TextureInfo(rd->mOutputFrameTexture, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(GL_RGBA16F));

      // The counters are reset, then the same size is started again. Any link or upload counted
      // now would be a rebuild.
      tLinks = tTexImages = 0;
      const GLuint program = rd->mProgramPass2;
      StartThreadGLRenderer(World(16, 8));
      EXPECT_EQ(tLinks, 0);
      EXPECT_EQ(tTexImages, 0) << "same size: everything reused";

      // At 5x3, programs are kept and only the eight size-dependent textures are made again; the
      // probe does not run. The halves round down: 5/2 gives 2 and 3/2 gives 1.
      StartThreadGLRenderer(World(5, 3));
      EXPECT_EQ(tLinks, 0);
      EXPECT_EQ(rd->mProgramPass2, program) << "programs outlive a size change";
      EXPECT_EQ(tTexImages, 8);
      EXPECT_EQ(rd->mResourceWidth, 5u);
      EXPECT_EQ(TextureInfo(rd->mTexHaloHHalf, GL_TEXTURE_WIDTH), 2);
      EXPECT_EQ(TextureInfo(rd->mTexHaloHHalf, GL_TEXTURE_HEIGHT), 1);

      // At 1x1 the halves stay at 1 instead of rounding down to 0, and no GL error is raised.
      StartThreadGLRenderer(World(1, 1));
      EXPECT_EQ(TextureInfo(rd->mTexHaloVHalf, GL_TEXTURE_WIDTH), 1);
      EXPECT_EQ(TextureInfo(rd->mTexHaloVHalf, GL_TEXTURE_HEIGHT), 1);
      EXPECT_EQ(glGetError(), GL_NO_ERROR);
      // Callbacks are turned off before the thread leaves, so GL calls after this point are not
      // counted.
      glbinding::setCallbackMask(glbinding::CallbackMask::None);
      wglMakeCurrent(nullptr, nullptr);
    }).join();
    ReleaseGLContexts();
  });
}

TEST(OpenGLFramework, RejectedHalfFloatTargetsFallBackToEightBit) {
  InChild([] {
    // The check rejects every format, so start-up must choose RGBA8 for the output, working and
    // half-size textures alike.
    SetRenderTargetCheckForTesting([](GLenum, GLenum) { return false; });
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    std::thread([] {
      auto rd = StartThreadGLRenderer(World(8, 8));
      const GLint rgba8 = static_cast<GLint>(GL_RGBA8);
      EXPECT_EQ(TextureInfo(rd->mOutputFrameTexture, GL_TEXTURE_INTERNAL_FORMAT), rgba8);
      EXPECT_EQ(TextureInfo(rd->mTexRGBA, GL_TEXTURE_INTERNAL_FORMAT), rgba8);
      EXPECT_EQ(TextureInfo(rd->mTexHaloVHalf, GL_TEXTURE_INTERNAL_FORMAT), rgba8);
      StartThreadGLRenderer(World(4, 4));  // a new size: the probe does not run again
      wglMakeCurrent(nullptr, nullptr);
    }).join();
    // One line, even though the thread started at two sizes: the probe's outcome is logged once.
    EXPECT_EQ(CountLines("Float-target probe: RGBA16F REJECTED \xE2\x80\x94 falling back to RGBA8"), 1u);
    ReleaseGLContexts();
  });
}

TEST(OpenGLFramework, ShaderFramebufferAndSamplerFailures) {
  InChild([] {
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    std::thread([] {
      auto rd = StartThreadGLRenderer(World(8, 8));
      try {
        // The fragment source uses an undeclared variable, so compilation fails with Fault 6,
        // "Shader Error!", and one FRAGMENT_COMPILE_FAIL line is logged.
        BuildShaderProgram(KalvGlslVertexText(), "#version 330\nvoid main() { undeclared = 1.0; }\n");
        ADD_FAILURE() << "compiled";
      } catch (const AESDK_OpenGL_Fault& fault) {
        EXPECT_EQ(fault.code(), 6);
        EXPECT_STREQ(fault.what(), "Shader Error!");
      }
      try {
        // A vertex shader that does not compile is also Fault 6, and it is logged under its own
        // VERTEX_COMPILE_FAIL tag.
        BuildShaderProgram("#version 330\nvoid main() { gl_Position = nothing; }\n", "#version 330\nvoid main() {}\n");
        ADD_FAILURE() << "compiled";
      } catch (const AESDK_OpenGL_Fault& fault) {
        EXPECT_EQ(fault.code(), 6);
      }
      try {
        // Texture 0 attaches nothing, so the framebuffer is incomplete and the result is Fault 3.
        // The log line names MakeReadyToRender with texture=0.
        MakeReadyToRender(*rd, 0);
        ADD_FAILURE() << "complete without attachment";
      } catch (const AESDK_OpenGL_Fault& fault) {
        EXPECT_EQ(fault.code(), 3);
        EXPECT_STREQ(fault.what(), "OpenGL resources failed to load!");
      }
      PF_OutData out{};
      try {
        // Unlike the others, this check throws a PF_Err rather than a fault. It also fills the
        // host's out data with the message and the flag that asks the host to display it.
        CheckFramebufferBeforeRender(nullptr, &out);
        ADD_FAILURE() << "complete without attachment";
      } catch (PF_Err e) {
        EXPECT_EQ(e, PF_Err_INTERNAL_STRUCT_DAMAGED);
      }
      EXPECT_STREQ(out.return_msg, "Framebuffer incomplete, missing attachment!");
      EXPECT_TRUE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
      // A texture name without storage is an incomplete attachment.
      GLuint empty = 0;
      glGenTextures(1, &empty);
      glBindTexture(GL_TEXTURE_2D, empty);
      glBindTexture(GL_TEXTURE_2D, 0);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, empty, 0);
      EXPECT_STREQ(DescribeFramebufferStatus(), "Framebuffer incomplete, incomplete attachment!");
      glDeleteTextures(1, &empty);
      // Attaching a real texture makes the framebuffer complete again.
      MakeReadyToRender(*rd, rd->mTexRGBA);
      EXPECT_STREQ(DescribeFramebufferStatus(), "OK");
      try {
        // -1 names no texture, so binding the sampler fails with Fault 6.
        BindSamplerTexture(rd->mProgramPass1, static_cast<GLuint>(-1), "inputTex");
        ADD_FAILURE() << "bound";
      } catch (const AESDK_OpenGL_Fault& fault) {
        EXPECT_EQ(fault.code(), 6);
      }
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      wglMakeCurrent(nullptr, nullptr);
    }).join();
    EXPECT_EQ(CountLines("[GL_base] FRAGMENT_COMPILE_FAIL: "), 1u);
    EXPECT_EQ(CountLines("[GL_base] VERTEX_COMPILE_FAIL: "), 1u);
    EXPECT_EQ(CountLines("[GL_base] FBO_INCOMPLETE: FBO INCOMPLETE @ MakeReadyToRender (texture=0, FBO="), 1u);
    EXPECT_EQ(CountLines("Framebuffer incomplete, missing attachment!"), 1u);
    // None of these failures produces a line of the GL-error form in the log.
    EXPECT_EQ(CountLines("GL_ERROR @"), 0u);
    ReleaseGLContexts();
  });
}

// A per-thread context that cannot be made current is Fault 1 from the
// thread's start-up; the thread's next frame starts over cleanly.
TEST(OpenGLFramework, ThreadStartupFaultsReachTheCaller) {
  InChild([] {
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    std::thread([] {
      // The faults are set on the render thread itself, so the thread's first make-current call
      // fails.
      KalvWgl::SetFaults(MakeCurrentFails(1));
      try {
        StartThreadGLRenderer(World(8, 8));
        ADD_FAILURE() << "started";
      } catch (const AESDK_OpenGL_Fault& fault) {
        EXPECT_EQ(fault.code(), 1);
      }
      KalvWgl::ClearFaults();
      // The same thread tries again with the faults cleared. Start-up runs from the beginning and
      // builds its programs.
      auto rd = StartThreadGLRenderer(World(8, 8));
      EXPECT_TRUE(rd->started);
      EXPECT_NE(rd->mProgramPass3, 0u);
      wglMakeCurrent(nullptr, nullptr);
    }).join();
    ReleaseGLContexts();
  });
}

// A render thread whose start-up fails at any step keeps nothing of it: the
// WGL layer holds only the root's window, device context, context and class
// however often the thread retries, the thread starts once the fault is
// gone, and after set-down nothing is left at all.
TEST(OpenGLFramework, FailedThreadStartsLeaveNothingBehind) {
  // Builds switches with exactly one flag set to true, chosen through a pointer to a member.
  auto with = [](bool KalvWgl::FaultSwitches::*flag) {
    KalvWgl::FaultSwitches s;
    s.*flag = true;
    return s;
  };
  const RootFault faults[] = {
      {"class registration", with(&KalvWgl::FaultSwitches::failRegisterClass)},
      {"window", with(&KalvWgl::FaultSwitches::failCreateWindow)},
      {"device context", with(&KalvWgl::FaultSwitches::failGetDC)},
      {"pixel format", with(&KalvWgl::FaultSwitches::failSetPixelFormat)},
      {"context", with(&KalvWgl::FaultSwitches::failCreateContext)},
      {"make-current", MakeCurrentFails(1)},
  };
  InChild([&] {
    // Root and render data on this one thread, so set-down can destroy the
    // windows it finds.
    ASSERT_EQ(EnsureRootGLContext(), PF_Err_NONE);
    const KalvWgl::Records rootOnly = KalvWgl::Snapshot();
    // One of each, all belonging to the root.
    ASSERT_EQ(rootOnly.liveWindows, 1u);
    ASSERT_EQ(rootOnly.liveDeviceContexts, 1u);
    ASSERT_EQ(rootOnly.liveContexts, 1u);
    ASSERT_EQ(rootOnly.registeredClasses.size(), 1u);
    for (const RootFault& f : faults) {
      SCOPED_TRACE(f.name);
      // Three attempts per fault show that failed start-ups do not pile up objects.
      for (int attempt = 0; attempt < 3; ++attempt) {
        KalvWgl::SetFaults(f.switches);
        try {
          StartThreadGLRenderer(World(8, 8));
          ADD_FAILURE() << "started";
        } catch (const AESDK_OpenGL_Fault& fault) {
          EXPECT_EQ(fault.code(), 1);
        }
        KalvWgl::ClearFaults();
        const KalvWgl::Records now = KalvWgl::Snapshot();
        EXPECT_EQ(now.liveWindows, rootOnly.liveWindows) << "attempt " << attempt;
        EXPECT_EQ(now.liveDeviceContexts, rootOnly.liveDeviceContexts) << "attempt " << attempt;
        EXPECT_EQ(now.liveContexts, rootOnly.liveContexts) << "attempt " << attempt;
        EXPECT_EQ(now.registeredClasses, rootOnly.registeredClasses) << "attempt " << attempt;
        // After a failure the thread's data stays unstarted with every handle null, which is what
        // lets the next attempt start from scratch.
        const auto rd = GetThreadGLRenderData();
        EXPECT_FALSE(rd->started);
        EXPECT_EQ(rd->window, nullptr);
        EXPECT_EQ(rd->deviceContext, nullptr);
        EXPECT_EQ(rd->glContext, nullptr);
        EXPECT_TRUE(rd->windowClassName.empty());
      }
    }
    auto rd = StartThreadGLRenderer(World(8, 8));
    EXPECT_TRUE(rd->started);
    // Two windows: the root's and this thread's.
    EXPECT_EQ(KalvWgl::Snapshot().liveWindows, 2u);
    // The last reference and the current context are dropped before set-down. Set-down can then
    // destroy this thread's window, context and class, and the checks below expect none left and
    // no leak line.
    rd.reset();
    wglMakeCurrent(nullptr, nullptr);
    ReleaseGLContexts();
    const KalvWgl::Records after = KalvWgl::Snapshot();
    EXPECT_EQ(after.liveWindows, 0u);
    EXPECT_EQ(after.liveDeviceContexts, 0u);
    EXPECT_EQ(after.liveContexts, 0u);
    EXPECT_TRUE(after.registeredClasses.empty());
    EXPECT_EQ(CountLines("WINDOW_LEAK"), 0u);
  });
}

}  // namespace
