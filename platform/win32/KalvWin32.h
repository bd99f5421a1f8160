// The small part of Win32 the Windows plug-in uses, for this Linux build:
// basic types, HRESULT, events with waits, handles, and module resources
// found by module, type, id and language. One shared library, loaded by the
// host and the plug-in alike, so both see the same handles.
//
// A module handle is the load address of the module (as on Windows). A
// module's resources are the directory it exports as
// the function KalvWin32ModuleResources; lookups accept only one that lives in the
// module asked for, never one reached through its dependencies.
//
// Stand-in extras (prefix KalvWin32): call counts, failure injection per
// function and call, live handle counts and the release log shared with the
// Direct3D 12 stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using UINT64 = uint64_t;
using ULONG = uint32_t;
using SIZE_T = size_t;
using HRESULT = int32_t;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using HMODULE = void*;
using HRSRC = void*;
using HGLOBAL = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Integer resource ids and types travel in pointer-typed arguments.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }
#define RT_RCDATA MAKEINTRESOURCEW(10)
inline WORD MAKELANGID(WORD primary, WORD sub) { return WORD((sub << 10) | primary); }
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_ENGLISH_US = 0x01;  // MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) = 1033

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

struct SECURITY_ATTRIBUTES;

extern "C" {

HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();

// flags: FROM_ADDRESS (moduleName is an address inside the module) and
// UNCHANGED_REFCOUNT are supported; the stand-in never changes counts.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

}  // extern "C"

// One resource of a module's directory (integer type and id).
struct KalvWin32Resource {
  WORD type;
  WORD id;
  WORD language;
  const void* data;
  DWORD size;
};
struct KalvWin32ResourceDirectory {
  uint32_t count;
  const KalvWin32Resource* resources;
};
// The function a module exports its directory through (a function, not a
// variable: every module has one, and a shared variable name would be one
// definition too many for the dynamic loader's checkers).
using KalvWin32ResourceDirectoryFn = const KalvWin32ResourceDirectory* (*)();
#define KALV_WIN32_RESOURCE_SYMBOL "KalvWin32ModuleResources"

// Stand-in controls. Function names are the Win32 names ("FindResourceExW").
namespace KalvWin32 {
// The nth call (1-based, counted from the last Reset) of the function fails;
// 0 makes every call fail.
void FailCall(const char* function, unsigned nth);
// Forgets injected failures and call counts.
void ResetFaults();
unsigned CallCount(const char* function);
// Counts one call of a function; true when an injected failure applies to
// this call (used by both stand-ins).
bool NoteCall(const char* function);
// Event handles created and not yet closed.
int LiveHandleCount();
// Releases by both stand-ins in order, e.g. "CloseHandle(event)",
// "ID3D12Fence::Release -> 0".
void AppendReleaseLog(const std::string& entry);
std::vector<std::string> ReleaseLog();
void ClearReleaseLog();
// Stand-in failures of the call protocol (a closed handle waited on ...).
void RecordError(const std::string& text);
std::vector<std::string> Errors();
void ClearErrors();
}  // namespace KalvWin32
