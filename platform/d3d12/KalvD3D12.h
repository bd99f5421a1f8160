// The part of Direct3D 12 the Windows plug-in's GPU-device path uses, for this
// Linux build: COM-style objects with reference counts and HRESULTs, written
// from the published API. One shared library, loaded by the host (which makes
// the device, the queue and the frame resources) and by the plug-in.
//
// Work recorded on a command list runs only when the list is executed on a
// queue, in order, on the queue's own thread; a fence signal completes when
// the work before it has run. A dispatch runs the C++ build of the kernel
// that the pipeline's shader names, on the views bound through the root
// descriptor tables and the constant buffer. Misuse that real drivers leave
// undefined (a released object or heap used by a command, a view past its
// resource, a descriptor of a destroyed heap) is recorded as an error and the
// command is not run.
//
// Stand-in extras live in namespace KalvD3D12; failures are injected through
// KalvWin32::FailCall with names such as "ID3D12Device::CreateFence".
#pragma once

#include <cstdint>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/win32/KalvWin32.h"

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
using IID = GUID;
using REFIID = const IID&;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// Interface ids of this stand-in (its own values).
#define KALV_D3D12_IID(n) \
  static constexpr IID kIid = {0x4B414C56u, 0x4433u, uint16_t(0x1200u + (n)), {0x80, 0, 0, 0, 0, 0, 0, (n)}};
template <typename T>
inline REFIID KalvIidOf() { return T::kIid; }
#define IID_PPV_ARGS(pp) KalvIidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), \
                         reinterpret_cast<void**>(pp)

