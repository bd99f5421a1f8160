// Owning handles for OpenCL objects: each releases its object exactly once.
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <string>
#include <utility>

template <typename T, cl_int (*Release)(T)>
class KalvClHandle {
 public:
  KalvClHandle() = default;
  explicit KalvClHandle(T object) : object_(object) {}
  ~KalvClHandle() { reset(); }
  KalvClHandle(const KalvClHandle&) = delete;
  KalvClHandle& operator=(const KalvClHandle&) = delete;
  KalvClHandle(KalvClHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  KalvClHandle& operator=(KalvClHandle&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  void reset(T object = nullptr) {
    if (object_ != nullptr) Release(object_);
    object_ = object;
  }
  T get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T object_ = nullptr;
};

using KalvClContext = KalvClHandle<cl_context, clReleaseContext>;
using KalvClQueue = KalvClHandle<cl_command_queue, clReleaseCommandQueue>;
using KalvClProgram = KalvClHandle<cl_program, clReleaseProgram>;
using KalvClKernel = KalvClHandle<cl_kernel, clReleaseKernel>;
using KalvClMem = KalvClHandle<cl_mem, clReleaseMemObject>;

// Symbolic name of a CL error code ("CL_INVALID_VALUE"), or the number.
std::string KalvClErrorName(cl_int code);

// The options every build of the kernel text uses.
constexpr const char* kKalvOpenCLBuildOptions =
    "-cl-single-precision-constant -cl-mad-enable -cl-no-signed-zeros -cl-finite-math-only";
