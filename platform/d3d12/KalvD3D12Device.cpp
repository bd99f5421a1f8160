// The device and the objects it creates directly: resources, descriptor heaps
// and views, root signatures, pipeline states, fences and allocators.
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/d3d12/KalvD3D12Objects.h"

namespace KalvD3D12Impl {
namespace {

// Process-wide tables shared by every device, all guarded by the one mutex. live maps each object
// serial to its interface name. heaps and resources hold weak pointers, so they never keep an
// object alive: handles and GPU addresses of released objects stop resolving once the last strong
// reference goes. kernelLibrary is the path used by later D3D12CreateDevice calls.
struct Registries {
  std::mutex mutex;
  // Serials start at 1 and are never reused, so a stale handle cannot resolve to a newer heap or
  // resource.
  uint64_t nextSerial = 1;
  std::map<uint64_t, const char*> live;
  std::map<uint64_t, std::weak_ptr<HeapData>> heaps;
  std::map<uint64_t, std::weak_ptr<ResourceData>> resources;
  std::string kernelLibrary;
};
Registries& Reg() {
  static Registries* r = new Registries;  // outlives static destructors
  return *r;
}

// Handles: a tag, the heap's serial, then the byte offset of the slot.
constexpr uint64_t kCpuTag = uint64_t(0x5A) << 48;
// The tag sits in bits 48 to 55. HeapOfHandle compares only that byte, so CPU and GPU handles
// cannot be swapped for one another.
constexpr uint64_t kGpuTag = uint64_t(0x6B) << 48;
// The slot's byte offset fills the low 24 bits and the serial the bits above them, up to the tag.
constexpr int kSerialShift = 24;

// Decodes a CPU or GPU handle back to its heap and slot. On any failure it records an error naming
// the caller (what) and returns null, leaving *slot untouched. Example: a handle built as kCpuTag
// | 3 << 24 | 2 * kDescriptorIncrement gives serial 3, offset 2 * kDescriptorIncrement and slot 2,
// if heap 3 is alive and has more than 2 descriptors.
std::shared_ptr<HeapData> HeapOfHandle(uint64_t ptr, uint64_t tag, UINT* slot, const char* what) {
  if ((ptr & (uint64_t(0xFF) << 48)) != tag) {
    Error(std::string(what) + ": not a descriptor handle");
    return nullptr;
  }
  // Removes the tag byte before shifting, so the serial is the bits between the offset and the
  // tag.
  const uint64_t serial = (ptr & ~(uint64_t(0xFF) << 48)) >> kSerialShift;
  const uint64_t offset = ptr & ((uint64_t(1) << kSerialShift) - 1);
  // The weak pointer is locked under the registry mutex, but the heap is used after the lock is
  // released; the returned shared_ptr keeps it alive meanwhile.
  std::shared_ptr<HeapData> heap;
  {
    Registries& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.heaps.find(serial);
    if (it != r.heaps.end()) heap = it->second.lock();
  }
  if (!heap) {
    Error(std::string(what) + ": descriptor of a released ID3D12DescriptorHeap");
    return nullptr;
  }
  // An offset that is not a whole number of increments, or one at or past NumDescriptors, is
  // rejected. Pointer arithmetic by anything but GetDescriptorHandleIncrementSize fails here.
  if (offset % kDescriptorIncrement != 0 || offset / kDescriptorIncrement >= heap->desc.NumDescriptors) {
    Error(std::string(what) + ": descriptor handle outside its heap");
    return nullptr;
  }
  *slot = UINT(offset / kDescriptorIncrement);
  return heap;
}

}  // namespace

// Hands out the next serial and records the name for the live-object reports. Every serial used in
// the maps below comes from this one counter.
uint64_t RegisterLive(const char* name) {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  const uint64_t serial = r.nextSerial++;
  r.live[serial] = name;
  return serial;
}
void UnregisterLive(uint64_t serial) {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.erase(serial);
}
// Every message gets a "D3D12: " prefix before KalvWin32::RecordError stores it.
void Error(const std::string& text) { KalvWin32::RecordError("D3D12: " + text); }

// Indexed by the heap's serial, which must already be set; the DescriptorHeap constructor sets it
// before calling here.
void AddHeap(const std::shared_ptr<HeapData>& heap) {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.heaps[heap->serial] = heap;
}
void AddResource(const std::shared_ptr<ResourceData>& resource) {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.resources[resource->serial] = resource;
}
// Start handles carry offset 0. Callers step through the heap by adding multiples of
// kDescriptorIncrement, which land in the low 24 bits.
D3D12_CPU_DESCRIPTOR_HANDLE CpuStart(uint64_t serial) { return {SIZE_T(kCpuTag | serial << kSerialShift)}; }
D3D12_GPU_DESCRIPTOR_HANDLE GpuStart(uint64_t serial) { return {kGpuTag | serial << kSerialShift}; }
std::shared_ptr<HeapData> HeapOfCpu(D3D12_CPU_DESCRIPTOR_HANDLE h, UINT* slot, const char* what) {
  return HeapOfHandle(h.ptr, kCpuTag, slot, what);
}
std::shared_ptr<HeapData> HeapOfGpu(D3D12_GPU_DESCRIPTOR_HANDLE h, UINT* slot, const char* what) {
  return HeapOfHandle(h.ptr, kGpuTag, slot, what);
}
// A GPU address is the resource serial in the upper 32 bits plus a byte offset in the lower 32.
// Example: resource 5 gives 5 << 32, and 256 bytes into it is (5 << 32) + 256.
D3D12_GPU_VIRTUAL_ADDRESS AddressOf(uint64_t serial) { return serial << 32; }
// Reverses AddressOf. An unknown serial returns null with *offset unchanged. A released resource
// also returns null, from the expired weak pointer, but *offset is still written. Example: (5 <<
// 32) + 256 gives resource 5 and *offset 256.
std::shared_ptr<ResourceData> ResourceAt(D3D12_GPU_VIRTUAL_ADDRESS address, uint64_t* offset) {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.resources.find(address >> 32);
  if (it == r.resources.end()) return nullptr;
  *offset = address & 0xFFFFFFFFu;
  return it->second.lock();
}

// Raises completed to value, never lowers it, then wakes every waiter whose target has been
// reached. Example: completed 5 with waiters (3,a) and (7,b): Complete(6) sets 6, fires a and
// keeps b. Complete(4) leaves 5.
void FenceData::Complete(UINT64 value) {
  // Events are gathered under the lock and signalled after it is released, so SetEvent never runs
  // while the fence mutex is held.
  std::vector<HANDLE> fire;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (value > completed) completed = value;
    for (size_t i = 0; i < waiters.size();) {
      if (waiters[i].first <= completed) {
        fire.push_back(waiters[i].second);
        // Erasing shifts the next waiter into index i, so i only advances when nothing was
        // removed.
        waiters.erase(waiters.begin() + long(i));
      } else {
        ++i;
      }
    }
  }
  for (HANDLE event : fire) SetEvent(event);
}

