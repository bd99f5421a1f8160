// The WGL layer over EGL: the Win32 rules the framework meets, contexts of
// the requested kind, sharing between contexts, and the fault switches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/wgl/KalvWglControl.h"
#include "tests/opengl/KalvGlTestSupport.h"

using namespace gl;

namespace {

// A registered class with one window and its device context, torn down in
// reverse on destruction (each step only when it still applies).
struct Window {
  // hwnd and dc stay null when an earlier step fails; the tests read them to see how far
  // construction got.
  std::string name;
  HWND hwnd = nullptr;
  HDC dc = nullptr;

  // Registers the class, creates an 8 x 8 window and takes its device context, stopping at the
  // first failure.
  explicit Window(const std::string& className) : name(className) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = name.c_str();
    if (!RegisterClassExA(&wc)) return;
    hwnd = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, name.c_str(), "test", 0, 0, 0, 8, 8, nullptr, nullptr,
                           wc.hInstance, nullptr);
    if (hwnd) dc = GetDC(hwnd);
  }
  // Asks for a 32-bit RGBA, OpenGL-capable format with 8 depth bits and sets whichever format is
  // chosen. The && skips SetPixelFormat when ChoosePixelFormat returns 0. The result is false when
  // the device context already has a format.
  bool SetFormat() {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 8;
    const int format = ChoosePixelFormat(dc, &pfd);
    return format != 0 && SetPixelFormat(dc, format, &pfd);
  }
  // IsWindow guards against tests that already released and destroyed the window themselves.
  // UnregisterClassA runs regardless and simply fails when the class is gone or was never
  // registered.
  ~Window() {
    if (hwnd && IsWindow(hwnd)) {
      ReleaseDC(hwnd, dc);
      DestroyWindow(hwnd);
    }
    UnregisterClassA(name.c_str(), GetModuleHandleA(nullptr));
  }
};

// The entry point is handed out only while a context is current, so callers make one current
// first. The attributes request a 3.3 context, and the list ends in 0. The result is null when the
// entry is missing.
HGLRC CreateAttribsContext(HDC dc, HGLRC share) {
  auto create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(wglGetProcAddress("wglCreateContextAttribsARB"));
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0};
  return create ? create(dc, share, attributes) : nullptr;
}

// Binds the current context through the test support, then reads GL_VERSION; a null string becomes
// "".
std::string GlVersion() {
  kalvgltest::BindCurrentContext();
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return version ? version : "";
}

class WglLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before KalvWgl::Display() is first asked for below.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    KalvWgl::ClearFaults();
    ASSERT_NE(KalvWgl::Display(), nullptr) << "no EGL display";
  }
  void TearDown() override {
    // Releases any context a failed test left current so it cannot carry into the next test, and
    // resets the fault switches.
    wglMakeCurrent(nullptr, nullptr);
    KalvWgl::ClearFaults();
  }
};

