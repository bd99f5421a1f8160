// The C++ flavour of the kernels as a loadable library (the shared object
// Kalvotype_Kernel.metallib): dlopen once, look each entry up by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/KalvKernelTable.h"
#include "platform/gpu/KalvStatus.h"

// bindings[0..n-1]: buffers in kernel order, bindings[n]: the value record.
// Runs every thread of rows [y0, y1) of a grid gridWidth threads wide.
using KalvCppKernelEntry = void (*)(void* const* bindings, uint32_t gridWidth, uint32_t y0,
                                    uint32_t y1);

class KalvCppKernelLibrary {
 public:
  // The library this build produced (KALV_KERNEL_LIBRARY in the environment
  // overrides it).
  static std::string DefaultPath();

  // The path names a file; one without a slash is in the current folder,
  // never looked up on the system library path. Fails when it is empty, when
  // the file is no library for this machine or is damaged (cut short), cannot
  // be loaded, lacks any of the four kernels, or an entry it exports
  // disagrees with this build's kernel table (a stale library). A refused
  // library is closed again. Fails before any of that when KALV_KERNEL_ISA
  // holds a value the library does not take.
  static std::unique_ptr<KalvCppKernelLibrary> Open(const std::string& path, KalvStatus* status);

  // The status code of Open's refusal of a library lacking a kernel (its
  // other failures carry -1), so that a stand-in for a driver can answer it
  // as that driver answers a missing function.
  static constexpr int kMissingKernel = 1;

  ~KalvCppKernelLibrary();
  KalvCppKernelLibrary(const KalvCppKernelLibrary&) = delete;
  KalvCppKernelLibrary& operator=(const KalvCppKernelLibrary&) = delete;

  // Never nullptr: Open refuses a library without every kernel.
  KalvCppKernelEntry Entry(KalvKernelId id) const { return entries_[static_cast<int>(id)]; }
  const std::string& Path() const { return path_; }

 private:
  KalvCppKernelLibrary() = default;
  void* handle_ = nullptr;
  std::string path_;
  KalvCppKernelEntry entries_[kKalvKernelCount] = {};
};