namespace {

// Wraps the shared ResourceData. The command list side finds the same data through ResourceOf or
// through ResourceAt on a GPU address.
class Resource final : public ComObject<ID3D12Resource> {
 public:
  explicit Resource(std::shared_ptr<ResourceData> data) : ComObject("ID3D12Resource"), data_(std::move(data)) {
    // The serial must be set before AddResource, because the registry is keyed by it and AddressOf
    // builds addresses from it.
    data_->serial = Serial();
    AddResource(data_);
  }
  // When KalvWin32::NoteCall returns true, the call fails with E_OUTOFMEMORY. The pointer returned
  // is the resource's own storage, so CPU writes are seen directly by later commands. The read
  // range is ignored.
  HRESULT Map(UINT subresource, const D3D12_RANGE*, void** data) override {
    if (KalvWin32::NoteCall("ID3D12Resource::Map")) return E_OUTOFMEMORY;
    // Only subresource 0 exists for these buffers. Default-heap resources cannot be mapped at all.
    if (subresource != 0 || data_->heapType == D3D12_HEAP_TYPE_DEFAULT) return E_INVALIDARG;
    if (data != nullptr) *data = data_->memory.get();
    return S_OK;
  }
  // Nothing to flush, because Map handed out the backing memory itself.
  void Unmap(UINT, const D3D12_RANGE*) override {}
  D3D12_RESOURCE_DESC GetDesc() override { return data_->desc; }
  D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() override { return AddressOf(data_->serial); }
  const std::shared_ptr<ResourceData>& Data() const { return data_; }

