/*
 * Implements GpuBackend for OpenCL and Direct3D 12, each owning one device and one queue that
 * FillDeviceInfo hands to the effect as opaque pointers. World memory is a cl_mem or an
 * ID3D12Resource* behind void*. OpenCL moves pixels with blocking reads and writes on its own
 * queue. Direct3D 12 copies straight into the resource memory through KalvD3D12 and waits with a
 * fence and an event. The factories run Init and return null with the error set, so no caller gets
 * an uninitialised backend.
 */
#include "hosts/ae/gpu/KalvAeGpuBackends.h"

#include <cstring>
#include <vector>

#include "platform/d3d12/KalvD3D12.h"
#include "platform/gpu/KalvOpenCL.h"
#include "platform/win32/KalvComPtr.h"
#include "platform/win32/KalvWin32.h"

namespace KalvAeHost {
namespace {

class OpenCLBackend final : public GpuBackend {
 public:
  bool Init(std::string* error) {
    cl_uint count = 0;
    // The first call only counts the platforms, so the vector can be sized for the second call.
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return Fail(error, "no OpenCL platform");
    std::vector<cl_platform_id> platforms(count);
    clGetPlatformIDs(count, platforms.data(), nullptr);
    // Two passes: every platform is first searched for a GPU, then for any device type. A GPU on a
    // later platform is therefore preferred over a CPU device on the first one.
    for (cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU), cl_device_type(CL_DEVICE_TYPE_ALL)}) {
      for (cl_platform_id p : platforms) {
        // Only one device is asked for, and the first platform that gives one is kept.
        if (clGetDeviceIDs(p, type, 1, &device_, nullptr) == CL_SUCCESS && device_ != nullptr) {
          platform_ = p;
          break;
        }
      }
      if (device_ != nullptr) break;
    }
    if (device_ == nullptr) return Fail(error, "no OpenCL device");
    cl_int err = CL_SUCCESS;
    context_.reset(clCreateContext(nullptr, 1, &device_, nullptr, nullptr, &err));
    if (err != CL_SUCCESS) return Fail(error, "OpenCL context creation failed: " + KalvClErrorName(err));
    // Properties 0 give an in-order queue, so later reads on it follow the work queued before
    // them.
    queue_.reset(clCreateCommandQueue(context_.get(), device_, 0, &err));
    if (err != CL_SUCCESS) return Fail(error, "OpenCL queue creation failed: " + KalvClErrorName(err));
    return true;
  }
  A_long Framework() const override { return PF_GPU_Framework_OPENCL; }
  std::string Name() const override { return "opencl"; }
  // Only OpenCL fills platformPV and contextPV, because its kernels need both.
  void FillDeviceInfo(PF_GPUDeviceInfo* info) override {
    info->device_framework = PF_GPU_Framework_OPENCL;
    info->compatibleB = 1;
    info->platformPV = platform_;
    info->devicePV = device_;
    info->contextPV = context_.get();
    info->command_queuePV = queue_.get();
  }
  void* Allocate(size_t bytes) override {
    cl_int err = CL_SUCCESS;
    cl_mem m = clCreateBuffer(context_.get(), CL_MEM_READ_WRITE, bytes, nullptr, &err);
    // Any creation error becomes null, as the interface promises.
    return err == CL_SUCCESS ? m : nullptr;
  }
  void Free(void* memory) override { clReleaseMemObject(static_cast<cl_mem>(memory)); }
  bool Upload(void* memory, const void* host, size_t bytes) override {
    // CL_TRUE makes the write blocking, so the host buffer may be released as soon as this
    // returns.
    return clEnqueueWriteBuffer(queue_.get(), static_cast<cl_mem>(memory), CL_TRUE, 0, bytes, host, 0, nullptr,
                                nullptr) == CL_SUCCESS;
  }
  bool Finish() override { return clFinish(queue_.get()) == CL_SUCCESS; }
  bool Download(const void* memory, void* host, size_t bytes) override {
    // The read is blocking and the queue is in order, so kernels queued earlier on this queue
    // finish before the copy.
    return clEnqueueReadBuffer(queue_.get(), static_cast<cl_mem>(const_cast<void*>(memory)), CL_TRUE, 0, bytes, host,
                               0, nullptr, nullptr) == CL_SUCCESS;
  }

 private:
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }
  cl_platform_id platform_ = nullptr;
  cl_device_id device_ = nullptr;
  KalvClContext context_;
  KalvClQueue queue_;
};

// The Direct3D 12 stand-in's messages recorded since the first count, each
// after ": ".
std::string MessagesSince(size_t first) {
  // For example, with first 2 and four recorded messages, the result is ": m2: m3".
  const std::vector<std::string> messages = KalvWin32::Errors();
  std::string text;
  for (size_t i = first; i < messages.size(); ++i) text += ": " + messages[i];
  return text;
}

