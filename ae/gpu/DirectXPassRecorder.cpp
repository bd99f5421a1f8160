/*
 * Records and runs one compute pass at a time on a shared DXContext. The constructor reserves a
 * contiguous run of descriptors and sets the heap and root signature; the Bind calls fill that run
 * in call order, and Dispatch, allowed only once every reserved descriptor is written, records the
 * dispatch and executes and waits. Any failed call marks the recorder invalid so later calls fail
 * too, and a recorder destroyed without dispatching discards what it recorded.
 */
#include "ae/gpu/DirectXPassRecorder.h"

#include <cstring>

namespace {

// A plain linear buffer: Width carries the byte size, the other dimensions are 1, and row-major
// layout is what buffers require.
D3D12_RESOURCE_DESC BufferDesc(uint64_t bytes) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Alignment = 0;
  desc.Width = bytes;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc = {1, 0};
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = D3D12_RESOURCE_FLAG_NONE;
  return desc;
}

D3D12_HEAP_PROPERTIES HeapOfType(D3D12_HEAP_TYPE type) {
  // No custom page or pool properties, and creation and visible node masks of 1 for a
  // single-adapter device.
  return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
}

}  // namespace

uint64_t DirectXViewBytes(int32_t pitch, int32_t height) {
  if (pitch <= 0 || height <= 0) return 0;
  // Each pixel is 16 bytes, four 32-bit floats. Example: pitch 1920, height 1080 gives 33,177,600
  // bytes; a result of 0xFFFFFFFF or more returns 0 because views count elements in 32 bits.
  const uint64_t bytes = uint64_t(pitch) * uint64_t(height) * 16u;
  return bytes < 0xFFFFFFFFull ? bytes : 0;
}

DirectXPassRecorder::DirectXPassRecorder(std::shared_ptr<DXContext> context, std::shared_ptr<ShaderObject> shader,
                                         uint32_t descriptorCount)
    : context_(std::move(context)), shader_(std::move(shader)) {
  // A failed reservation leaves end_ at 0, which the destructor reads as nothing recorded.
  if (!context_ || !shader_ || !context_->AllocateDescriptors(descriptorCount, &first_)) {
    valid_ = false;
    return;
  }
  next_ = first_;
  end_ = first_ + descriptorCount;
  ID3D12DescriptorHeap* heaps[] = {context_->Heap()};
  // Heap and root signature are set on the shared list before any descriptor table is bound, since
  // the tables refer to both.
  context_->List()->SetDescriptorHeaps(1, heaps);
  context_->List()->SetComputeRootSignature(shader_->rootSignature.Get());
}

DirectXPassRecorder::~DirectXPassRecorder() {
  // A pass that never ran leaves its commands in the open list; drop them
  // before the buffers they name are released.
  if (!dispatched_ && context_ && end_ != 0) context_->DiscardRecording();
  constantBuffer_.Reset();
  constantUpload_.Reset();
  shader_.reset();
  context_.reset();
}

