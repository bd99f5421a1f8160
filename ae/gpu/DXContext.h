// The per-device Direct3D 12 objects the plug-in makes itself on the host's
// device and queue: a compute allocator and list, a fence with its event and
// a shader-visible heap of 1000 CBV/SRV/UAV descriptors.
#pragma once

#include <cstdint>

#include "platform/d3d12/KalvD3D12.h"
#include "platform/win32/KalvComPtr.h"

class DXContext {
 public:
  static constexpr uint32_t kHeapDescriptors = 1000;

  DXContext() = default;
  ~DXContext();
  DXContext(const DXContext&) = delete;
  DXContext& operator=(const DXContext&) = delete;

  // False on the first failure; the context is then unusable.
  bool Initialize(ID3D12Device* device, ID3D12CommandQueue* queue);
  // Runs what the list holds, waits for it, reopens the list. Unchecked.
  void ExecuteAndWait();
  // Drops what the list holds without running it (after a failed pass, so
  // its commands never run on buffers the pass has freed).
  void DiscardRecording();
  // count contiguous descriptors; a full heap is replaced by a fresh one.
  bool AllocateDescriptors(uint32_t count, uint32_t* firstIndex);

  ID3D12Device* Device() const { return device_.Get(); }
  ID3D12GraphicsCommandList* List() const { return list_.Get(); }
  ID3D12DescriptorHeap* Heap() const { return heap_.Get(); }
  D3D12_CPU_DESCRIPTOR_HANDLE CpuHandle(uint32_t index) const {
    return {heapCpuStart_.ptr + SIZE_T(index) * descriptorIncrement_};
  }
  D3D12_GPU_DESCRIPTOR_HANDLE GpuHandle(uint32_t index) const {
    return {heapGpuStart_.ptr + uint64_t(index) * descriptorIncrement_};
  }
  uint32_t DescriptorsUsed() const { return descriptorsUsed_; }
  uint32_t FenceValue() const { return fenceValue_; }

 private:
  bool CreateHeap();

  KalvComPtr<ID3D12Device> device_;
  KalvComPtr<ID3D12CommandQueue> queue_;
  KalvComPtr<ID3D12CommandAllocator> allocator_;
  KalvComPtr<ID3D12GraphicsCommandList> list_;
  uint32_t descriptorsUsed_ = 0;
  uint32_t descriptorIncrement_ = 0;
  D3D12_CPU_DESCRIPTOR_HANDLE heapCpuStart_{0};
  D3D12_GPU_DESCRIPTOR_HANDLE heapGpuStart_{0};
  KalvComPtr<ID3D12DescriptorHeap> heap_;
  uint32_t fenceValue_ = 0;
  HANDLE event_ = nullptr;
  KalvComPtr<ID3D12Fence> fence_;
};
