/*
 * Owns the Direct3D 12 objects one device's compute passes are recorded into: Initialize shares
 * the host's device and queue and creates an allocator, an open command list, a fence with an
 * event and a descriptor heap. Passes take descriptor ranges from AllocateDescriptors and record
 * into List(); ExecuteAndWait submits, blocks on the fence and reopens the list, while
 * DiscardRecording drops a recording instead.
 */
#include "ae/gpu/DXContext.h"

DXContext::~DXContext() {
  // The event is a plain Win32 handle and is closed by hand; the COM objects are released with the
  // device last.
  if (event_ != nullptr) CloseHandle(event_);
  fence_.Reset();
  heap_.Reset();
  list_.Reset();
  allocator_.Reset();
  queue_.Reset();
  device_.Reset();
}

bool DXContext::Initialize(ID3D12Device* device, ID3D12CommandQueue* queue) {
  if (device == nullptr || queue == nullptr) return false;
  device_ = KalvComPtr<ID3D12Device>::Share(device);
  queue_ = KalvComPtr<ID3D12CommandQueue>::Share(queue);
  if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COMPUTE, IID_PPV_ARGS(allocator_.ReleaseAndGetAddressOf()))))
    return false;
  if (FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COMPUTE, allocator_.Get(), nullptr,
                                       IID_PPV_ARGS(list_.ReleaseAndGetAddressOf()))))
    return false;
  fenceValue_ = 0;
  // An auto-reset event (second argument FALSE), so each completed wait resets it; a repeated
  // Initialize reuses an existing event.
  if (event_ == nullptr) event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event_ == nullptr) return false;
  if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence_.ReleaseAndGetAddressOf()))))
    return false;
  // Descriptor handles are heap start plus index times this increment, as CpuHandle and GpuHandle
  // compute them.
  descriptorIncrement_ = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  return CreateHeap();
}

bool DXContext::CreateHeap() {
  // A new heap invalidates every earlier handle, so the used counter restarts at 0.
  heap_.Reset();
  heapCpuStart_ = {0};
  heapGpuStart_ = {0};
  descriptorsUsed_ = 0;
  const D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kHeapDescriptors,
                                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  if (!device_ || FAILED(device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap_.ReleaseAndGetAddressOf())))) {
    heap_.Reset();
    return false;
  }
  heapCpuStart_ = heap_->GetCPUDescriptorHandleForHeapStart();
  heapGpuStart_ = heap_->GetGPUDescriptorHandleForHeapStart();
  return true;
}

bool DXContext::AllocateDescriptors(uint32_t count, uint32_t* firstIndex) {
  if (count > kHeapDescriptors) return false;  // no heap could hold it
  // Without a heap (a re-creation failed) the old handles are gone: make one first.
  if (!heap_ || descriptorsUsed_ + count > kHeapDescriptors) {
    if (!CreateHeap()) return false;
  }
  if (firstIndex != nullptr) *firstIndex = descriptorsUsed_;
  descriptorsUsed_ += count;
  return true;
}

void DXContext::ExecuteAndWait() {
  list_->Close();
  ID3D12CommandList* lists[] = {list_.Get()};
  queue_->ExecuteCommandLists(1, lists);
  // Each submission signals the next fence value; if the GPU has not reached it, the thread sleeps
  // on the event until it does, so the allocator reset below never drops commands still running.
  ++fenceValue_;
  queue_->Signal(fence_.Get(), fenceValue_);
  if (fence_->GetCompletedValue() < fenceValue_) {
    fence_->SetEventOnCompletion(fenceValue_, event_);
    WaitForSingleObject(event_, INFINITE);
  }
  allocator_->Reset();
  list_->Reset(allocator_.Get(), nullptr);
}

void DXContext::DiscardRecording() {
  // The list must be closed before it can be reset; the allocator reset then frees the discarded
  // commands.
  if (!list_ || !allocator_) return;
  list_->Close();
  allocator_->Reset();
  list_->Reset(allocator_.Get(), nullptr);
}