class DirectXBackend final : public GpuBackend {
 public:
  ~DirectXBackend() override {
    if (event_ != nullptr) CloseHandle(event_);
  }
  bool Init(std::string* error) {
    // The count is taken before creation, so only messages from this attempt are appended.
    const size_t messagesBefore = KalvWin32::Errors().size();
    // A null adapter selects the default adapter, and feature level 12_0 is the minimum asked for.
    if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device_.ReleaseAndGetAddressOf())))) {
      // The HRESULT says only that it failed: add what the runtime said of
      // it, as a debug layer's messages would.
      if (error) *error = "Direct3D 12 device creation failed" + MessagesSince(messagesBefore);
      return false;
    }
    // A compute queue with priority 0, no flags and node mask 0.
    const D3D12_COMMAND_QUEUE_DESC desc = {D3D12_COMMAND_LIST_TYPE_COMPUTE, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    // Auto-reset and initially unsignalled, so each wait in Finish consumes one completion. The
    // destructor closes it even when Init fails later.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (FAILED(device_->CreateCommandQueue(&desc, IID_PPV_ARGS(queue_.ReleaseAndGetAddressOf()))) ||
        FAILED(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence_.ReleaseAndGetAddressOf()))) ||
        event_ == nullptr) {
      if (error) *error = "Direct3D 12 queue creation failed";
      return false;
    }
    return true;
  }
  A_long Framework() const override { return PF_GPU_Framework_DIRECTX; }
  std::string Name() const override { return "directx"; }
  void FillDeviceInfo(PF_GPUDeviceInfo* info) override {
    info->device_framework = PF_GPU_Framework_DIRECTX;
    info->compatibleB = 1;
    info->devicePV = device_.Get();
    info->command_queuePV = queue_.Get();
  }
  void* Allocate(size_t bytes) override {
    // Default heap with unknown CPU page and pool properties; creation and visible node masks are
    // 1.
    const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                        D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    // A buffer is one row of bytes, must be row-major, and allows unordered access so compute
    // shaders can write it.
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = bytes;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.SampleDesc = {1, 0};
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    d.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    ID3D12Resource* resource = nullptr;
    // The caller gets the only reference, which Free releases.
    if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                                IID_PPV_ARGS(&resource))))
      return nullptr;
    return resource;
  }
  void Free(void* memory) override { static_cast<ID3D12Resource*>(memory)->Release(); }
  // The host's own view of its buffers (no copy queue needed in the stand-in).
  bool Upload(void* memory, const void* host, size_t bytes) override {
    size_t size = 0;
    void* p = KalvD3D12::ResourceMemory(static_cast<ID3D12Resource*>(memory), &size);
    // The copy is refused when the resource reports fewer bytes than asked.
    if (p == nullptr || size < bytes) return false;
    std::memcpy(p, host, bytes);
    return true;
  }
  bool Finish() override {
    // Everything queued so far completes before the fence value.
    if (FAILED(queue_->Signal(fence_.Get(), ++fenceValue_)) ||
        FAILED(fence_->SetEventOnCompletion(fenceValue_, event_)))
      return false;
    // Each call signals a new value, e.g. the third Finish signals 3 and blocks without timeout
    // until the fence reaches it.
    return WaitForSingleObject(event_, INFINITE) == WAIT_OBJECT_0;
  }
  bool Download(const void* memory, void* host, size_t bytes) override {
    // Waits first, so the kernels writing this buffer have finished before its memory is read.
    if (!Finish()) return false;
    size_t size = 0;
    const void* p = KalvD3D12::ResourceMemory(static_cast<ID3D12Resource*>(const_cast<void*>(memory)), &size);
    if (p == nullptr || size < bytes) return false;
    std::memcpy(host, p, bytes);
    return true;
  }

 private:
  KalvComPtr<ID3D12Device> device_;
  KalvComPtr<ID3D12CommandQueue> queue_;
  KalvComPtr<ID3D12Fence> fence_;
  HANDLE event_ = nullptr;
  // The last value signalled; it rises by one on each Finish.
  UINT64 fenceValue_ = 0;
};

}  // namespace

std::unique_ptr<GpuBackend> MakeOpenCLBackend(std::string* error) {
  auto backend = std::make_unique<OpenCLBackend>();
  if (!backend->Init(error)) return nullptr;
  return backend;
}

std::unique_ptr<GpuBackend> MakeDirectXBackend(std::string* error) {
  auto backend = std::make_unique<DirectXBackend>();
  if (!backend->Init(error)) return nullptr;
  return backend;
}

}  // namespace KalvAeHost