struct IUnknown {
  KALV_D3D12_IID(0)
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

using D3D12_GPU_VIRTUAL_ADDRESS = uint64_t;
struct D3D12_CPU_DESCRIPTOR_HANDLE { SIZE_T ptr; };
struct D3D12_GPU_DESCRIPTOR_HANDLE { uint64_t ptr; };
struct D3D12_RANGE { SIZE_T Begin; SIZE_T End; };

enum D3D12_COMMAND_LIST_TYPE { D3D12_COMMAND_LIST_TYPE_DIRECT = 0, D3D12_COMMAND_LIST_TYPE_COMPUTE = 2, D3D12_COMMAND_LIST_TYPE_COPY = 3 };
enum D3D12_FENCE_FLAGS { D3D12_FENCE_FLAG_NONE = 0 };
enum D3D12_DESCRIPTOR_HEAP_TYPE { D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV = 0, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER = 1 };
enum D3D12_DESCRIPTOR_HEAP_FLAGS { D3D12_DESCRIPTOR_HEAP_FLAG_NONE = 0, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE = 1 };
struct D3D12_DESCRIPTOR_HEAP_DESC {
  D3D12_DESCRIPTOR_HEAP_TYPE Type;
  UINT NumDescriptors;
  D3D12_DESCRIPTOR_HEAP_FLAGS Flags;
  UINT NodeMask;
};
enum D3D12_COMMAND_QUEUE_FLAGS { D3D12_COMMAND_QUEUE_FLAG_NONE = 0 };
struct D3D12_COMMAND_QUEUE_DESC {
  D3D12_COMMAND_LIST_TYPE Type;
  INT Priority;
  D3D12_COMMAND_QUEUE_FLAGS Flags;
  UINT NodeMask;
};

enum D3D12_HEAP_TYPE { D3D12_HEAP_TYPE_DEFAULT = 1, D3D12_HEAP_TYPE_UPLOAD = 2, D3D12_HEAP_TYPE_READBACK = 3 };
enum D3D12_CPU_PAGE_PROPERTY { D3D12_CPU_PAGE_PROPERTY_UNKNOWN = 0 };
enum D3D12_MEMORY_POOL { D3D12_MEMORY_POOL_UNKNOWN = 0 };
struct D3D12_HEAP_PROPERTIES {
  D3D12_HEAP_TYPE Type;
  D3D12_CPU_PAGE_PROPERTY CPUPageProperty;
  D3D12_MEMORY_POOL MemoryPoolPreference;
  UINT CreationNodeMask;
  UINT VisibleNodeMask;
};
enum D3D12_HEAP_FLAGS { D3D12_HEAP_FLAG_NONE = 0 };
enum D3D12_RESOURCE_DIMENSION { D3D12_RESOURCE_DIMENSION_UNKNOWN = 0, D3D12_RESOURCE_DIMENSION_BUFFER = 1 };
enum DXGI_FORMAT { DXGI_FORMAT_UNKNOWN = 0, DXGI_FORMAT_R32_TYPELESS = 39 };
struct DXGI_SAMPLE_DESC { UINT Count; UINT Quality; };
enum D3D12_TEXTURE_LAYOUT { D3D12_TEXTURE_LAYOUT_UNKNOWN = 0, D3D12_TEXTURE_LAYOUT_ROW_MAJOR = 1 };
enum D3D12_RESOURCE_FLAGS { D3D12_RESOURCE_FLAG_NONE = 0, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS = 0x4 };
struct D3D12_RESOURCE_DESC {
  D3D12_RESOURCE_DIMENSION Dimension;
  UINT64 Alignment;
  UINT64 Width;
  UINT Height;
  uint16_t DepthOrArraySize;
  uint16_t MipLevels;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D12_TEXTURE_LAYOUT Layout;
  D3D12_RESOURCE_FLAGS Flags;
};
enum D3D12_RESOURCE_STATES : uint32_t {
  D3D12_RESOURCE_STATE_COMMON = 0,
  D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER = 0x1,
  D3D12_RESOURCE_STATE_UNORDERED_ACCESS = 0x8,
  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE = 0x40,
  D3D12_RESOURCE_STATE_COPY_DEST = 0x400,
  D3D12_RESOURCE_STATE_COPY_SOURCE = 0x800,
  D3D12_RESOURCE_STATE_GENERIC_READ = 0xAC3,
};
struct D3D12_CLEAR_VALUE;

struct D3D12_CONSTANT_BUFFER_VIEW_DESC {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  UINT SizeInBytes;
};
enum D3D12_SRV_DIMENSION { D3D12_SRV_DIMENSION_UNKNOWN = 0, D3D12_SRV_DIMENSION_BUFFER = 1 };
enum D3D12_BUFFER_SRV_FLAGS { D3D12_BUFFER_SRV_FLAG_NONE = 0, D3D12_BUFFER_SRV_FLAG_RAW = 1 };
struct D3D12_BUFFER_SRV {
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
  D3D12_BUFFER_SRV_FLAGS Flags;
};
constexpr UINT D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING = 0x1688;
struct D3D12_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_SRV_DIMENSION ViewDimension;
  UINT Shader4ComponentMapping;
  D3D12_BUFFER_SRV Buffer;
};
enum D3D12_UAV_DIMENSION { D3D12_UAV_DIMENSION_UNKNOWN = 0, D3D12_UAV_DIMENSION_BUFFER = 1 };
enum D3D12_BUFFER_UAV_FLAGS { D3D12_BUFFER_UAV_FLAG_NONE = 0, D3D12_BUFFER_UAV_FLAG_RAW = 1 };
struct D3D12_BUFFER_UAV {
  UINT64 FirstElement;
  UINT NumElements;
  UINT StructureByteStride;
  UINT64 CounterOffsetInBytes;
  D3D12_BUFFER_UAV_FLAGS Flags;
};
struct D3D12_UNORDERED_ACCESS_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_UAV_DIMENSION ViewDimension;
  D3D12_BUFFER_UAV Buffer;
};

// Root signatures (version 1.0 descriptions).
enum D3D12_DESCRIPTOR_RANGE_TYPE {
  D3D12_DESCRIPTOR_RANGE_TYPE_SRV = 0,
  D3D12_DESCRIPTOR_RANGE_TYPE_UAV = 1,
  D3D12_DESCRIPTOR_RANGE_TYPE_CBV = 2,
  D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER = 3,
};
constexpr UINT D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND = 0xFFFFFFFFu;
struct D3D12_DESCRIPTOR_RANGE {
  D3D12_DESCRIPTOR_RANGE_TYPE RangeType;
  UINT NumDescriptors;
  UINT BaseShaderRegister;
  UINT RegisterSpace;
  UINT OffsetInDescriptorsFromTableStart;
};
struct D3D12_ROOT_DESCRIPTOR_TABLE {
  UINT NumDescriptorRanges;
  const D3D12_DESCRIPTOR_RANGE* pDescriptorRanges;
};
enum D3D12_ROOT_PARAMETER_TYPE { D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE = 0 };
enum D3D12_SHADER_VISIBILITY { D3D12_SHADER_VISIBILITY_ALL = 0 };
struct D3D12_ROOT_PARAMETER {
  D3D12_ROOT_PARAMETER_TYPE ParameterType;
  D3D12_ROOT_DESCRIPTOR_TABLE DescriptorTable;
  D3D12_SHADER_VISIBILITY ShaderVisibility;
};
enum D3D12_ROOT_SIGNATURE_FLAGS { D3D12_ROOT_SIGNATURE_FLAG_NONE = 0 };
struct D3D12_STATIC_SAMPLER_DESC;
struct D3D12_ROOT_SIGNATURE_DESC {
  UINT NumParameters;
  const D3D12_ROOT_PARAMETER* pParameters;
  UINT NumStaticSamplers;
  const D3D12_STATIC_SAMPLER_DESC* pStaticSamplers;
  D3D12_ROOT_SIGNATURE_FLAGS Flags;
};
enum D3D_ROOT_SIGNATURE_VERSION { D3D_ROOT_SIGNATURE_VERSION_1 = 1 };

