/*
 * Implements, for Linux, the Win32 calls the header declares. Events are heap objects kept in a
 * live set under one lock. Module handles are load addresses found through dl_iterate_phdr and
 * dladdr. Resources come from a directory that a module exports as a function. The calls that
 * honour failure injection go through NoteCall, which counts the call in a shared registry and
 * reports whether a configured failure applies; the registry also holds the release log and
 * protocol errors. Failures set a per-thread last error that GetLastError returns.
 */
#include "platform/win32/KalvWin32.h"

#include <dlfcn.h>
#include <link.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

// Shared by every thread behind one mutex. calls maps a function name to how often NoteCall has
// counted it; failures maps it to the call numbers that must fail.
struct Registry {
  std::mutex mutex;
  std::map<std::string, unsigned> calls;
  std::map<std::string, std::set<unsigned>> failures;  // 0 = every call
  std::vector<std::string> releaseLog;
  std::vector<std::string> errors;
};
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static destructor
  return *registry;
}

// Appends under the registry lock. Used for protocol misuse such as an unknown handle; the caller
// itself sees only a FALSE or failed result plus a last error.
void RecordError(const std::string& text) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.errors.push_back(text);
}

// Per thread, as GetLastError reads it. Success paths leave it unchanged, so it holds the code of
// the thread's last failure.
thread_local DWORD lastError = 0;
constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorNotEnoughMemory = 8;
constexpr DWORD kErrorResourceNotFound = 1814;
constexpr DWORD kErrorModNotFound = 126;

// Events: real waits on a condition variable.
struct Event {
  static constexpr uint32_t kMagic = 0x45564E54;  // "EVNT"
  uint32_t magic = kMagic;
  bool manualReset = false;
  bool signalled = false;
  std::mutex mutex;
  std::condition_variable changed;
};

// Guards the live-event set. SetEvent, ResetEvent and CloseHandle hold it for their whole body, so
// an event cannot be deleted while one of them uses it.
std::mutex handlesMutex;
std::set<Event*>& LiveEvents() {
  // Never destroyed, for the same reason as the registry: a handle closed during static
  // destruction still finds the set.
  static std::set<Event*>* events = new std::set<Event*>;
  return *events;
}

// Call with handlesMutex held: the event stays alive while it is used.
Event* AsEventLocked(HANDLE handle, const char* function) {
  // The handle is the Event pointer itself. It is looked up in the set before any dereference, so
  // a closed or foreign handle is refused without touching its memory.
  Event* event = static_cast<Event*>(handle);
  if (LiveEvents().count(event) == 0) {
    RecordError(std::string(function) + " on a handle that is not open");
    lastError = kErrorInvalidHandle;
    return nullptr;
  }
  return event;
}

// A module's handle is the page of its first loadable segment (where the
// dynamic loader mapped it), the value dladdr reports as dli_fbase.
uintptr_t ModuleBase(const dl_phdr_info* info) {
  // The first PT_LOAD header gives the base: load bias plus its virtual address, rounded down to a
  // 4096-byte page. A module with no loadable segment yields 0, which only the base-0 program
  // search can accept.
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_LOAD)
      return (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr) & ~uintptr_t(0xFFF);
  return 0;
}

struct ModuleSearch {
  uintptr_t base = 0;  // 0: the program itself (the first module listed)
  // Outputs, filled from the first listed module whose base matches.
  uintptr_t foundBase = 0;
  std::string path;
  bool found = false;
};

bool FindModule(ModuleSearch* search) {
  // Returning 1 stops dl_iterate_phdr at the first match. A search for base 0 therefore takes the
  // first module listed, and a specific base takes the module whose first page equals it.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        ModuleSearch* s = static_cast<ModuleSearch*>(data);
        const uintptr_t base = ModuleBase(info);
        if (s->base != 0 && base != s->base) return 0;
        s->foundBase = base;
        s->path = info->dlpi_name ? info->dlpi_name : "";
        s->found = true;
        return 1;
      },
      search);
  return search->found;
}