 private:
  std::shared_ptr<ResourceData> data_;
};

// Owns the slot array that views are written into. The heap is registered by serial so that
// descriptor handles can find it again.
class DescriptorHeap final : public ComObject<ID3D12DescriptorHeap> {
 public:
  explicit DescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC& desc)
      : ComObject("ID3D12DescriptorHeap"), data_(std::make_shared<HeapData>()) {
    data_->serial = Serial();
    data_->desc = desc;
    // One default-constructed Descriptor per slot, so unwritten slots exist but hold whatever a
    // default Descriptor holds.
    data_->slots.resize(desc.NumDescriptors);
    AddHeap(data_);
  }
  D3D12_DESCRIPTOR_HEAP_DESC GetDesc() override { return data_->desc; }
  D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() override { return CpuStart(data_->serial); }
  D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() override {
    // Heaps that are not shader-visible return {0}. It carries no GPU tag, so HeapOfGpu rejects it
    // if it is ever used.
    if ((data_->desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) == 0) return {0};
    return GpuStart(data_->serial);
  }
  const std::shared_ptr<HeapData>& Data() const { return data_; }

 private:
  std::shared_ptr<HeapData> data_;
};

// Holds only the descriptor tables parsed from the serialized blob. CreateComputePipelineState
// compares them with the shader's own tables.
class RootSignature final : public ComObject<ID3D12RootSignature> {
 public:
  explicit RootSignature(RootTables tables)
      : ComObject("ID3D12RootSignature"), data_(std::make_shared<RootSignatureData>()) {
    data_->tables = std::move(tables);
  }
  const std::shared_ptr<RootSignatureData>& Data() const { return data_; }

 private:
  std::shared_ptr<RootSignatureData> data_;
};

class PipelineState final : public ComObject<ID3D12PipelineState> {
 public:
  explicit PipelineState(std::shared_ptr<PipelineData> data) : ComObject("ID3D12PipelineState"), data_(std::move(data)) {}
  const std::shared_ptr<PipelineData>& Data() const { return data_; }

 private:
  std::shared_ptr<PipelineData> data_;
};

// Fence state is shared with FenceData::Complete, which queues and RemoveDevice also call.
class Fence final : public ComObject<ID3D12Fence> {
 public:
  explicit Fence(std::shared_ptr<FenceData> data) : ComObject("ID3D12Fence"), data_(std::move(data)) {}
  UINT64 GetCompletedValue() override {
    // On a removed device the value reads as all ones, so every wait on it counts as finished.
    if (data_->device->removed) return ~UINT64(0);
    std::lock_guard<std::mutex> lock(data_->mutex);
    return data_->completed;
  }
  // The check and the enqueue happen under the same mutex that Complete takes, so a signal cannot
  // slip between them and leave the event unfired.
  HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) override {
    if (KalvWin32::NoteCall("ID3D12Fence::SetEventOnCompletion")) return E_OUTOFMEMORY;
    // A null event would request a blocking wait, and that form returns E_INVALIDARG here.
    if (event == nullptr) return E_INVALIDARG;  // blocking form not offered
    bool now = false;
    {
      std::lock_guard<std::mutex> lock(data_->mutex);
      now = data_->device->removed || data_->completed >= value;
      if (!now) data_->waiters.emplace_back(value, event);
    }
    if (now) SetEvent(event);
    return S_OK;
  }
  // A CPU-side signal completes at once and fires any waiters it satisfies.
  HRESULT Signal(UINT64 value) override {
    data_->Complete(value);
    return S_OK;
  }
  const std::shared_ptr<FenceData>& Data() const { return data_; }

 private:
  std::shared_ptr<FenceData> data_;
};

// Its AllocatorData is what command lists receive through AllocatorOf. The inFlight count is read
// here and not changed in this file.
class CommandAllocator final : public ComObject<ID3D12CommandAllocator> {
 public:
  explicit CommandAllocator(std::shared_ptr<DeviceData> device)
      : ComObject("ID3D12CommandAllocator"), data_(std::make_shared<AllocatorData>()) {
    data_->device = std::move(device);
  }
  // When NoteCall returns true the call fails with E_FAIL. Otherwise the only check is that none
  // of the allocator's commands are still executing; no state is cleared.
  HRESULT Reset() override {
    if (KalvWin32::NoteCall("ID3D12CommandAllocator::Reset")) return E_FAIL;
    // A removed device runs nothing more, so nothing is in flight.
    if (data_->inFlight > 0 && !data_->device->removed) {
      Error("ID3D12CommandAllocator::Reset while its commands are still executing");
      return E_FAIL;
    }
    return S_OK;
  }
  const std::shared_ptr<AllocatorData>& Data() const { return data_; }

