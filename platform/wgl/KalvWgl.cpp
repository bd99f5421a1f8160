// Win32 windows and WGL contexts over one surfaceless EGL display.
#include "platform/wgl/KalvWgl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/wgl/KalvWglControl.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Defined here only when the EGL headers lack it, so eglGetPlatformDisplay below can still name
// the surfaceless platform.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// An HDC is the address of the dc member inside its window, so a device context lives and dies
// with its window. WindowOfDC checks that it belongs to a live window before any field is read. A
// pixelFormat of 0 means not yet set, and the surface exists only after SetPixelFormat succeeds.
struct KalvWglDeviceContext {
  HWND window = nullptr;
  int pixelFormat = 0;
  EGLSurface surface = EGL_NO_SURFACE;
  // DestroyWindow subtracts this from the registry total, so DCs never released do not outlive
  // their window in Snapshot's count.
  size_t handedOut = 0;  // GetDC calls not yet matched by ReleaseDC
};

// DestroyWindow checks thread, the creator's id, against the caller. UnregisterClassA scans
// className to refuse classes that still have windows.
struct KalvWglWindow {
  std::string className;
  DWORD thread = 0;
  KalvWglDeviceContext dc;
};

// wglMakeCurrent sets currentOn and clears it on release or when the thread switches to another
// context. While it names another thread, binding or deleting the context from here is refused.
struct KalvWglContext {
  EGLContext context = EGL_NO_CONTEXT;
  DWORD currentOn = 0;  // thread it is current on, 0 when none
};

namespace {

// The one pixel format: the pbuffer configuration below.
constexpr int kPixelFormat = 1;
// Width and height, in pixels, of the pbuffer each window's device context gets. Windows have no
// pixels of their own.
constexpr int kPbufferSize = 8;

// Empty objects whose addresses serve as distinct non-null handles for the module, the arrow
// cursor and the black brush.
struct ModuleTag {};
struct CursorTag {};
struct BrushTag {};
ModuleTag gModule;
CursorTag gArrowCursor;
BrushTag gBlackBrush;

// display stays EGL_NO_DISPLAY when any setup step fails, and every entry point that needs EGL
// tests that first.
struct DisplayState {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLint depthBits = 0;
};

// Set up lazily and at most once per process, thread-safely, through call_once. A failed setup is
// not retried, so later calls keep seeing no display.
DisplayState& Egl() {
  static DisplayState state;
  static std::once_flag once;
  std::call_once(once, [] {
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
      return;
    }
    const EGLint wanted[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE,        8,               EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,       8,               EGL_ALPHA_SIZE,      8,
                             EGL_DEPTH_SIZE,      8,               EGL_NONE};
    EGLint count = 0;
    // The first call only counts the matches. The second, below, fills a vector of that size.
    if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count <= 0) {
      return;
    }
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(display, wanted, configs.data(), count, &count);
    // EGL matches colour sizes as "at least"; the format promises exactly 8.
    for (EGLConfig config : configs) {
      EGLint r = 0, g = 0, b = 0, a = 0, depth = 0;
      eglGetConfigAttrib(display, config, EGL_RED_SIZE, &r);
      eglGetConfigAttrib(display, config, EGL_GREEN_SIZE, &g);
      eglGetConfigAttrib(display, config, EGL_BLUE_SIZE, &b);
      eglGetConfigAttrib(display, config, EGL_ALPHA_SIZE, &a);
      eglGetConfigAttrib(display, config, EGL_DEPTH_SIZE, &depth);
      // The depth found is kept for ChoosePixelFormat. For example, a config with 24 depth bits
      // lets a descriptor ask for 24 but refuses one asking for 32.
      if (r == 8 && g == 8 && b == 8 && a == 8 && depth >= 8) {
        state.display = display;
        state.config = config;
        state.depthBits = depth;
        return;
      }
    }
  });
  return state;
}

