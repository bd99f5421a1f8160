// Internal to the Direct3D 12 stand-in: the reference-counted object base,
// the data behind each object (shared with commands in flight, so a command
// can tell whether its object was released) and the registries that map
// descriptor handles and GPU addresses back to heaps and resources.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d12/KalvD3D12.h"
#include "platform/gpu/KalvCppKernelLibrary.h"
#include "platform/gpu/KalvKernelTable.h"
#include "platform/gpu/KalvThreadPool.h"

namespace KalvD3D12Impl {

// Live-object bookkeeping shared by every object kind.
uint64_t RegisterLive(const char* name);
void UnregisterLive(uint64_t serial);
void Error(const std::string& text);

template <typename I>
class ComObject : public I {
 public:
  explicit ComObject(const char* name) : name_(name), serial_(RegisterLive(name)) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(riid == I::kIid || riid == IUnknown::kIid || Also(riid))) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<I*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    KalvWin32::AppendReleaseLog(std::string(name_) + "::Release -> " + std::to_string(left));
    if (left == 0) {
      UnregisterLive(serial_);
      delete this;
    }
    return left;
  }
  uint64_t Serial() const { return serial_; }

 protected:
  // Further interfaces an object answers to (a graphics list is a list).
  virtual bool Also(REFIID) const { return false; }

 private:
  const char* name_;
  uint64_t serial_;
  std::atomic<ULONG> refs_{1};
};

// Hands a new object out through riid, or releases it when riid is wrong.
template <typename T>
HRESULT HandOut(T* object, REFIID riid, void** out) {
  const HRESULT hr = object->QueryInterface(riid, out);
  object->Release();  // the creation reference; QueryInterface took the caller's
  return hr;
}

ID3DBlob* MakeBlob(std::vector<uint8_t> bytes);

struct DeviceData;

struct ResourceData {
  uint64_t serial = 0;
  D3D12_HEAP_TYPE heapType = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc{};
  std::unique_ptr<uint8_t[]> memory;  // exactly desc.Width bytes
  size_t bytes = 0;
};

struct Descriptor {
  enum Kind { Empty, Cbv, Srv, Uav } kind = Empty;
  bool valid = false;  // false when the view was rejected
  std::weak_ptr<ResourceData> resource;
  uint64_t offset = 0;  // bytes into the resource
  uint64_t bytes = 0;   // bytes the view covers
};

struct HeapData {
  uint64_t serial = 0;
  D3D12_DESCRIPTOR_HEAP_DESC desc{};
  std::mutex mutex;
  std::vector<Descriptor> slots;
};

constexpr UINT kDescriptorIncrement = 32;

using RootTables = std::vector<std::vector<KalvD3D12::RootTableRange>>;

struct RootSignatureData {
  RootTables tables;
};

struct PipelineData {
  const KalvKernelInfo* kernel = nullptr;
  KalvCppKernelEntry entry = nullptr;
  RootTables tables;
};

struct FenceData {
  std::shared_ptr<DeviceData> device;
  std::mutex mutex;
  UINT64 completed = 0;
  std::vector<std::pair<UINT64, HANDLE>> waiters;
  void Complete(UINT64 value);  // raises the completed value, fires waiters
};

struct AllocatorData {
  std::shared_ptr<DeviceData> device;
  std::atomic<int> inFlight{0};
};

struct DeviceData {
  std::shared_ptr<KalvCppKernelLibrary> library;
  KalvThreadPool pool;
  std::atomic<bool> removed{false};
  std::atomic<HRESULT> removedReason{S_OK};
  std::mutex mutex;
  std::vector<std::weak_ptr<FenceData>> fences;
};

// Handle and address registries.
void AddHeap(const std::shared_ptr<HeapData>& heap);
void AddResource(const std::shared_ptr<ResourceData>& resource);
D3D12_CPU_DESCRIPTOR_HANDLE CpuStart(uint64_t heapSerial);
D3D12_GPU_DESCRIPTOR_HANDLE GpuStart(uint64_t heapSerial);
// The heap and slot a handle names; null (with an error recorded) when the
// heap is gone or the handle is outside it.
std::shared_ptr<HeapData> HeapOfCpu(D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT* slot, const char* what);
std::shared_ptr<HeapData> HeapOfGpu(D3D12_GPU_DESCRIPTOR_HANDLE handle, UINT* slot, const char* what);
D3D12_GPU_VIRTUAL_ADDRESS AddressOf(uint64_t resourceSerial);
std::shared_ptr<ResourceData> ResourceAt(D3D12_GPU_VIRTUAL_ADDRESS address, uint64_t* offset);

// What a command needs while it runs on the queue thread.
struct ExecState {
  DeviceData* device = nullptr;
  std::shared_ptr<HeapData> heap;
  std::shared_ptr<RootSignatureData> rootSignature;
  std::shared_ptr<PipelineData> pipeline;
  D3D12_GPU_DESCRIPTOR_HANDLE tables[8] = {};
  bool tableSet[8] = {};
  KalvD3D12::QueueStats* stats = nullptr;
};
using Command = std::function<void(ExecState&)>;

// Implemented by the stand-in's command list, for the queue.
class CommandListImpl;
bool TakeClosedList(ID3D12CommandList* list, std::vector<Command>* commands,
                    std::shared_ptr<AllocatorData>* allocator);
ID3D12GraphicsCommandList* MakeCommandList(std::shared_ptr<DeviceData> device,
                                           std::shared_ptr<AllocatorData> allocator);
std::shared_ptr<AllocatorData> AllocatorOf(ID3D12CommandAllocator* allocator);
std::shared_ptr<ResourceData> ResourceOf(ID3D12Resource* resource);
std::shared_ptr<HeapData> HeapOf(ID3D12DescriptorHeap* heap);
std::shared_ptr<RootSignatureData> RootSignatureOf(ID3D12RootSignature* rootSignature);
std::shared_ptr<PipelineData> PipelineOf(ID3D12PipelineState* state);
std::shared_ptr<FenceData> FenceOf(ID3D12Fence* fence);
std::shared_ptr<DeviceData> DeviceOf(ID3D12Device* device);
ID3D12CommandQueue* MakeQueue(std::shared_ptr<DeviceData> device, const D3D12_COMMAND_QUEUE_DESC& desc);

}  // namespace KalvD3D12Impl