 private:
  std::shared_ptr<AllocatorData> data_;
};

// Checks a raw buffer view and fills *out on success. Elements are 4 bytes wide, matching
// R32_TYPELESS. Example: FirstElement 2 and NumElements 3 give offset 8 and 12 bytes, so the
// resource must hold at least 20 bytes. On failure *out is left invalid.
bool CheckRawBufferView(const std::shared_ptr<ResourceData>& resource, DXGI_FORMAT format, bool raw,
                        UINT64 first, UINT count, UINT stride, Descriptor* out, const char* what) {
  if (!resource) {
    Error(std::string(what) + ": no resource");
    return false;
  }
  if (format != DXGI_FORMAT_R32_TYPELESS || !raw || stride != 0) {
    Error(std::string(what) + ": not a raw R32_TYPELESS buffer view");
    return false;
  }
  // Both values are computed in 64 bits so the product with 4 cannot wrap for any UINT count.
  const uint64_t begin = first * 4, bytes = uint64_t(count) * 4;
  if (count == 0 || begin + bytes > resource->bytes) {
    Error(std::string(what) + ": view past its resource (" + std::to_string(begin + bytes) + " of " +
          std::to_string(resource->bytes) + " bytes)");
    return false;
  }
  out->resource = resource;
  out->offset = begin;
  out->bytes = bytes;
  out->valid = true;
  return true;
}

// Replaces the slot under the heap's mutex. A bad handle records an error and writes nothing.
void WriteDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE destination, Descriptor descriptor, const char* what) {
  UINT slot = 0;
  std::shared_ptr<HeapData> heap = HeapOfCpu(destination, &slot, what);
  if (!heap) return;
  std::lock_guard<std::mutex> lock(heap->mutex);
  heap->slots[slot] = std::move(descriptor);
}

// Every Create method first sets the out pointer to null, so callers see nullptr whenever a later
// check fails. HandOut then returns the object through riid.
class Device final : public ComObject<ID3D12Device> {
 public:
  explicit Device(std::shared_ptr<DeviceData> data) : ComObject("ID3D12Device"), data_(std::move(data)) {}

  HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) override {
    if (queue == nullptr) return E_POINTER;
    *queue = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateCommandQueue")) return E_OUTOFMEMORY;
    if (desc == nullptr) return E_INVALIDARG;
    return HandOut(MakeQueue(data_, *desc), riid, queue);
  }
  HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE, REFIID riid, void** allocator) override {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateCommandAllocator")) return E_OUTOFMEMORY;
    return HandOut(new CommandAllocator(data_), riid, allocator);
  }
  HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                     void** state) override {
    if (state == nullptr) return E_POINTER;
    *state = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateComputePipelineState")) return E_OUTOFMEMORY;
    // Only pipelines with a root signature, node 0 and no cached blob or flags are accepted.
    if (desc == nullptr || desc->pRootSignature == nullptr || desc->NodeMask > 1 ||
        desc->CachedPSO.pCachedBlob != nullptr || desc->Flags != D3D12_PIPELINE_STATE_FLAG_NONE)
      return E_INVALIDARG;
    std::string entry;
    std::vector<uint8_t> embedded;
    RootTables shaderTables;
    // The blob must yield an entry name and an embedded root signature that also parses. Either
    // failure is reported as not a compute shader.
    if (!KalvD3D12::ParseShaderBlob(desc->CS.pShaderBytecode, desc->CS.BytecodeLength, &entry, nullptr,
                                    &embedded) ||
        !KalvD3D12::ParseRootSignature(embedded.data(), embedded.size(), &shaderTables)) {
      Error("CreateComputePipelineState: not a compute shader");
      return E_INVALIDARG;
    }
    auto data = std::make_shared<PipelineData>();
    // The kernel is found by the shader's entry name, then its id is looked up in the device's
    // library. Both must succeed.
    data->kernel = KalvFindKernelInfo(entry.c_str());
    data->entry = data->kernel && data_->library ? data_->library->Entry(data->kernel->id) : nullptr;
    if (data->entry == nullptr) {
      Error("CreateComputePipelineState: no kernel " + entry + " in the kernel library");
      return E_INVALIDARG;
    }
    // A root signature from outside this file yields empty tables from RootSignatureOf, so it only
    // matches a shader with no tables.
    data->tables = RootSignatureOf(desc->pRootSignature)->tables;
    if (!SameLayout(data->tables, shaderTables)) {
      Error("CreateComputePipelineState: root signature differs from the shader's");
      return E_INVALIDARG;
    }
    return HandOut(new PipelineState(std::move(data)), riid, state);
  }
  HRESULT CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE, ID3D12CommandAllocator* allocator,
                            ID3D12PipelineState*, REFIID riid, void** list) override {
    if (list == nullptr) return E_POINTER;
    *list = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateCommandList")) return E_OUTOFMEMORY;
    if (allocator == nullptr || nodeMask > 1) return E_INVALIDARG;
    // A foreign allocator object gives a null AllocatorData to MakeCommandList.
    return HandOut(MakeCommandList(data_, AllocatorOf(allocator)), riid, list);
  }
  HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) override {
    if (heap == nullptr) return E_POINTER;
    *heap = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateDescriptorHeap")) return E_OUTOFMEMORY;
    // Zero descriptors and more than 100000 are both rejected before any slots are allocated.
    if (desc == nullptr || desc->NumDescriptors == 0 || desc->NumDescriptors > 100000 || desc->NodeMask > 1)
      return E_INVALIDARG;
    return HandOut(new DescriptorHeap(*desc), riid, heap);
  }
  // Every heap type uses the same stride, the unit that HeapOfHandle divides offsets by.
  UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE) override { return kDescriptorIncrement; }
  HRESULT CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T length, REFIID riid,
                              void** rootSignature) override {
    if (rootSignature == nullptr) return E_POINTER;
    *rootSignature = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateRootSignature")) return E_OUTOFMEMORY;
    RootTables tables;
    if (nodeMask > 1 || !KalvD3D12::ParseRootSignature(blob, length, &tables)) {
      Error("CreateRootSignature: not a serialized root signature");
      return E_INVALIDARG;
    }
    return HandOut(new RootSignature(std::move(tables)), riid, rootSignature);
  }
  // The descriptor is always written, even on failure. A rejected view overwrites the slot with an
  // invalid CBV rather than leaving the old contents.
  void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                D3D12_CPU_DESCRIPTOR_HANDLE destination) override {
    Descriptor d;
    d.kind = Descriptor::Cbv;
    // Example: 256 and 512 pass. 0 and 300 fail.
    if (desc == nullptr || desc->SizeInBytes == 0 || desc->SizeInBytes % 256 != 0) {
      Error("CreateConstantBufferView: size must be a non-zero multiple of 256");
    } else {
      uint64_t offset = 0;
      std::shared_ptr<ResourceData> resource = ResourceAt(desc->BufferLocation, &offset);
      if (!resource) {
        Error("CreateConstantBufferView: address of no live resource");
      } else if (offset + desc->SizeInBytes > resource->bytes) {
        Error("CreateConstantBufferView: view past its resource");
      } else {
        d.resource = resource;
        d.offset = offset;
        d.bytes = desc->SizeInBytes;
        d.valid = true;
      }
    }
    WriteDescriptor(destination, std::move(d), "CreateConstantBufferView");
  }
  // Only buffer SRVs, checked as raw R32 views. As with CBVs, failure still writes an invalid
  // descriptor to the slot.
  void CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                D3D12_CPU_DESCRIPTOR_HANDLE destination) override {
    Descriptor d;
    d.kind = Descriptor::Srv;
    if (desc == nullptr || desc->ViewDimension != D3D12_SRV_DIMENSION_BUFFER)
      Error("CreateShaderResourceView: not a buffer view");
    else
      CheckRawBufferView(ResourceOf(resource), desc->Format, (desc->Buffer.Flags & D3D12_BUFFER_SRV_FLAG_RAW) != 0,
                         desc->Buffer.FirstElement, desc->Buffer.NumElements, desc->Buffer.StructureByteStride,
                         &d, "CreateShaderResourceView");
    WriteDescriptor(destination, std::move(d), "CreateShaderResourceView");
  }
  // A counter resource is refused along with non-buffer dimensions.
  void CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                 const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                 D3D12_CPU_DESCRIPTOR_HANDLE destination) override {
    Descriptor d;
    d.kind = Descriptor::Uav;
    if (desc == nullptr || desc->ViewDimension != D3D12_UAV_DIMENSION_BUFFER || counter != nullptr)
      Error("CreateUnorderedAccessView: not a buffer view without counter");
    else
      CheckRawBufferView(ResourceOf(resource), desc->Format, (desc->Buffer.Flags & D3D12_BUFFER_UAV_FLAG_RAW) != 0,
                         desc->Buffer.FirstElement, desc->Buffer.NumElements, desc->Buffer.StructureByteStride,
                         &d, "CreateUnorderedAccessView");
    WriteDescriptor(destination, std::move(d), "CreateUnorderedAccessView");
  }
  // Only row-major buffers with a height of 1 are accepted. Upload-heap buffers must start in
  // GENERIC_READ. The heap flags and clear value are ignored.
  HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS,
                                  const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState,
                                  const D3D12_CLEAR_VALUE*, REFIID riid, void** resource) override {
    if (resource == nullptr) return E_POINTER;
    *resource = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateCommittedResource")) return E_OUTOFMEMORY;
    if (heap == nullptr || desc == nullptr || desc->Dimension != D3D12_RESOURCE_DIMENSION_BUFFER ||
        desc->Width == 0 || desc->Height != 1 || desc->Layout != D3D12_TEXTURE_LAYOUT_ROW_MAJOR ||
        (heap->Type == D3D12_HEAP_TYPE_UPLOAD && initialState != D3D12_RESOURCE_STATE_GENERIC_READ))
      return E_INVALIDARG;
    // The size cap keeps offsets within a resource inside the low 32 bits of an AddressOf address.
    if (desc->Width > (uint64_t(1) << 32)) return E_OUTOFMEMORY;
    auto data = std::make_shared<ResourceData>();
    data->heapType = heap->Type;
    data->desc = *desc;
    data->bytes = size_t(desc->Width);
    // The nothrow new turns a failed allocation into E_OUTOFMEMORY instead of an exception.
    data->memory.reset(new (std::nothrow) uint8_t[data->bytes]);
    if (!data->memory) return E_OUTOFMEMORY;
    // New memory is not cleared on a GPU either: a recognisable pattern shows
    // code that relies on zeroes it never wrote.
    std::memset(data->memory.get(), 0xCD, data->bytes);
    return HandOut(new Resource(std::move(data)), riid, resource);
  }
  // Fence flags are ignored.
  HRESULT CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS, REFIID riid, void** fence) override {
    if (fence == nullptr) return E_POINTER;
    *fence = nullptr;
    if (KalvWin32::NoteCall("ID3D12Device::CreateFence")) return E_OUTOFMEMORY;
    auto data = std::make_shared<FenceData>();
    data->device = data_;
    data->completed = initialValue;
    {
      std::lock_guard<std::mutex> lock(data_->mutex);
      // The device keeps the fence in its list so that RemoveDevice can release its waiters. The
      // list is read through weak pointers there.
      data_->fences.push_back(data);
    }
    return HandOut(new Fence(std::move(data)), riid, fence);
  }
  HRESULT GetDeviceRemovedReason() override { return data_->removed ? data_->removedReason.load() : S_OK; }

  const std::shared_ptr<DeviceData>& Data() const { return data_; }

 private:
  // Tables and ranges must match one by one in the same order, comparing type, count, base
  // register and space. The same ranges listed in another order do not match.
  static bool SameLayout(const RootTables& a, const RootTables& b) {
    if (a.size() != b.size()) return false;
    for (size_t t = 0; t < a.size(); ++t) {
      if (a[t].size() != b[t].size()) return false;
      for (size_t r = 0; r < a[t].size(); ++r)
        if (a[t][r].type != b[t][r].type || a[t][r].count != b[t][r].count ||
            a[t][r].baseRegister != b[t][r].baseRegister || a[t][r].space != b[t][r].space)
          return false;
    }
    return true;
  }
  std::shared_ptr<DeviceData> data_;
};

