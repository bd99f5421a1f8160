/*
 * Opens the kernel library with dlopen and resolves, for each kernel in the kernel table, its
 * entry and its _Layout function, which checks the buffer count and value size against this build.
 * The checks refuse in a fixed order: an unknown KALV_KERNEL_ISA, an empty path, a file that is
 * not a loadable library, a dlopen failure, then a missing or mismatched kernel. The returned
 * object owns the handle and closes it when destroyed.
 */
#include "platform/gpu/KalvCppKernelLibrary.h"

#include "platform/gpu/KalvKernelIsa.h"
#include "platform/os/KalvLibraryCheck.h"
#include "platform/os/KalvOs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#ifndef KALV_KERNEL_LIBRARY_PATH
#define KALV_KERNEL_LIBRARY_PATH "Kalvotype_Kernel.metallib"
#endif

namespace {
using LayoutFn = void (*)(uint32_t* bufferCount, uint32_t* valueBytes);
}  // namespace

std::string KalvCppKernelLibrary::DefaultPath() {
  const char* overridePath = std::getenv("KALV_KERNEL_LIBRARY");
  // An empty environment value counts as unset.
  if (overridePath != nullptr && overridePath[0] != '\0') return overridePath;
  return KALV_KERNEL_LIBRARY_PATH;
}

std::unique_ptr<KalvCppKernelLibrary> KalvCppKernelLibrary::Open(const std::string& path,
                                                                 KalvStatus* status) {
  // The library reads KALV_KERNEL_ISA as it loads and would take a value it
  // does not know for none.
  const std::string isaRefusal = KalvKernelIsaOverrideRefusal();
  if (!isaRefusal.empty()) {
    if (status) *status = KalvStatus::Error(isaRefusal);
    return nullptr;
  }
  if (path.empty()) {
    if (status) *status = KalvStatus::Error("no kernel library named (an empty path)");
    return nullptr;
  }
  std::string damage;
  // Checking the file first reports a damaged or foreign file with its own reason rather than
  // dlopen's.
  if (!KalvOs::CheckLoadableLibrary(path, damage)) {
    if (status) *status = KalvStatus::Error("cannot load kernel library " + path + ": " + damage);
    return nullptr;
  }
  // RTLD_NOW resolves every symbol now, so a missing dependency fails here rather than mid-frame;
  // RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries.
  void* handle = dlopen(KalvOs::LoadableFilePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (status) *status = KalvStatus::Error("cannot load kernel library " + path + ": " + (why ? why : "unknown error"));
    return nullptr;
  }
  // Created before the loop so that any refusal inside it destroys lib, which closes the handle.
  std::unique_ptr<KalvCppKernelLibrary> lib(new KalvCppKernelLibrary());
  lib->handle_ = handle;
  lib->path_ = path;
  for (int i = 0; i < kKalvKernelCount; ++i) {
    const KalvKernelInfo& info = KalvGetKernelInfo(static_cast<KalvKernelId>(i));
    void* entry = dlsym(handle, info.entryName);
    if (entry == nullptr) {
      // A library from other source: refuse it before any frame, rather than
      // render a frame with a pass missing.
      if (status)
        *status = KalvStatus::Error(kMissingKernel, "kernel library " + path + " has no " + info.entryName);
      return nullptr;
    }
    const std::string layoutName = std::string(info.entryName) + "_Layout";
    auto layout = reinterpret_cast<LayoutFn>(dlsym(handle, layoutName.c_str()));
    uint32_t buffers = 0, bytes = 0;
    // When there is no layout function, both counts stay 0 and the next test refuses.
    if (layout != nullptr) layout(&buffers, &bytes);
    // An entry built for another buffer count or record size would take its record from the wrong
    // bindings slot.
    if (layout == nullptr || buffers != info.bufferCount || bytes != info.valueBytes) {
      if (status)
        *status = KalvStatus::Error(std::string("kernel library ") + path + ": " + info.entryName +
                                    " does not match this build's binding layout");
      return nullptr;
    }
    // Stored only after both checks pass, which is what lets Entry never return null.
    lib->entries_[i] = reinterpret_cast<KalvCppKernelEntry>(entry);
  }
  if (status) *status = KalvStatus::Ok();
  return lib;
}

KalvCppKernelLibrary::~KalvCppKernelLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}