// One mutex guards every field. classes keeps registration order, which Snapshot reports. Atoms
// are handed out in sequence from 0xC000 (0xC000, then 0xC001, and so on) and are not reused after
// an unregister.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, ATOM>> classes;
  std::set<HWND> windows;
  std::set<HGLRC> contexts;
  size_t liveDeviceContexts = 0;
  ATOM nextAtom = 0xC000;
  KalvWgl::FaultSwitches faults;
  uint64_t makeCurrentCalls = 0;
};

// A function-local static, built on first use, so every entry point in the process shares this one
// registry.
Registry& Reg() {
  static Registry registry;
  return registry;
}

// Per thread, as in Win32: each thread has its own last error and its own current DC and context.
thread_local DWORD tLastError = ERROR_SUCCESS;
thread_local HDC tCurrentDC = nullptr;
thread_local HGLRC tCurrentRC = nullptr;

// Exact, case-sensitive name comparison by linear scan. Callers hold the registry lock.
bool ClassExists(const Registry& reg, const std::string& name) {
  return std::any_of(reg.classes.begin(), reg.classes.end(), [&](const auto& c) { return c.first == name; });
}

// Caller holds the registry lock.
HWND WindowOfDC(const Registry& reg, HDC dc) {
  // The comparison uses only the pointer, so a stale or foreign HDC is rejected without being
  // dereferenced.
  for (HWND w : reg.windows) {
    if (&w->dc == dc) {
      return w;
    }
  }
  return nullptr;
}

// When the fault switch drops create-context support, only the first two extension names are
// listed.
const char* ExtensionString(bool withCreateContext) {
  return withCreateContext ? "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_create_context "
                             "WGL_ARB_create_context_profile"
                           : "WGL_ARB_extensions_string WGL_ARB_pixel_format";
}

// Reachable only through wglGetProcAddress. The HDC is ignored, and the fault switch is read under
// the lock.
const char* GetExtensionsStringARB(HDC) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return ExtensionString(!reg.faults.dropCreateContextExtension);
}

// Checks run in this order: display, DC and pixel format give ERROR_INVALID_PIXEL_FORMAT, then an
// unknown share context, then the fault switch. The lock is held across eglCreateContext. The
// returned handle stays in the registry until wglDeleteContext.
HGLRC CreateContextWith(HDC dc, HGLRC share, const EGLint* attributes) {
  DisplayState& egl = Egl();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (egl.display == EGL_NO_DISPLAY || !WindowOfDC(reg, dc) || dc->pixelFormat == 0) {
    tLastError = ERROR_INVALID_PIXEL_FORMAT;
    return nullptr;
  }
  if (share && !reg.contexts.count(share)) {
    tLastError = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  if (reg.faults.failCreateContext) {
    tLastError = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  // New threads start on OpenGL ES; contexts here are desktop OpenGL.
  eglBindAPI(EGL_OPENGL_API);
  // Passing the share context's EGL context makes the new context share objects with it.
  EGLContext context =
      eglCreateContext(egl.display, egl.config, share ? share->context : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    tLastError = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  // The heap pointer itself is the HGLRC that callers hold and that the registry set tracks.
  HGLRC handle = new KalvWglContext;
  handle->context = context;
  reg.contexts.insert(handle);
  return handle;
}

// Reads key/value pairs up to a 0 key, and a null list means no attributes. Any unknown key fails
// with ERROR_INVALID_PARAMETER before anything is created, while flags are accepted and ignored.
// For example, {MAJOR,3, MINOR,3, PROFILE_MASK,compat bit, 0} becomes {EGL major 3, minor 3,
// profile compatibility, EGL_NONE}.
HGLRC CreateContextAttribsARB(HDC dc, HGLRC share, const int* attribList) {
  std::vector<EGLint> attributes;
  int profile = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;  // the WGL default
  bool versioned = false;
  for (const int* a = attribList; a && a[0] != 0; a += 2) {
    switch (a[0]) {
      case WGL_CONTEXT_MAJOR_VERSION_ARB:
        attributes.insert(attributes.end(), {EGL_CONTEXT_MAJOR_VERSION, a[1]});
        versioned = true;
        break;
      case WGL_CONTEXT_MINOR_VERSION_ARB:
        attributes.insert(attributes.end(), {EGL_CONTEXT_MINOR_VERSION, a[1]});
        break;
      case WGL_CONTEXT_PROFILE_MASK_ARB:
        profile = a[1];
        break;
      case WGL_CONTEXT_FLAGS_ARB:
        break;
      default:
        tLastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
  }
  // The profile is passed to EGL only when a major version was given. A mask with both bits set
  // yields compatibility, because only that bit is tested.
  if (versioned) {
    attributes.insert(attributes.end(),
                      {EGL_CONTEXT_OPENGL_PROFILE_MASK, (profile & WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB)
                                                            ? EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT
                                                            : EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT});
  }
  attributes.push_back(EGL_NONE);
  return CreateContextWith(dc, share, attributes.data());
}

}  // namespace

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD error) { tLastError = error; }
// The kernel thread id is never 0, which leaves 0 free to mean "no thread" in currentOn.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// The same handle is returned for any module name.
HMODULE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(&gModule); }
// IDC_ARROW is matched by pointer value, and any other resource id yields null.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR cursorName) {
  return cursorName == IDC_ARROW ? reinterpret_cast<HCURSOR>(&gArrowCursor) : nullptr;
}
HGDIOBJ GetStockObject(int object) { return object == BLACK_BRUSH ? static_cast<HGDIOBJ>(&gBlackBrush) : nullptr; }
// No messages are ever delivered, so the window procedure is not called from here.
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

