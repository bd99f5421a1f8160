// The Win32 stand-in: events and waits, handle bookkeeping, and module
// resources found only in the module asked for.
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/KalvWin32.h"

namespace {

// Default language for FirstByte. Type, id and language all take part in a lookup, so passing 0
// instead must miss.
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Finds the module that contains an address. The unchanged-refcount flag means the handle needs no
// release, and a failed call leaves nullptr.
HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(address), &module));
  return module;
}

// First byte of RCDATA id in module, or -1 when the lookup fails.
int FirstByte(HMODULE module, WORD id, WORD language = kEnglishUs) {
  HRSRC found = FindResourceExW(module, RT_RCDATA, MAKEINTRESOURCEW(id), language);
  if (found == nullptr) return -1;
  const void* data = LockResource(LoadResource(module, found));
  if (data == nullptr || SizeofResource(module, found) == 0) return -1;
  return *static_cast<const unsigned char*>(data);
}

// Empty function whose address lies in the test's own module, so ModuleOf can find that module.
void ThisModuleMarker() {}

TEST(Win32StandIn, AutoResetEventReleasesOneWaitAndTimesOut) {
  // The count is taken relative to its starting value, so handles left open elsewhere do not break
  // the balance check.
  const int before = KalvWin32::LiveHandleCount();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(KalvWin32::LiveHandleCount(), before + 1);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  // The setter signals after 20 ms, so the INFINITE wait below must really block and then be
  // woken.
  std::thread setter([event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // Join before the next wait so the SetEvent has surely finished.
  setter.join();
  // Auto-reset: the wait consumed the signal.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_EQ(KalvWin32::LiveHandleCount(), before);
}

TEST(Win32StandIn, ManualResetEventStaysSignalled) {
  // Manual reset, created signalled: successful waits leave the signal in place until ResetEvent.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Win32StandIn, ClosedHandleIsAnErrorNotACrash) {
  // Clearing first makes the count of 2 below cover only the second CloseHandle and the wait on
  // the closed handle.
  KalvWin32::ClearErrors();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(KalvWin32::Errors().size(), 2u);
  KalvWin32::ClearErrors();
}

TEST(Win32StandIn, InjectedFailuresHitTheNamedCallOnly) {
  KalvWin32::ResetFaults();
  // Failing call number 2 only: the first and third creations succeed, and the failed call is
  // still counted, giving 3.
  KalvWin32::FailCall("CreateEventW", 2);
  HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE third = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(KalvWin32::CallCount("CreateEventW"), 3u);
  CloseHandle(first);
  CloseHandle(third);
  // Reset so the fault does not carry into later tests.
  KalvWin32::ResetFaults();
}

TEST(Win32StandIn, ResourcesComeFromTheModuleAskedFor) {
  // The decoy library exports the resource symbol too, which gives an address inside a second
  // module.
  void* decoy = dlopen(KALV_DECOY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(decoy, nullptr) << dlerror();
  const void* decoyExport = dlsym(decoy, KALV_WIN32_RESOURCE_SYMBOL);
  ASSERT_NE(decoyExport, nullptr);

  const HMODULE self = ModuleOf(reinterpret_cast<const void*>(&ThisModuleMarker));
  const HMODULE library = ModuleOf(decoyExport);
  const HMODULE win32 = ModuleOf(reinterpret_cast<const void*>(&FindResourceExW));
  ASSERT_NE(self, library);

  HMODULE program = nullptr;
  // A null name gives the program module, which must be the test executable.
  ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &program));
  EXPECT_EQ(program, self);

  // The same id gives 0xE0 here and 0xD0 in the library, so each lookup stays inside the module it
  // was given.
  EXPECT_EQ(FirstByte(self, 30001), 0xE0);
  EXPECT_EQ(FirstByte(library, 30001), 0xD0);
  // A module without resources finds none, even though others export them.
  EXPECT_EQ(FirstByte(win32, 30001), -1);
  // Type, id and language must all match.
  EXPECT_EQ(FirstByte(self, 30009), -1);
  EXPECT_EQ(FirstByte(self, 30001, 0), -1);
  // Resource type 3 instead of RCDATA misses.
  EXPECT_EQ(FindResourceExW(self, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(30001), kEnglishUs), nullptr);
  HRSRC last = FindResourceExW(library, RT_RCDATA, MAKEINTRESOURCEW(30008), kEnglishUs);
  EXPECT_EQ(SizeofResource(library, last), 7u);
  dlclose(decoy);
}

TEST(Win32StandIn, EachResourceStepCanBeMadeToFail) {
  const HMODULE self = ModuleOf(reinterpret_cast<const void*>(&ThisModuleMarker));
  // Each step fails once. FirstByte returns -1 whichever step fails, and the next call succeeds.
  for (const char* step : {"FindResourceExW", "LoadResource", "LockResource", "SizeofResource"}) {
    KalvWin32::ResetFaults();
    KalvWin32::FailCall(step, 1);
    EXPECT_EQ(FirstByte(self, 30002), -1) << step;
    EXPECT_EQ(FirstByte(self, 30002), 0xE0) << step;  // only the first call failed
  }
  KalvWin32::ResetFaults();
  KalvWin32::FailCall("GetModuleHandleExW", 1);
  // Preset to a non-null value, so the check below shows that the failure writes nullptr.
  HMODULE module = reinterpret_cast<HMODULE>(1);
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&ThisModuleMarker), &module));
  EXPECT_EQ(module, nullptr);
  KalvWin32::ResetFaults();
}

}  // namespace
