// Records one compute pass on a DXContext: a contiguous run of descriptors
// (constant buffer view, then the UAV, then the SRVs in binding order) bound
// through root tables 0, 1 and 2, one dispatch, then execute and wait.
#pragma once

#include <cstdint>
#include <memory>

#include "ae/gpu/DXContext.h"
#include "ae/gpu/DirectXShaders.h"

class DirectXPassRecorder {
 public:
  DirectXPassRecorder(std::shared_ptr<DXContext> context, std::shared_ptr<ShaderObject> shader,
                      uint32_t descriptorCount);
  ~DirectXPassRecorder();
  DirectXPassRecorder(const DirectXPassRecorder&) = delete;
  DirectXPassRecorder& operator=(const DirectXPassRecorder&) = delete;

  // Uploads bytes as a constant buffer rounded up to 256 bytes, zero-filled.
  bool BindConstantBuffer(const void* bytes, uint32_t length);
  bool BindRawBufferUav(ID3D12Resource* resource, uint64_t byteSize);
  bool BindRawBufferSrv(ID3D12Resource* resource, uint64_t byteSize);
  // Needs every descriptor written; runs the pass and waits for it.
  bool Dispatch(uint32_t groupsX, uint32_t groupsY);

  uint32_t FirstDescriptor() const { return first_; }

 private:
  bool Invalid() {
    valid_ = false;
    return false;
  }

  std::shared_ptr<DXContext> context_;
  std::shared_ptr<ShaderObject> shader_;
  uint32_t first_ = 0;
  uint32_t next_ = 0;
  uint32_t end_ = 0;
  KalvComPtr<ID3D12Resource> constantUpload_;
  KalvComPtr<ID3D12Resource> constantBuffer_;
  bool uavTableBound_ = false;
  bool srvTableBound_ = false;
  bool valid_ = true;
  bool dispatched_ = false;
};

// Byte size of a float4 buffer view: pitch x height x 16 when both are
// positive and the size fits in 32 bits, else 0 (which fails the binding).
uint64_t DirectXViewBytes(int32_t pitch, int32_t height);
