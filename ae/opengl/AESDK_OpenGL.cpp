/*
 * Manages WGL OpenGL contexts on Windows. A single root context lives on a hidden window, each
 * thread has its own render data, and glbinding is set up under one context handle.
 * EnsureRootGLContext creates the root once under the GL mutex and restores the caller's current
 * context afterwards. AESDK_OpenGL_Startup makes the window, device context and context, and rolls
 * all of them back if any step throws. The root is a legacy context used to look up the WGL
 * extension entry points; contexts that share with it are created through
 * wglCreateContextAttribsARB at version 3.3. A one-time probe chooses a half-float render target
 * or falls back to RGBA8.
 */
#include "ae/opengl/AESDK_OpenGL.h"

#include <glbinding/Binding.h>
#include <glbinding/Meta.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "ae/KalvDiagLog.h"
#include "ae/KalvFailureReport.h"
#include "ae/opengl/AESDK_OpenGLFault.h"

using namespace gl;

namespace AESDK_OpenGL {

namespace {

// Every context uses this same glbinding handle; UseBinding selects it on the calling thread.
constexpr glbinding::ContextHandle kBindingHandle = 1;
constexpr int kMaxDrainedErrors = 64;

struct GLState {
  // Recursive because EnsureRootGLContext holds it while CreateWGLContext and PrintGLInfo, reached
  // through start-up, lock it again.
  std::recursive_mutex mutex;  // the GL mutex: root, map, binding set-up
  std::shared_ptr<AESDK_OpenGL_EffectCommonData> root;
  // Keyed by the slot id that each thread stores in tThreadSlotId.
  std::map<int32_t, std::shared_ptr<KalvotypeGLRenderData>> perThread;
  bool bindingInitialised = false;
  // Filled when the root context is created; shared contexts are made later through
  // createContextAttribs.
  PFNWGLGETEXTENSIONSSTRINGARBPROC getExtensionsString = nullptr;
  PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs = nullptr;
};

GLState& State() {
  static GLState state;
  return state;
}

std::atomic<int32_t> gThreadSlotCounter{0};
std::atomic<int32_t> gWindowClassCounter{0};
// -1 means this thread has no slot yet.
thread_local int32_t tThreadSlotId = -1;
std::atomic<GLLogFunction> gLogCallback{nullptr};
std::atomic<GLFormatOverrideFunction> gFormatOverride{nullptr};

std::once_flag gProbeOnce;
// Half-float default, replaced by RGBA8 only if the probe rejects it.
GLenum gProbedFormat = GL_RGBA16F;
GLenum gProbedType = GL_HALF_FLOAT;
std::atomic<RenderTargetCheck> gRenderTargetCheck{nullptr};

// The log helpers' two queries, bound to this thread's current context.
unsigned QueryFramebufferStatus(unsigned target) {
  return static_cast<unsigned>(glCheckFramebufferStatus(static_cast<GLenum>(target)));
}
unsigned QueryError() { return static_cast<unsigned>(glGetError()); }
// Handed to the log helpers on the first EnsureRootGLContext.
const KalvGLLogQueries kLogQueries = {&QueryFramebufferStatus, &QueryError};

void UseBinding() { glbinding::Binding::useContext(kBindingHandle); }

// Reads the extensions of the current context.
std::set<std::string> CurrentExtensions() {
  // Counts the extensions, then fetches each name by index; null names are skipped.
  std::set<std::string> result;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
    if (name) result.insert(reinterpret_cast<const char*>(name));
  }
  return result;
}

// Deletes a context made here when a later step fails before it is handed out.
struct ContextGuard {
  HGLRC context;
  // Made non-current first if it is current on this thread, then deleted.
  ~ContextGuard() {
    if (context) {
      if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context);
    }
  }
  // Hands the context out; the destructor then has nothing to delete.
  HGLRC Release() {
    HGLRC c = context;
    context = nullptr;
    return c;
  }
};

// Releases the context, device context, window and class of an object, in
// reverse order of making, and forgets them. A hidden window belongs to the
// thread that made it: from another thread it cannot be destroyed, is left
// to process exit (reported) and keeps its class registered.
void ReleaseHiddenWindowObjects(AESDK_OpenGL_EffectCommonData& object) {
  // Releases in order: context, then device context, window and class.
  if (object.glContext) {
    if (wglGetCurrentContext() == object.glContext) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(object.glContext);
    object.glContext = nullptr;
  }
  object.extensions.clear();
  if (object.window) {
    if (object.deviceContext) ReleaseDC(object.window, object.deviceContext);
    object.deviceContext = nullptr;
    const HWND window = object.window;
    object.window = nullptr;
    if (!DestroyWindow(window)) {
      char message[256];
      std::snprintf(message, sizeof message, "hidden window of class %s not destroyed (error %lu): left to process exit",
                    object.windowClassName.c_str(), static_cast<unsigned long>(GetLastError()));
      LogThroughGLCallback("WINDOW_LEAK", message);
      object.windowClassName.clear();
      return;
    }
  }
  // Uses the same module handle the class was registered with.
  if (!object.windowClassName.empty()) UnregisterClassA(object.windowClassName.c_str(), GetModuleHandleA(nullptr));
  object.windowClassName.clear();
}