// cbSize must equal the struct's size exactly. A duplicate name is reported before the fault
// switch is consulted. Only the class name is kept, and the other fields are not stored.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
  if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpszClassName ||
      !windowClass->lpfnWndProc) {
    tLastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (ClassExists(reg, windowClass->lpszClassName)) {
    tLastError = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  if (reg.faults.failRegisterClass) {
    tLastError = ERROR_INVALID_OPERATION;
    return 0;
  }
  ATOM atom = reg.nextAtom++;
  reg.classes.emplace_back(windowClass->lpszClassName, atom);
  return atom;
}

// The instance is ignored. A null name matches nothing and reports ERROR_CLASS_DOES_NOT_EXIST.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto found = std::find_if(reg.classes.begin(), reg.classes.end(),
                            [&](const auto& c) { return className && c.first == className; });
  if (found == reg.classes.end()) {
    tLastError = ERROR_CLASS_DOES_NOT_EXIST;
    return FALSE;
  }
  for (HWND w : reg.windows) {
    if (w->className == found->first) {
      tLastError = ERROR_CLASS_HAS_WINDOWS;
      return FALSE;
    }
  }
  reg.classes.erase(found);
  return TRUE;
}

// Only the class name is consulted, and position, size, parent and styles are ignored.
HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     LPVOID) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (!className || !ClassExists(reg, className)) {
    tLastError = 1407L;  // ERROR_CANNOT_FIND_WND_CLASS
    return nullptr;
  }
  if (reg.faults.failCreateWindow) {
    tLastError = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  HWND window = new KalvWglWindow;
  window->className = className;
  window->thread = GetCurrentThreadId();
  // The back pointer lets a DC name its window.
  window->dc.window = window;
  reg.windows.insert(window);
  return window;
}

// Checks run in this order: the handle must be live, then the caller must be the creating thread.
// The surface is destroyed, outstanding DCs are dropped from the total, and the calling thread's
// current DC is cleared if it was this one. Any context current on the window stays current.
BOOL DestroyWindow(HWND window) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (!reg.windows.count(window)) {
    tLastError = ERROR_INVALID_WINDOW_HANDLE;
    return FALSE;
  }
  // Win32 windows belong to the thread that created them.
  if (window->thread != GetCurrentThreadId()) {
    tLastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  if (window->dc.surface != EGL_NO_SURFACE) {
    eglDestroySurface(Egl().display, window->dc.surface);  // deferred by EGL while current
  }
  reg.liveDeviceContexts -= window->dc.handedOut;
  if (tCurrentDC == &window->dc) {
    tCurrentDC = nullptr;
  }
  reg.windows.erase(window);
  delete window;
  return TRUE;
}