TEST_F(WglLayerTest, ClassesRegisterOnceAndUnregisterOnlyWithoutWindows) {
  Window w("WglTestClassA");
  ASSERT_NE(w.hwnd, nullptr);
  WNDCLASSEXA again{};
  again.cbSize = sizeof again;
  again.lpfnWndProc = &DefWindowProcA;
  again.lpszClassName = "WglTestClassA";
  // A second registration under the same name is refused while the first stands.
  EXPECT_EQ(RegisterClassExA(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  // Refused because the class still has a live window.
  EXPECT_FALSE(UnregisterClassA("WglTestClassA", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr), nullptr);

  ReleaseDC(w.hwnd, w.dc);
  EXPECT_TRUE(DestroyWindow(w.hwnd));
  // Unregistering works once the window is gone. The second attempt reports that the class does
  // not exist, and the Window destructor's later attempt fails the same way.
  EXPECT_TRUE(UnregisterClassA("WglTestClassA", nullptr));
  EXPECT_FALSE(UnregisterClassA("WglTestClassA", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WglLayerTest, WindowsAreDestroyedOnlyOnTheirOwnThread) {
  Window w("WglTestClassB");
  ASSERT_NE(w.hwnd, nullptr);
  // Starts TRUE so the expectation fails if the thread never assigned it. GetLastError is read
  // inside the thread because the error is kept per thread.
  BOOL fromOther = TRUE;
  DWORD errorOther = 0;
  std::thread([&] {
    fromOther = DestroyWindow(w.hwnd);
    errorOther = GetLastError();
  }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_EQ(errorOther, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(w.hwnd));
  ReleaseDC(w.hwnd, w.dc);
  EXPECT_TRUE(DestroyWindow(w.hwnd));
  EXPECT_FALSE(IsWindow(w.hwnd));
}

TEST_F(WglLayerTest, PixelFormatIsSetOnceAndContextsNeedIt) {
  Window w("WglTestClassC");
  ASSERT_NE(w.dc, nullptr);
  // Context creation needs a pixel format on the device context first.
  EXPECT_EQ(wglCreateContext(w.dc), nullptr) << "no pixel format yet";
  ASSERT_TRUE(w.SetFormat());
  EXPECT_EQ(GetPixelFormat(w.dc), 1);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  // A second SetPixelFormat on the same device context is refused.
  EXPECT_FALSE(SetPixelFormat(w.dc, 1, &pfd));
  HGLRC rc = wglCreateContext(w.dc);
  ASSERT_NE(rc, nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST_F(WglLayerTest, ProcAddressesNeedACurrentContext) {
  Window w("WglTestClassD");
  ASSERT_TRUE(w.SetFormat());
  // No context is current yet, so even WGL extension entries are null.
  EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
  HGLRC rc = wglCreateContext(w.dc);
  ASSERT_TRUE(wglMakeCurrent(w.dc, rc));
  EXPECT_EQ(wglGetCurrentContext(), rc);
  EXPECT_EQ(wglGetCurrentDC(), w.dc);
  auto extensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
  ASSERT_NE(extensions, nullptr);
  EXPECT_NE(std::strstr(extensions(w.dc), "WGL_ARB_create_context"), nullptr);
  EXPECT_NE(wglGetProcAddress("glGenFramebuffers"), nullptr);
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  // Once the context is released, GL entry points are null again.
  EXPECT_EQ(wglGetProcAddress("glGenFramebuffers"), nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST_F(WglLayerTest, LegacyRootAndSharedThreadContextOnAnotherThread) {
  Window root("WglTestClassE");
  ASSERT_TRUE(root.SetFormat());
  HGLRC legacy = wglCreateContext(root.dc);
  ASSERT_TRUE(wglMakeCurrent(root.dc, legacy));
  // rfind(prefix, 0) == 0 tests that the version string starts with "4.5".
  EXPECT_EQ(GlVersion().rfind("4.5", 0), 0u) << GlVersion();
  // An object made in the root is visible to a context that shares it.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // Binding turns the generated name into a texture object; a name that was only generated and
  // never bound is not reported by glIsTexture.
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Released here so the worker thread can make the same legacy context current on its own thread.
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));

  std::string version;
  bool shared = false;
  bool made = false;
  std::thread([&] {
    // The thread's window and context are its own; EGL starts it on ES.
    Window mine("WglTestClassF");
    if (!mine.SetFormat()) return;
    // The root context is borrowed only to reach wglCreateContextAttribsARB and is released again
    // before the thread's own context is made current.
    if (!wglMakeCurrent(root.dc, legacy)) return;  // the attribute entry needs a current context
    // Passing legacy as the share context is what lets the new context see the root's texture
    // name.
    HGLRC rc = CreateAttribsContext(mine.dc, legacy);
    wglMakeCurrent(nullptr, nullptr);
    if (!rc || !wglMakeCurrent(mine.dc, rc)) return;
    made = true;
    version = GlVersion();
    shared = glIsTexture(texture) == GL_TRUE;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(rc);
  }).join();
  EXPECT_TRUE(made);
  EXPECT_EQ(version.rfind("4.5", 0), 0u) << version;
  EXPECT_TRUE(shared);
  // Back on the main thread the texture is deleted with the root context current, before that
  // context itself is deleted.
  ASSERT_TRUE(wglMakeCurrent(root.dc, legacy));
  glDeleteTextures(1, &texture);
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(legacy));
}

TEST_F(WglLayerTest, FaultSwitchesFailTheirCalls) {
  Window w("WglTestClassG");
  ASSERT_TRUE(w.SetFormat());
  HGLRC rc = wglCreateContext(w.dc);
  ASSERT_NE(rc, nullptr);

  KalvWgl::FaultSwitches faults;
  // Only the second wglMakeCurrent fails; the calls before and after it succeed, and the record
  // counts all three, the failed one included.
  faults.failMakeCurrentAtCall = 2;
  KalvWgl::SetFaults(faults);
  EXPECT_TRUE(wglMakeCurrent(w.dc, rc));
  EXPECT_FALSE(wglMakeCurrent(w.dc, rc));
  EXPECT_TRUE(wglMakeCurrent(w.dc, rc));
  EXPECT_EQ(KalvWgl::Snapshot().makeCurrentCalls, 3u);

  faults = {};
  // The name switch fails only that lookup; other names still resolve.
  faults.failProcAddressName = "wglGetExtensionsStringARB";
  KalvWgl::SetFaults(faults);
  EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
  EXPECT_NE(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);

  faults = {};
  // Drops WGL_ARB_create_context from the extension string, and the entry for
  // wglCreateContextAttribsARB disappears with it.
  faults.dropCreateContextExtension = true;
  KalvWgl::SetFaults(faults);
  auto extensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
  ASSERT_NE(extensions, nullptr);
  EXPECT_EQ(std::strstr(extensions(w.dc), "WGL_ARB_create_context"), nullptr);
  EXPECT_EQ(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);

  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
}

// Each creation switch fails its own call, at its place in the usual order
// (class, window, device context, pixel format, context), and what failed
// is not handed out. Switched off, the whole sequence works again.
TEST_F(WglLayerTest, CreationSwitchesFailTheirCallsAndHandOutNothing) {
  // flag points at the one FaultSwitches member a case turns on. stepsMade is how many of the five
  // steps should succeed before that one fails.
  struct Case {
    const char* name;
    bool KalvWgl::FaultSwitches::*flag;
    int stepsMade;
  };
  const Case cases[] = {
      {"class registration", &KalvWgl::FaultSwitches::failRegisterClass, 0},
      {"window", &KalvWgl::FaultSwitches::failCreateWindow, 1},
      {"device context", &KalvWgl::FaultSwitches::failGetDC, 2},
      {"pixel format", &KalvWgl::FaultSwitches::failSetPixelFormat, 3},
      {"context", &KalvWgl::FaultSwitches::failCreateContext, 4},
  };
  // Baseline that every later count is compared against.
  const KalvWgl::Records before = KalvWgl::Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KalvWgl::FaultSwitches faults;
    faults.*c.flag = true;
    KalvWgl::SetFaults(faults);
    {
      Window w("WglTestClassI");
      // Steps are counted in order, and each counts only if all the earlier ones did. The class
      // counts when it is the last one registered. With failGetDC, for example, the class and
      // window make 2 and the null dc stops the count there.
      const std::vector<std::string> classes = KalvWgl::Snapshot().registeredClasses;
      int steps = 0;
      if (!classes.empty() && classes.back() == "WglTestClassI") ++steps;
      if (steps == 1 && w.hwnd) ++steps;
      if (steps == 2 && w.dc) ++steps;
      if (steps == 3 && w.SetFormat()) ++steps;
      HGLRC rc = steps == 4 ? wglCreateContext(w.dc) : nullptr;
      if (rc) ++steps;
      EXPECT_EQ(steps, c.stepsMade);
      // Later steps are skipped after the failure, so the last error still comes from the switched
      // call.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_OPERATION));
      const KalvWgl::Records during = KalvWgl::Snapshot();
      // A window is live only when its step succeeded (stepsMade >= 2), and a device context only
      // when stepsMade >= 3. No context is ever live because the only case that reaches the
      // context step fails it.
      EXPECT_EQ(during.liveWindows, before.liveWindows + (c.stepsMade >= 2 ? 1 : 0));
      EXPECT_EQ(during.liveDeviceContexts, before.liveDeviceContexts + (c.stepsMade >= 3 ? 1 : 0));
      EXPECT_EQ(during.liveContexts, before.liveContexts);
      if (rc) wglDeleteContext(rc);
    }
    // Cleared only after the block has destroyed the window and unregistered the class, so the
    // next case starts with no switch set.
    KalvWgl::ClearFaults();
  }
  {
    // The same class name registers again, which shows each case's destructor unregistered it.
    Window w("WglTestClassI");
    ASSERT_NE(w.dc, nullptr);
    ASSERT_TRUE(w.SetFormat());
    HGLRC rc = wglCreateContext(w.dc);
    EXPECT_NE(rc, nullptr);
    EXPECT_TRUE(wglDeleteContext(rc));
  }
  const KalvWgl::Records after = KalvWgl::Snapshot();
  // Every count and the class list must be back at the baseline once all windows are gone.
  EXPECT_EQ(after.liveWindows, before.liveWindows);
  EXPECT_EQ(after.liveDeviceContexts, before.liveDeviceContexts);
  EXPECT_EQ(after.liveContexts, before.liveContexts);
  EXPECT_EQ(after.registeredClasses, before.registeredClasses);
}

TEST_F(WglLayerTest, RecordsCountWhatIsHandedOut) {
  const KalvWgl::Records before = KalvWgl::Snapshot();
  {
    Window w("WglTestClassH");
    ASSERT_TRUE(w.SetFormat());
    HGLRC rc = wglCreateContext(w.dc);
    const KalvWgl::Records during = KalvWgl::Snapshot();
    EXPECT_EQ(during.liveWindows, before.liveWindows + 1);
    EXPECT_EQ(during.liveDeviceContexts, before.liveDeviceContexts + 1);
    EXPECT_EQ(during.liveContexts, before.liveContexts + 1);
    // The class list keeps registration order, so the newest registration is last.
    EXPECT_EQ(during.registeredClasses.back(), "WglTestClassH");
    // A context current on another thread cannot be deleted from here.
    ASSERT_TRUE(wglMakeCurrent(w.dc, rc));
    BOOL deletedElsewhere = TRUE;
    // The context is current on the main thread, so deleting it from the worker must fail.
    std::thread([&] { deletedElsewhere = wglDeleteContext(rc); }).join();
    EXPECT_FALSE(deletedElsewhere);
    EXPECT_TRUE(wglDeleteContext(rc));  // current here: released first
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
  }
  const KalvWgl::Records after = KalvWgl::Snapshot();
  EXPECT_EQ(after.liveWindows, before.liveWindows);
  EXPECT_EQ(after.liveDeviceContexts, before.liveDeviceContexts);
  EXPECT_EQ(after.liveContexts, before.liveContexts);
  EXPECT_EQ(after.registeredClasses, before.registeredClasses);
}

}  // namespace