// Undoes a start-up that did not finish, so a retry starts from nothing.
struct StartupRollback {
  AESDK_OpenGL_EffectCommonData& object;
  bool finished = false;
  ~StartupRollback() {
    // `finished` is set only after the last start-up step, so any throw before it releases
    // everything made so far.
    if (!finished) ReleaseHiddenWindowObjects(object);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

AESDK_OpenGL_EffectCommonData::~AESDK_OpenGL_EffectCommonData() {
  // Clears whatever context is current on the destroying thread before releasing this object's
  // context.
  wglMakeCurrent(nullptr, nullptr);
  ReleaseHiddenWindowObjects(*this);
}

KalvotypeGLRenderData::~KalvotypeGLRenderData() {
  // Names belong to this context: delete them only when it became current,
  // never in whatever context the destroying thread has.
  if (glContext && deviceContext && wglMakeCurrent(deviceContext, glContext)) {
    // Binding selected after the make-current, so the deletes go to this context.
    UseBinding();
    const GLuint textures[] = {mOutputFrameTexture, mTexRGBA,      mTexCMYK,     mTexHalftone,
                               mTexHaloHFull,       mTexHaloVFull, mTexHaloHHalf, mTexHaloVHalf};
    for (GLuint t : textures) {
      if (t) glDeleteTextures(1, &t);
    }
    const GLuint programs[] = {mProgramSwizzleIn, mProgramSwizzleOut, mProgramPass1, mProgramPass2,
                               mProgramPass3,     mProgramHaloH,      mProgramHaloV};
    for (GLuint p : programs) {
      if (p) glDeleteProgram(p);
    }
    if (mFramebuffer) glDeleteFramebuffers(1, &mFramebuffer);
    if (mRenderbuffer) glDeleteRenderbuffers(1, &mRenderbuffer);
    if (mVertexBuffer) glDeleteBuffers(1, &mVertexBuffer);
    if (mVertexArray) glDeleteVertexArrays(1, &mVertexArray);
  }
}

// ---------------------------------------------------------------------------
// Root and per-thread render data
// ---------------------------------------------------------------------------

PF_Err EnsureRootGLContext() {
  GLState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  // Later calls return at once while the root exists.
  if (state.root) return PF_Err_NONE;
  // The callbacks stay installed even if creating the root fails.
  SetGLLogCallback(&GLLogCallback);
  SetGLFormatOverrideCallback(&GLFormatOverrideCallback);
  SetGLLogQueries(&kLogQueries);

  // Start-up makes its own context current, so the caller's context is saved first.
  const CapturedGLContext captured = CaptureCurrentGLContext();
  // A failed root goes before the host's context comes back: its destructor
  // releases the thread's current context.
  auto dropRootAndRestore = [&] {
    state.root.reset();
    RestoreGLContext(captured);
  };
  try {
    state.root = std::make_shared<AESDK_OpenGL_EffectCommonData>();
    AESDK_OpenGL_Startup(*state.root, nullptr);
    LogGLErrors("after AESDK_OpenGL_Startup(root)");
    // Restored on success as well, so the host's context is current again whichever way this
    // returns.
    RestoreGLContext(captured);
    return PF_Err_NONE;
  } catch (PF_Err e) {
    dropRootAndRestore();
    DiagLog("EnsureRootGLContext: PF_Err thrown = %d", e);
    return e;
  } catch (const AESDK_OpenGL_Fault& fault) {
    dropRootAndRestore();
    return ReportOpenGLFault(fault, "EnsureRootGLContext", nullptr);
  } catch (const std::bad_alloc&) {
    dropRootAndRestore();
    return ReportBadAlloc("EnsureRootGLContext", nullptr);
  } catch (...) {
    dropRootAndRestore();
    return ReportUnknownException("EnsureRootGLContext", nullptr);
  }
}

std::shared_ptr<KalvotypeGLRenderData> GetThreadGLRenderData() {
  GLState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (tThreadSlotId != -1) {
    auto found = state.perThread.find(tThreadSlotId);
    if (found != state.perThread.end() && found->second) return found->second;
  }
  // A new slot is made when the thread has none, or when its entry is gone after
  // ReleaseGLContexts. The pre-increment makes the first id 1, so an id never equals -1.
  tThreadSlotId = ++gThreadSlotCounter;
  auto renderData = std::make_shared<KalvotypeGLRenderData>();
  // The map holds one reference, so clearing it does not destroy data that a caller still holds.
  state.perThread[tThreadSlotId] = renderData;
  return renderData;
}

std::shared_ptr<AESDK_OpenGL_EffectCommonData> RootGLContext() {
  GLState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return state.root;
}

void ReleaseGLContexts() {
  GLState& state = State();
  // Captured before the release, because the root's destructor clears this thread's current
  // context.
  const CapturedGLContext captured = CaptureCurrentGLContext();
  {
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.perThread.clear();
    state.root.reset();
  }
  RestoreGLContext(captured);
}

// ---------------------------------------------------------------------------
// Start-up, windows, contexts
// ---------------------------------------------------------------------------

void AESDK_OpenGL_Startup(AESDK_OpenGL_EffectCommonData& object, AESDK_OpenGL_EffectCommonData* share) {
  StartupRollback rollback{object};
  object.window = CreateHiddenGLWindow(object.windowClassName);
  object.deviceContext = GetDC(object.window);
  if (!object.deviceContext) throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
  // With no share, this is the root path that also looks up the WGL functions.
  object.glContext = CreateWGLContext(object.deviceContext, share ? share->glContext : nullptr);
  PrintGLInfo();
  // Read from the context CreateWGLContext just made current.
  object.extensions = CurrentExtensions();
  rollback.finished = true;
}

HWND CreateHiddenGLWindow(std::string& windowClassName) {
  // Each object gets its own class name: counter 0 gives AESDK_OpenGL_Win_Class0.
  windowClassName = "AESDK_OpenGL_Win_Class" + std::to_string(gWindowClassCounter++);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = windowClassName.c_str();
  if (!RegisterClassExA(&windowClass)) {
    windowClassName.clear();  // not ours to unregister
    throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
  }
  HWND window = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, windowClassName.c_str(), "OpenGL-using FBOs in AE",
                                0, 0, 0, 8, 8, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) {
    UnregisterClassA(windowClassName.c_str(), windowClass.hInstance);
    windowClassName.clear();
    throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
  }
  return window;
}

// Picks a 32-bit RGBA pixel format for the device context, then takes one of two paths. Without
// share, it creates a legacy context and looks up the WGL extension functions into the shared
// state. With share, it creates a 3.3 context sharing names with it. Either way the returned
// context is left current.
HGLRC CreateWGLContext(HDC deviceContext, HGLRC share) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(deviceContext, &pfd);
  if (format == 0 || !SetPixelFormat(deviceContext, format, &pfd)) throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);

  GLState& state = State();
  if (!share) {
    // The guard deletes the legacy context if any lookup below throws.
    ContextGuard legacy{wglCreateContext(deviceContext)};
    if (!legacy.context || !wglMakeCurrent(deviceContext, legacy.context)) {
      throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
    }
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.getExtensionsString =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    if (!state.getExtensionsString) throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
    // Reset so that a lookup failing here cannot leave an older pointer in place.
    state.createContextAttribs = nullptr;
    const char* extensions = state.getExtensionsString(deviceContext);
    // A plain substring test on the extension string.
    if (extensions && std::strstr(extensions, "WGL_ARB_create_context")) {
      state.createContextAttribs =
          reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(wglGetProcAddress("wglCreateContextAttribsARB"));
    }
    if (!state.createContextAttribs) throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
    return legacy.Release();  // the root stays a legacy context
  }

  PFNWGLCREATECONTEXTATTRIBSARBPROC create = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Copied under the lock and called outside it. It stays null until a root has been created, so
    // a shared context then fails.
    create = state.createContextAttribs;
  }
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0};
  ContextGuard context{create ? create(deviceContext, share, attributes) : nullptr};
  if (!context.context || !wglMakeCurrent(deviceContext, context.context)) {
    throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
  }
  return context.Release();
}