// Returns null for null input and for interfaces that are not implemented in this file. The *Of
// accessors below depend on that.
template <typename Impl, typename I>
Impl* Cast(I* object) {
  return object == nullptr ? nullptr : dynamic_cast<Impl*>(object);
}

}  // namespace

std::shared_ptr<AllocatorData> AllocatorOf(ID3D12CommandAllocator* a) {
  auto* impl = Cast<CommandAllocator>(a);
  return impl ? impl->Data() : nullptr;
}
std::shared_ptr<ResourceData> ResourceOf(ID3D12Resource* r) {
  auto* impl = Cast<Resource>(r);
  return impl ? impl->Data() : nullptr;
}
std::shared_ptr<HeapData> HeapOf(ID3D12DescriptorHeap* h) {
  auto* impl = Cast<DescriptorHeap>(h);
  return impl ? impl->Data() : nullptr;
}
std::shared_ptr<RootSignatureData> RootSignatureOf(ID3D12RootSignature* s) {
  auto* impl = Cast<RootSignature>(s);
  // Unlike the other accessors, a foreign or null root signature gives empty data instead of null,
  // so its tables can always be read.
  return impl ? impl->Data() : std::make_shared<RootSignatureData>();
}
std::shared_ptr<PipelineData> PipelineOf(ID3D12PipelineState* p) {
  auto* impl = Cast<PipelineState>(p);
  return impl ? impl->Data() : nullptr;
}
std::shared_ptr<FenceData> FenceOf(ID3D12Fence* f) {
  auto* impl = Cast<Fence>(f);
  return impl ? impl->Data() : nullptr;
}