bool DirectXPassRecorder::BindConstantBuffer(const void* bytes, uint32_t length) {
  if (!valid_ || bytes == nullptr || length == 0 || next_ >= end_) return Invalid();
  // Constant buffer views need a size that is a multiple of 256. Example: a 72-byte block rounds
  // to 256, a 300-byte block to 512.
  const uint64_t size = (uint64_t(length) + 255u) & ~uint64_t(255u);
  ID3D12Device* device = context_->Device();
  const D3D12_RESOURCE_DESC desc = BufferDesc(size);
  const D3D12_HEAP_PROPERTIES upload = HeapOfType(D3D12_HEAP_TYPE_UPLOAD);
  if (FAILED(device->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                             nullptr, IID_PPV_ARGS(constantUpload_.ReleaseAndGetAddressOf()))))
    return Invalid();
  void* mapped = nullptr;
  // An empty read range tells the driver the CPU reads nothing back from the mapping.
  const D3D12_RANGE nothingRead = {0, 0};
  if (FAILED(constantUpload_->Map(0, &nothingRead, &mapped)) || mapped == nullptr) return Invalid();
  // The tail past length is zeroed so the padded bytes are defined.
  std::memset(mapped, 0, size_t(size));
  std::memcpy(mapped, bytes, length);
  constantUpload_->Unmap(0, nullptr);
  const D3D12_HEAP_PROPERTIES local = HeapOfType(D3D12_HEAP_TYPE_DEFAULT);
  if (FAILED(device->CreateCommittedResource(&local, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                             nullptr, IID_PPV_ARGS(constantBuffer_.ReleaseAndGetAddressOf()))))
    return Invalid();
  ID3D12GraphicsCommandList* list = context_->List();
  // The copy is only recorded here; the upload buffer is kept as a member so it outlives the
  // ExecuteAndWait that performs it.
  list->CopyBufferRegion(constantBuffer_.Get(), 0, constantUpload_.Get(), 0, size);
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition = {constantBuffer_.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST,
                        D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER};
  list->ResourceBarrier(1, &barrier);
  const D3D12_CONSTANT_BUFFER_VIEW_DESC view = {constantBuffer_->GetGPUVirtualAddress(), UINT(size)};
  device->CreateConstantBufferView(&view, context_->CpuHandle(next_));
  // Root table 0 points at this single descriptor.
  list->SetComputeRootDescriptorTable(0, context_->GpuHandle(next_));
  ++next_;
  return true;
}

bool DirectXPassRecorder::BindRawBufferUav(ID3D12Resource* resource, uint64_t byteSize) {
  if (!valid_ || resource == nullptr || byteSize == 0 || next_ >= end_) return Invalid();
  D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R32_TYPELESS;
  view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  view.Buffer.FirstElement = 0;
  // Raw views count 4-byte elements. Example: 33,177,600 bytes give 8,294,400 elements.
  view.Buffer.NumElements = UINT(byteSize / 4);
  view.Buffer.StructureByteStride = 0;
  view.Buffer.CounterOffsetInBytes = 0;
  view.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
  context_->Device()->CreateUnorderedAccessView(resource, nullptr, &view, context_->CpuHandle(next_));
  // Only the first UAV sets root table 1; any later UAV follows it in the same contiguous run.
  if (!uavTableBound_) {
    context_->List()->SetComputeRootDescriptorTable(1, context_->GpuHandle(next_));
    uavTableBound_ = true;
  }
  ++next_;
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  barrier.UAV.pResource = resource;
  // A UAV barrier on this resource orders earlier unordered-access work on it before this pass's
  // writes.
  context_->List()->ResourceBarrier(1, &barrier);
  return true;
}

bool DirectXPassRecorder::BindRawBufferSrv(ID3D12Resource* resource, uint64_t byteSize) {
  if (!valid_ || resource == nullptr || byteSize == 0 || next_ >= end_) return Invalid();
  D3D12_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R32_TYPELESS;
  view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  view.Buffer.FirstElement = 0;
  view.Buffer.NumElements = UINT(byteSize / 4);
  view.Buffer.StructureByteStride = 0;
  view.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
  context_->Device()->CreateShaderResourceView(resource, &view, context_->CpuHandle(next_));
  // Only the first SRV sets the table: the later ones follow it as t1, t2.
  if (!srvTableBound_) {
    context_->List()->SetComputeRootDescriptorTable(2, context_->GpuHandle(next_));
    srvTableBound_ = true;
  }
  ++next_;
  return true;
}

bool DirectXPassRecorder::Dispatch(uint32_t groupsX, uint32_t groupsY) {
  // next_ must equal end_: a pass whose reserved descriptors are not all written cannot dispatch.
  if (!valid_ || next_ != end_ || groupsX == 0 || groupsY == 0) return Invalid();
  ID3D12GraphicsCommandList* list = context_->List();
  list->SetPipelineState(shader_->pipelineState.Get());
  list->Dispatch(groupsX, groupsY, 1);
  // Synchronous: when this returns the GPU has finished, so the destructor can release the
  // constant buffers.
  context_->ExecuteAndWait();
  dispatched_ = true;
  valid_ = false;  // used: no further calls
  return true;
}