BOOL IsWindow(HWND window) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.windows.count(window) ? TRUE : FALSE;
}

// Every call returns the same pointer and raises the count. Two GetDC calls need two ReleaseDC
// calls to bring handedOut back to 0.
HDC GetDC(HWND window) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (!reg.windows.count(window)) {
    tLastError = ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  if (reg.faults.failGetDC) {
    tLastError = ERROR_INVALID_OPERATION;
    return nullptr;
  }
  ++window->dc.handedOut;
  ++reg.liveDeviceContexts;
  return &window->dc;
}

// Returns 0 without setting the last error for an unknown window, a DC of another window, or more
// releases than gets.
int ReleaseDC(HWND window, HDC dc) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (!reg.windows.count(window) || dc != &window->dc || window->dc.handedOut == 0) {
    return 0;
  }
  --window->dc.handedOut;
  --reg.liveDeviceContexts;
  return 1;
}

// Only nSize, the OpenGL flag, the RGBA type and the depth are checked, and colour sizes are
// ignored. Success always gives the one format.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor) {
  DisplayState& egl = Egl();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (egl.display == EGL_NO_DISPLAY || !WindowOfDC(reg, dc) || !descriptor ||
      descriptor->nSize != sizeof(PIXELFORMATDESCRIPTOR) || !(descriptor->dwFlags & PFD_SUPPORT_OPENGL) ||
      descriptor->iPixelType != PFD_TYPE_RGBA || descriptor->cDepthBits > egl.depthBits) {
    tLastError = ERROR_INVALID_PIXEL_FORMAT;
    return 0;
  }
  return kPixelFormat;
}

// The descriptor is ignored. If pbuffer creation fails, pixelFormat stays 0, so the call may be
// retried.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  DisplayState& egl = Egl();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  // A window's pixel format is set once.
  if (egl.display == EGL_NO_DISPLAY || !WindowOfDC(reg, dc) || format != kPixelFormat || dc->pixelFormat != 0) {
    tLastError = ERROR_INVALID_PIXEL_FORMAT;
    return FALSE;
  }
  if (reg.faults.failSetPixelFormat) {
    tLastError = ERROR_INVALID_OPERATION;
    return FALSE;
  }
  const EGLint size[] = {EGL_WIDTH, kPbufferSize, EGL_HEIGHT, kPbufferSize, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(egl.display, egl.config, size);
  if (surface == EGL_NO_SURFACE) {
    tLastError = ERROR_INVALID_PIXEL_FORMAT;
    return FALSE;
  }
  dc->surface = surface;
  dc->pixelFormat = format;
  return TRUE;
}

// Gives 0 both for an unknown DC and for one whose format is unset.
int GetPixelFormat(HDC dc) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return WindowOfDC(reg, dc) ? dc->pixelFormat : 0;
}

// An empty attribute list leaves the version and profile to EGL's defaults.
HGLRC wglCreateContext(HDC dc) {
  const EGLint none[] = {EGL_NONE};
  return CreateContextWith(dc, nullptr, none);
}

