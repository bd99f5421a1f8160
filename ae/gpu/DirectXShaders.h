// The four compute pipelines of the Direct3D 12 path, built from the
// plug-in's own RCDATA resources (compiled shader, root signature).
#pragma once

#include <cstdint>
#include <memory>

#include "ae/gpu/DXContext.h"
#include "platform/aesdk/AeSdk.h"

class ShaderObject {
 public:
  ShaderObject() = default;
  ~ShaderObject() {
    pipelineState.Reset();
    rootSignature.Reset();
  }
  ShaderObject(const ShaderObject&) = delete;
  ShaderObject& operator=(const ShaderObject&) = delete;

  KalvComPtr<ID3D12RootSignature> rootSignature;
  KalvComPtr<ID3D12PipelineState> pipelineState;
};

// Kept inside a host handle of its own size (placement-constructed there).
struct DirectXGpuData {
  std::shared_ptr<DXContext> context;
  std::shared_ptr<ShaderObject> pass1;
  std::shared_ptr<ShaderObject> pass2;
  std::shared_ptr<ShaderObject> halo;
  std::shared_ptr<ShaderObject> pass3;
};

// Kernel name -> (compute shader id, root signature id), matched exactly.
struct ShaderResourceIds {
  const wchar_t* kernel;
  uint16_t computeShader;
  uint16_t rootSignature;
};
extern const ShaderResourceIds kShaderResourceTable[4];

// An RCDATA resource (language 1033) of the module this code is linked into.
bool LoadRcDataResource(uint16_t id, const void** data, uint32_t* size);

// Loads one kernel's pipeline into slot; on any failure the slot is left
// empty, one "[Kalvotype][DirectX] ... failed" line is logged and 512 returned.
PF_Err LoadShaderObject(DirectXGpuData* gpuData, const wchar_t* kernelName,
                        std::shared_ptr<ShaderObject>* slot);

// Drops the shader objects (Pass 3 first), then the context, and destroys
// the record in place.
void ReleaseDirectXGpuData(DirectXGpuData* gpuData);