void PrintGLInfo() {
  {
    GLState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // glbinding is initialised once per process, under the GL mutex.
    if (!state.bindingInitialised) {
      glbinding::Binding::initialize(kBindingHandle, true, true);
      state.bindingInitialised = true;
    }
  }
  // Selected for this thread before the version and vendor queries.
  UseBinding();
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // Printed to stdout, not to the diagnostic log.
  std::printf("\nOpenGL Version:  %d.%d\nOpenGL Vendor:   %s\nOpenGL Renderer: %s\nOpenGL Revision: %d (gl.xml)\n\n",
              major, minor, vendor ? vendor : "", renderer ? renderer : "", glbinding::Meta::glRevision());
  std::fflush(stdout);
}

void SetPluginContext(KalvotypeGLRenderData& renderData) {
  // Throws when the context cannot be made current, so no GL call runs in the wrong context.
  if (!wglMakeCurrent(renderData.deviceContext, renderData.glContext)) {
    throw AESDK_OpenGL_Fault(AESDK_OpenGL_OS_Load_Err);
  }
  UseBinding();
}

CapturedGLContext CaptureCurrentGLContext() { return {wglGetCurrentDC(), wglGetCurrentContext()}; }

void RestoreGLContext(const CapturedGLContext& captured) {
  // Skips the make-current when the saved pair is already current.
  if (wglGetCurrentDC() == captured.deviceContext && wglGetCurrentContext() == captured.glContext) return;
  wglMakeCurrent(captured.deviceContext, captured.glContext);
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void SetGLLogCallback(GLLogFunction callback) { gLogCallback = callback; }
void SetGLFormatOverrideCallback(GLFormatOverrideFunction callback) { gFormatOverride = callback; }

void OverrideGLFormat(GLenum* internalFormat, GLenum* type) {
  // Loaded once, so the function tested is the one called.
  if (GLFormatOverrideFunction override = gFormatOverride.load()) override(internalFormat, type);
}

void LogThroughGLCallback(const char* tag, const char* message) {
  if (GLLogFunction log = gLogCallback.load()) log(tag, message);
}

void GLLogCallback(const char* tag, const char* message) {
  DiagLog("[GL_base] %s: %s", tag ? tag : "?", message ? message : "");
}

void GLFormatOverrideCallback(GLenum* internalFormat, GLenum* type) {
  // The probe runs lazily on the first override, which needs a current context.
  ProbeFloatRenderTarget();
  if (internalFormat) *internalFormat = gProbedFormat;
  if (type) *type = gProbedType;
}

// ---------------------------------------------------------------------------
// Render-target probe
// ---------------------------------------------------------------------------

void SetRenderTargetCheckForTesting(RenderTargetCheck check) { gRenderTargetCheck = check; }

void ProbeFloatRenderTarget() {
  // Runs once per process, in whatever context is current on the first call; every later caller
  // gets that result.
  std::call_once(gProbeOnce, [] {
    GLint texture = 0, framebuffer = 0;
    // Saves the bindings because the test rebinds the 2D texture and the framebuffer.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    RenderTargetCheck check = gRenderTargetCheck.load();
    // A check installed through SetRenderTargetCheckForTesting replaces the real test.
    const bool half = check ? check(GL_RGBA16F, GL_HALF_FLOAT) : IsRenderTargetFormatComplete(GL_RGBA16F, GL_HALF_FLOAT);
    if (!half) {
      gProbedFormat = GL_RGBA8;
      gProbedType = GL_UNSIGNED_BYTE;
      DiagLogText("Float-target probe: RGBA16F REJECTED \xE2\x80\x94 falling back to RGBA8");
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  });
}

void ProbedRenderTargetFormat(GLenum* internalFormat, GLenum* type) {
  // Same probe as the override, but both pointers must be non-null here.
  ProbeFloatRenderTarget();
  *internalFormat = gProbedFormat;
  *type = gProbedType;
}

bool IsRenderTargetFormatComplete(GLenum internalFormat, GLenum type) {
  GLuint framebuffer = 0, texture = 0;
  glGenFramebuffers(1, &framebuffer);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
  // A 4 × 4 texture with no data is enough for the completeness check.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), 4, 4, 0, GL_RGBA, type, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glDeleteTextures(1, &texture);
  glDeleteFramebuffers(1, &framebuffer);
  // A lost context may answer an error forever: the drain is bounded.
  for (int i = 0; i < kMaxDrainedErrors && glGetError() != GL_NO_ERROR; ++i) {
  }
  return status == GL_FRAMEBUFFER_COMPLETE;
}

const char* DescribeFramebufferStatus() {
  // Reports on the framebuffer currently bound to GL_FRAMEBUFFER in the current context.
  switch (glCheckFramebufferStatus(GL_FRAMEBUFFER)) {
    case GL_FRAMEBUFFER_COMPLETE: return "OK";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "Framebuffer incomplete, incomplete attachment!";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "Framebuffer incomplete, missing attachment!";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "Framebuffer incomplete, missing draw buffer!";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "Framebuffer incomplete, missing read buffer!";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "Unsupported framebuffer format!";
    default: return "Unknown error!";
  }
}

}  // namespace AESDK_OpenGL