struct D3D12_SHADER_BYTECODE { const void* pShaderBytecode; SIZE_T BytecodeLength; };
struct D3D12_CACHED_PIPELINE_STATE { const void* pCachedBlob; SIZE_T CachedBlobSizeInBytes; };
enum D3D12_PIPELINE_STATE_FLAGS { D3D12_PIPELINE_STATE_FLAG_NONE = 0 };
struct ID3D12RootSignature;
struct D3D12_COMPUTE_PIPELINE_STATE_DESC {
  ID3D12RootSignature* pRootSignature;
  D3D12_SHADER_BYTECODE CS;
  UINT NodeMask;
  D3D12_CACHED_PIPELINE_STATE CachedPSO;
  D3D12_PIPELINE_STATE_FLAGS Flags;
};

struct ID3D12Resource;
enum D3D12_RESOURCE_BARRIER_TYPE { D3D12_RESOURCE_BARRIER_TYPE_TRANSITION = 0, D3D12_RESOURCE_BARRIER_TYPE_ALIASING = 1, D3D12_RESOURCE_BARRIER_TYPE_UAV = 2 };
enum D3D12_RESOURCE_BARRIER_FLAGS { D3D12_RESOURCE_BARRIER_FLAG_NONE = 0 };
constexpr UINT D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES = 0xFFFFFFFFu;
struct D3D12_RESOURCE_TRANSITION_BARRIER {
  ID3D12Resource* pResource;
  UINT Subresource;
  D3D12_RESOURCE_STATES StateBefore;
  D3D12_RESOURCE_STATES StateAfter;
};
struct D3D12_RESOURCE_UAV_BARRIER { ID3D12Resource* pResource; };
struct D3D12_RESOURCE_BARRIER {
  D3D12_RESOURCE_BARRIER_TYPE Type;
  D3D12_RESOURCE_BARRIER_FLAGS Flags;
  union {
    D3D12_RESOURCE_TRANSITION_BARRIER Transition;
    D3D12_RESOURCE_UAV_BARRIER UAV;
  };
};

struct ID3DBlob : IUnknown {
  KALV_D3D12_IID(1)
  virtual void* GetBufferPointer() = 0;
  virtual SIZE_T GetBufferSize() = 0;
};
using ID3D10Blob = ID3DBlob;