// Deletion is allowed only when the context is current on no thread or on this one. In the latter
// case the thread is released first and its current DC and context are cleared, so they never
// point at freed memory.
BOOL wglDeleteContext(HGLRC context) {
  DisplayState& egl = Egl();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (!reg.contexts.count(context)) {
    tLastError = ERROR_INVALID_OPERATION;
    return FALSE;
  }
  const DWORD self = GetCurrentThreadId();
  if (context->currentOn != 0 && context->currentOn != self) {
    tLastError = ERROR_ACCESS_DENIED;  // current on another thread
    return FALSE;
  }
  if (context->currentOn == self) {
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrentDC = nullptr;
    tCurrentRC = nullptr;
  }
  eglDestroyContext(egl.display, context->context);
  reg.contexts.erase(context);
  delete context;
  return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  DisplayState& egl = Egl();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  // The counter is raised before any check, so failing calls count too. For example, with
  // failMakeCurrentAtCall 3, the third call after SetFaults fails.
  ++reg.makeCurrentCalls;
  if (reg.faults.failMakeCurrentAtCall != 0 && reg.makeCurrentCalls == reg.faults.failMakeCurrentAtCall) {
    tLastError = ERROR_INVALID_OPERATION;
    return FALSE;
  }
  if (egl.display == EGL_NO_DISPLAY) {
    tLastError = ERROR_INVALID_OPERATION;
    return FALSE;
  }
  // Releasing and binding both act on the API bound on this thread.
  eglBindAPI(EGL_OPENGL_API);
  // A null context releases the thread whatever DC is passed, and always returns TRUE.
  if (!context) {
    eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (tCurrentRC && reg.contexts.count(tCurrentRC)) {
      tCurrentRC->currentOn = 0;
    }
    tCurrentDC = nullptr;
    tCurrentRC = nullptr;
    return TRUE;
  }
  if (!reg.contexts.count(context) || !WindowOfDC(reg, dc) || dc->surface == EGL_NO_SURFACE) {
    tLastError = ERROR_INVALID_PIXEL_FORMAT;
    return FALSE;
  }
  const DWORD self = GetCurrentThreadId();
  if (context->currentOn != 0 && context->currentOn != self) {
    tLastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  if (!eglMakeCurrent(egl.display, dc->surface, dc->surface, context->context)) {
    tLastError = ERROR_INVALID_OPERATION;
    return FALSE;
  }
  // Switching a thread from context A to B frees A, so another thread may then make A current.
  if (tCurrentRC && tCurrentRC != context && reg.contexts.count(tCurrentRC)) {
    tCurrentRC->currentOn = 0;
  }
  context->currentOn = self;
  tCurrentDC = dc;
  tCurrentRC = context;
  return TRUE;
}

HGLRC wglGetCurrentContext() { return tCurrentRC; }
HDC wglGetCurrentDC() { return tCurrentDC; }

PROC wglGetProcAddress(LPCSTR name) {
  // The check reads only thread-local state, so it runs before taking the lock.
  if (!name || !tCurrentRC) {
    tLastError = ERROR_INVALID_OPERATION;  // no current context on this thread
    return nullptr;
  }
  bool withCreateContext = true;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.faults.failProcAddressName == name) {
      tLastError = ERROR_INVALID_OPERATION;
      return nullptr;
    }
    withCreateContext = !reg.faults.dropCreateContextExtension;
  }
  // The two ARB entries are served from this layer. Every other name is left to eglGetProcAddress.
  if (std::strcmp(name, "wglGetExtensionsStringARB") == 0) {
    return reinterpret_cast<PROC>(&GetExtensionsStringARB);
  }
  if (std::strcmp(name, "wglCreateContextAttribsARB") == 0) {
    return withCreateContext ? reinterpret_cast<PROC>(&CreateContextAttribsARB) : nullptr;
  }
  return reinterpret_cast<PROC>(eglGetProcAddress(name));
}

namespace KalvWgl {

// Replaces every switch and restarts the make-current count, so failMakeCurrentAtCall counts from
// this call.
void SetFaults(const FaultSwitches& switches) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.faults = switches;
  reg.makeCurrentCalls = 0;
}

void ClearFaults() { SetFaults(FaultSwitches{}); }

// Copies the counts under the lock, with classes in registration order.
Records Snapshot() {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mutex);
  Records records;
  for (const auto& c : reg.classes) {
    records.registeredClasses.push_back(c.first);
  }
  records.liveWindows = reg.windows.size();
  records.liveDeviceContexts = reg.liveDeviceContexts;
  records.liveContexts = reg.contexts.size();
  records.makeCurrentCalls = reg.makeCurrentCalls;
  return records;
}

// Triggers EGL setup on first use and returns EGL_NO_DISPLAY when it failed.
void* Display() { return Egl().display; }

}  // namespace KalvWgl