// The resource directory a module exports, when it is the module's own.
const KalvWin32ResourceDirectory* DirectoryOf(HMODULE module) {
  ModuleSearch search;
  search.base = reinterpret_cast<uintptr_t>(module);
  if (search.base == 0 || !FindModule(&search)) return nullptr;
  // The module is already mapped, so RTLD_NOLOAD only gets a handle and loads nothing. An empty
  // path is passed as nullptr, which dlopen takes to mean the main program.
  void* handle = dlopen(search.path.empty() ? nullptr : search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* symbol = dlsym(handle, KALV_WIN32_RESOURCE_SYMBOL);
  dlclose(handle);  // the module stays loaded: it was loaded before the lookup
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the module's dependencies: accept only its own.
  Dl_info where{};
  if (dladdr(symbol, &where) == 0 || reinterpret_cast<uintptr_t>(where.dli_fbase) != search.base)
    return nullptr;
  // The module's exported function supplies the directory; FindResourceExW hands out pointers into
  // it.
  return reinterpret_cast<KalvWin32ResourceDirectoryFn>(symbol)();
}

}  // namespace

extern "C" {

// Name and security attributes are ignored, so each call makes a new unnamed event. An injected
// failure returns null with the not-enough-memory error.
HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR) {
  if (KalvWin32::NoteCall("CreateEventW")) {
    lastError = kErrorNotEnoughMemory;
    return nullptr;
  }
  Event* event = new Event;
  event->manualReset = manualReset != FALSE;
  event->signalled = initialState != FALSE;
  std::lock_guard<std::mutex> lock(handlesMutex);
  LiveEvents().insert(event);
  return event;
}

// Setting holds the handle table's lock throughout, so a waiter that wakes
// and closes the handle at once cannot free the event under this call.
BOOL SetEvent(HANDLE handle) {
  std::lock_guard<std::mutex> handles(handlesMutex);
  Event* event = AsEventLocked(handle, "SetEvent");
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  // notify_all wakes every waiter. For an auto-reset event, the first waiter to retake the event's
  // mutex clears the flag, and the rest see false and sleep again.
  event->signalled = true;
  event->changed.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  std::lock_guard<std::mutex> handles(handlesMutex);
  Event* event = AsEventLocked(handle, "ResetEvent");
  if (event == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(event->mutex);
  // Waiters are not notified, because clearing the flag can only keep them waiting.
  event->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  if (KalvWin32::NoteCall("WaitForSingleObject")) return WAIT_FAILED;
  Event* event = nullptr;
  {
    std::lock_guard<std::mutex> handles(handlesMutex);
    event = AsEventLocked(handle, "WaitForSingleObject");
  }
  if (event == nullptr) return WAIT_FAILED;  // closing a handle while waiting on it is the caller's fault
  std::unique_lock<std::mutex> lock(event->mutex);
  // INFINITE waits with no deadline. Any other count is a deadline; with 0 the predicate is tested
  // and the call returns at once.
  if (milliseconds == INFINITE) {
    event->changed.wait(lock, [event] { return event->signalled; });
  } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                      [event] { return event->signalled; })) {
    // A timeout leaves the flag as it was.
    return WAIT_TIMEOUT;
  }
  if (!event->manualReset) event->signalled = false;  // auto-reset releases one waiter
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE handle) {
  {
    std::lock_guard<std::mutex> lock(handlesMutex);
    Event* event = static_cast<Event*>(handle);
    // Only events count as handles here. Erase and delete both happen under handlesMutex, so
    // SetEvent or ResetEvent finds the event either whole or gone. Closing the same handle a
    // second time fails with the invalid-handle error.
    if (LiveEvents().erase(event) == 0) {
      RecordError("CloseHandle on a handle that is not open");
      lastError = kErrorInvalidHandle;
      return FALSE;
    }
    delete event;
  }
  // Appended only after the event is deleted, so the log lists completed closes.
  KalvWin32::AppendReleaseLog("CloseHandle(event)");
  return TRUE;
}