std::shared_ptr<DeviceData> DeviceOf(ID3D12Device* d) {
  auto* impl = Cast<Device>(d);
  return impl ? impl->Data() : nullptr;
}

}  // namespace KalvD3D12Impl

using namespace KalvD3D12Impl;

// The adapter and feature level are ignored. Each device opens its own kernel library, from the
// path set by SetKernelLibrary, or else the default path.
extern "C" HRESULT D3D12CreateDevice(IUnknown*, D3D_FEATURE_LEVEL, REFIID riid, void** device) {
  if (device == nullptr) return E_POINTER;
  *device = nullptr;
  if (KalvWin32::NoteCall("D3D12CreateDevice")) return E_FAIL;
  std::string path;
  {
    Registries& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The path is copied under the lock, so the library is opened without holding the registry
    // mutex.
    path = r.kernelLibrary;
  }
  if (path.empty()) path = KalvCppKernelLibrary::DefaultPath();
  KalvStatus status;
  std::shared_ptr<KalvCppKernelLibrary> library = KalvCppKernelLibrary::Open(path, &status);
  // A library that fails to open makes the call fail with E_FAIL and records the status message.
  if (!library) {
    Error("D3D12CreateDevice: " + status.message);
    return E_FAIL;
  }
  auto data = std::make_shared<DeviceData>();
  data->library = std::move(library);
  return HandOut(new Device(std::move(data)), riid, device);
}

namespace KalvD3D12 {

// Takes effect only for devices created afterwards; existing devices keep their library. An empty
// path falls back to the default.
void SetKernelLibrary(const std::string& path) {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.kernelLibrary = path;
}

int LiveObjectCount() {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  return int(r.live.size());
}

// The names come back in serial order, which is creation order.
std::vector<std::string> LiveObjects() {
  Registries& r = Reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& entry : r.live) names.push_back(entry.second);
  return names;
}

// Foreign or null resources give a null pointer and, when bytes is given, a size of 0.
void* ResourceMemory(ID3D12Resource* resource, size_t* bytes) {
  std::shared_ptr<ResourceData> data = ResourceOf(resource);
  if (bytes) *bytes = data ? data->bytes : 0;
  return data ? data->memory.get() : nullptr;
}

// The reason is stored before the removed flag is raised, so a reader that sees removed also reads
// the reason in GetDeviceRemovedReason.
void RemoveDevice(ID3D12Device* device, HRESULT reason) {
  std::shared_ptr<DeviceData> data = DeviceOf(device);
  if (!data) return;
  data->removedReason = reason;
  data->removed = true;
  // Live fences are gathered under the device mutex. They are completed afterwards, so no fence
  // mutex is taken while the device mutex is held.
  std::vector<std::shared_ptr<FenceData>> fences;
  {
    std::lock_guard<std::mutex> lock(data->mutex);
    for (auto& weak : data->fences)
      if (auto fence = weak.lock()) fences.push_back(fence);
  }
  // Completing at the largest value fires every queued event, so no waiter is left stuck on a
  // removed device.
  for (auto& fence : fences) fence->Complete(~UINT64(0));
}

}  // namespace KalvD3D12