struct ID3D12Object : IUnknown {
  KALV_D3D12_IID(2)
};
struct ID3D12DeviceChild : ID3D12Object {
  KALV_D3D12_IID(3)
};
struct ID3D12Pageable : ID3D12DeviceChild {
  KALV_D3D12_IID(4)
};
struct ID3D12RootSignature : ID3D12DeviceChild {
  KALV_D3D12_IID(5)
};
struct ID3D12PipelineState : ID3D12Pageable {
  KALV_D3D12_IID(6)
};
struct ID3D12DescriptorHeap : ID3D12Pageable {
  KALV_D3D12_IID(7)
  virtual D3D12_DESCRIPTOR_HEAP_DESC GetDesc() = 0;
  virtual D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() = 0;
  virtual D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() = 0;
};
struct ID3D12Resource : ID3D12Pageable {
  KALV_D3D12_IID(8)
  virtual HRESULT Map(UINT subresource, const D3D12_RANGE* readRange, void** data) = 0;
  virtual void Unmap(UINT subresource, const D3D12_RANGE* writtenRange) = 0;
  virtual D3D12_RESOURCE_DESC GetDesc() = 0;
  virtual D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() = 0;
};
struct ID3D12CommandAllocator : ID3D12Pageable {
  KALV_D3D12_IID(9)
  virtual HRESULT Reset() = 0;
};
struct ID3D12Fence : ID3D12Pageable {
  KALV_D3D12_IID(10)
  virtual UINT64 GetCompletedValue() = 0;
  virtual HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) = 0;
  virtual HRESULT Signal(UINT64 value) = 0;
};
struct ID3D12CommandList : ID3D12DeviceChild {
  KALV_D3D12_IID(11)
  virtual D3D12_COMMAND_LIST_TYPE GetType() = 0;
};
struct ID3D12GraphicsCommandList : ID3D12CommandList {
  KALV_D3D12_IID(12)
  virtual HRESULT Close() = 0;
  virtual HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState) = 0;
  virtual void Dispatch(UINT x, UINT y, UINT z) = 0;
  virtual void CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src,
                                UINT64 srcOffset, UINT64 bytes) = 0;
  virtual void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) = 0;
  virtual void SetPipelineState(ID3D12PipelineState* state) = 0;
  virtual void ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) = 0;
  virtual void SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) = 0;
  virtual void SetComputeRootSignature(ID3D12RootSignature* rootSignature) = 0;
  virtual void SetComputeRootDescriptorTable(UINT rootParameter, D3D12_GPU_DESCRIPTOR_HANDLE base) = 0;
};
struct ID3D12CommandQueue : ID3D12Pageable {
  KALV_D3D12_IID(13)
  virtual void ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) = 0;
  virtual HRESULT Signal(ID3D12Fence* fence, UINT64 value) = 0;
  virtual D3D12_COMMAND_QUEUE_DESC GetDesc() = 0;
};
struct ID3D12Device : ID3D12Object {
  KALV_D3D12_IID(14)
  virtual HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) = 0;
  virtual HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** allocator) = 0;
  virtual HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                             void** state) = 0;
  virtual HRESULT CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type,
                                    ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState,
                                    REFIID riid, void** list) = 0;
  virtual HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) = 0;
  virtual UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) = 0;
  virtual HRESULT CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T blobLength, REFIID riid,
                                      void** rootSignature) = 0;
  virtual void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual void CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                        D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual void CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                         const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                         D3D12_CPU_DESCRIPTOR_HANDLE destination) = 0;
  virtual HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS heapFlags,
                                          const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initialState,
                                          const D3D12_CLEAR_VALUE* clear, REFIID riid, void** resource) = 0;
  virtual HRESULT CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) = 0;
  virtual HRESULT GetDeviceRemovedReason() = 0;
};

constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = HRESULT(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = HRESULT(0x887A0006u);
enum D3D_FEATURE_LEVEL { D3D_FEATURE_LEVEL_11_0 = 0xb000, D3D_FEATURE_LEVEL_12_0 = 0xc000 };

extern "C" {
// The adapter is ignored (one software device). The kernels it runs come from
// the library named by KalvD3D12::SetKernelLibrary, else KALV_KERNEL_LIBRARY.
HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID riid, void** device);
HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION version,
                                    ID3DBlob** blob, ID3DBlob** errorBlob);
}

namespace KalvD3D12 {
// The C++ kernel library devices created from now on run.
void SetKernelLibrary(const std::string& path);

// The compiler's stand-in: a compute-shader blob naming its entry, carrying
// its HLSL text and its root signature (serialized as above).
std::vector<uint8_t> MakeShaderBlob(const std::string& entry, const std::string& hlsl,
                                    const void* rootSignature, size_t rootSignatureBytes);
// Reads a blob back; false when it is not one.
bool ParseShaderBlob(const void* blob, size_t bytes, std::string* entry, std::string* hlsl,
                     std::vector<uint8_t>* rootSignature);
// The descriptor ranges of a serialized root signature: one table per root
// parameter, each a list of (range type, count, base register, space).
struct RootTableRange {
  int type;
  UINT count;
  UINT baseRegister;
  UINT space;
};
bool ParseRootSignature(const void* blob, size_t bytes, std::vector<std::vector<RootTableRange>>* tables);

// Objects of every kind created and not yet released to zero.
int LiveObjectCount();
// Live objects by interface name ("ID3D12Resource" ...), for messages.
std::vector<std::string> LiveObjects();
// Host and test access to a resource's memory (not part of Direct3D 12).
void* ResourceMemory(ID3D12Resource* resource, size_t* bytes);
// Removes the device: fences complete with all bits set, waits return,
// later work is dropped; GetDeviceRemovedReason reports reason.
void RemoveDevice(ID3D12Device* device, HRESULT reason);
// Commands and dispatches the queues have run (for tests of what ran).
struct QueueStats {
  unsigned dispatches = 0;
  unsigned copies = 0;
  unsigned executes = 0;
  // The whole constant buffer view of the last dispatch, as the kernel saw it.
  std::vector<uint8_t> lastConstants;
};
QueueStats Stats(ID3D12CommandQueue* queue);
}  // namespace KalvD3D12