DWORD GetLastError() { return lastError; }

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  // A null out-pointer fails without counting a call or setting an error. Otherwise *module starts
  // at null, so every failure below leaves it null.
  if (module == nullptr) return FALSE;
  *module = nullptr;
  if (KalvWin32::NoteCall("GetModuleHandleExW")) {
    lastError = kErrorModNotFound;
    return FALSE;
  }
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    // By name: only the calling program itself (no name) is supported.
    ModuleSearch search;
    // Only the unnamed lookup is served: a search with base 0 returns the first module that
    // dl_iterate_phdr lists.
    if (moduleName != nullptr || !FindModule(&search)) {
      lastError = kErrorModNotFound;
      return FALSE;
    }
    *module = reinterpret_cast<HMODULE>(search.foundBase);
    return TRUE;
  }
  Dl_info info{};
  // With FROM_ADDRESS, moduleName is an address inside the module. The handle is the dli_fbase
  // that dladdr reports for it, the same kind of base that DirectoryOf compares against.
  if (dladdr(reinterpret_cast<const void*>(moduleName), &info) == 0 || info.dli_fbase == nullptr) {
    lastError = kErrorModNotFound;
    return FALSE;
  }
  *module = info.dli_fbase;
  return TRUE;
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  // String types and names are refused; only integer ids, as MAKEINTRESOURCEW makes them, are
  // looked up. The call is counted before the argument checks, so refused calls count too.
  if (KalvWin32::NoteCall("FindResourceExW") || module == nullptr || !IS_INTRESOURCE(type) ||
      !IS_INTRESOURCE(name)) {
    lastError = kErrorResourceNotFound;
    return nullptr;
  }
  const KalvWin32ResourceDirectory* directory = DirectoryOf(module);
  if (directory == nullptr) {
    lastError = kErrorResourceNotFound;
    return nullptr;
  }
  const WORD typeId = WORD(reinterpret_cast<uintptr_t>(type));
  const WORD id = WORD(reinterpret_cast<uintptr_t>(name));
  // Linear search in directory order. The first entry that matches type, id and language exactly
  // wins, with no fallback to another language. For example, RT_RCDATA with id 5 and language 1033
  // matches only an entry {10, 5, 1033}.
  for (uint32_t i = 0; i < directory->count; ++i) {
    const KalvWin32Resource& r = directory->resources[i];
    if (r.type == typeId && r.id == id && r.language == language)
      return const_cast<KalvWin32Resource*>(&r);
  }
  lastError = kErrorResourceNotFound;
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (KalvWin32::NoteCall("LoadResource") || module == nullptr || resource == nullptr) return nullptr;
  return resource;  // the data handle of a module resource is its entry
}

LPVOID LockResource(HGLOBAL data) {
  if (KalvWin32::NoteCall("LockResource") || data == nullptr) return nullptr;
  // Returns the entry's data pointer; nothing is copied.
  return const_cast<void*>(static_cast<const KalvWin32Resource*>(data)->data);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (KalvWin32::NoteCall("SizeofResource") || module == nullptr || resource == nullptr) return 0;
  return static_cast<const KalvWin32Resource*>(resource)->size;
}

}  // extern "C"

namespace KalvWin32 {

// Adds one call number for the function. Several numbers may fail the same function, and adding a
// number twice changes nothing, since failures is a set.
void FailCall(const char* function, unsigned nth) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.failures[function].insert(nth);
}

// Call counts restart together with the faults, so a later FailCall(f, 1) means the next call of
// f.
void ResetFaults() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.failures.clear();
  r.calls.clear();
}

unsigned CallCount(const char* function) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.calls.find(function);
  return it == r.calls.end() ? 0 : it->second;
}

// Counts first, then checks, so the count includes failing calls. For example, after
// FailCall("LoadResource", 2), call 1 counts 1 and passes, call 2 counts 2 and fails, and call 3
// passes; an entry of 0 would fail all three.
bool NoteCall(const char* function) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const unsigned n = ++r.calls[function];
  auto it = r.failures.find(function);
  return it != r.failures.end() && (it->second.count(0) != 0 || it->second.count(n) != 0);
}

// Counts open events under handlesMutex, not the registry lock.
int LiveHandleCount() {
  std::lock_guard<std::mutex> lock(handlesMutex);
  return static_cast<int>(LiveEvents().size());
}

void AppendReleaseLog(const std::string& entry) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.releaseLog.push_back(entry);
}

// Returns a copy taken under the lock.
std::vector<std::string> ReleaseLog() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.releaseLog;
}

void ClearReleaseLog() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.releaseLog.clear();
}

// Forwards to the file-local recorder, so this file's own checks and outside callers fill one
// error list.
void RecordError(const std::string& text) { ::RecordError(text); }

std::vector<std::string> Errors() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.errors;
}

void ClearErrors() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.errors.clear();
}

}  // namespace KalvWin32
