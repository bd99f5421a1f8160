// Test-side control of the WGL layer: fault switches and what it hands out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KalvWgl {

struct FaultSwitches {
  // wglMakeCurrent fails on this call, counted from the last SetFaults
  // (1 = the next call); 0 never fails.
  uint64_t failMakeCurrentAtCall = 0;
  // wglGetProcAddress answers NULL for this name (empty: none).
  std::string failProcAddressName;
  // The extension string lacks WGL_ARB_create_context.
  bool dropCreateContextExtension = false;
  // Each of these calls fails while its switch is on (ERROR_INVALID_OPERATION):
  // RegisterClassExA, CreateWindowExA, GetDC, SetPixelFormat, and context
  // creation through wglCreateContext or the attribute entry point.
  bool failRegisterClass = false;
  bool failCreateWindow = false;
  bool failGetDC = false;
  bool failSetPixelFormat = false;
  bool failCreateContext = false;
};

// Installs the switches and restarts the make-current call count.
void SetFaults(const FaultSwitches& switches);
void ClearFaults();

struct Records {
  std::vector<std::string> registeredClasses;  // in registration order
  size_t liveWindows = 0;
  size_t liveDeviceContexts = 0;  // GetDC minus ReleaseDC
  size_t liveContexts = 0;
  uint64_t makeCurrentCalls = 0;  // since the last SetFaults / ClearFaults
};
Records Snapshot();

// The EGL display every window and context lives on (an EGLDisplay), or null
// when EGL could not give one.
void* Display();

}  // namespace KalvWgl
