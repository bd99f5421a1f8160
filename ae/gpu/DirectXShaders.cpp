/*
 * Turns a kernel name into a compute pipeline for the DirectX path: the name is looked up in
 * kShaderResourceTable for the ids of two RCDATA resources embedded in this module, the compiled
 * shader and the root signature, whose bytes are read in place and handed to the device.
 * ReleaseDirectXGpuData drops the shader objects and the context, then runs the data's destructor.
 */
#include "ae/gpu/DirectXShaders.h"

#include <cwchar>

#include "ae/gpu/DirectXPasses.h"

// Each row pairs a kernel name with its compiled-shader resource id and its root-signature
// resource id, in the field order the loader reads.
const ShaderResourceIds kShaderResourceTable[4] = {
    {L"KalvPass1Kernel", 30001, 30002},
    {L"KalvPass2Kernel", 30003, 30004},
    {L"KalvHaloKernel", 30005, 30006},
    {L"KalvPass3Kernel", 30007, 30008},
};

bool LoadRcDataResource(uint16_t id, const void** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  HMODULE module = nullptr;
  // FROM_ADDRESS finds the module containing this function, the plug-in itself rather than the
  // host executable; UNCHANGED_REFCOUNT takes no reference that would need freeing.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&LoadRcDataResource), &module) ||
      module == nullptr)
    return false;
  // Only the US English language entry is searched.
  HRSRC resource = FindResourceExW(module, RT_RCDATA, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return false;
  // The bytes live in the loaded module image, so no copy is made and nothing is freed.
  const void* bytes = LockResource(loaded);
  const DWORD bytesSize = SizeofResource(module, resource);
  if (bytes == nullptr || bytesSize == 0) return false;
  *data = bytes;
  *size = bytesSize;
  return true;
}

PF_Err LoadShaderObject(DirectXGpuData* gpuData, const wchar_t* kernelName, std::shared_ptr<ShaderObject>* slot) {
  // The slot is emptied first so every failure below leaves it null.
  if (slot != nullptr) slot->reset();
  if (gpuData == nullptr || !gpuData->context || kernelName == nullptr || slot == nullptr)
    return ReportDirectXFailure("invalid shader load request");
  auto shader = std::make_shared<ShaderObject>();
  const ShaderResourceIds* ids = nullptr;
  for (const ShaderResourceIds& row : kShaderResourceTable)
    if (std::wcscmp(row.kernel, kernelName) == 0) ids = &row;
  if (ids == nullptr) return ReportDirectXFailure("DirectX shader resource lookup");
  const void* cso = nullptr;
  const void* root = nullptr;
  uint32_t csoSize = 0, rootSize = 0;
  if (!LoadRcDataResource(ids->computeShader, &cso, &csoSize)) return ReportDirectXFailure("DirectX CSO resource load");
  if (!LoadRcDataResource(ids->rootSignature, &root, &rootSize))
    return ReportDirectXFailure("DirectX root signature resource load");
  ID3D12Device* device = gpuData->context->Device();
  // The root signature comes from its embedded serialized blob, and the pipeline below links to
  // it.
  if (FAILED(device->CreateRootSignature(0, root, rootSize, IID_PPV_ARGS(shader->rootSignature.ReleaseAndGetAddressOf()))))
    return ReportDirectXFailure("ID3D12Device::CreateRootSignature");
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = shader->rootSignature.Get();
  desc.CS = {cso, csoSize};
  desc.NodeMask = 0;
  desc.CachedPSO = {nullptr, 0};
  desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
  if (FAILED(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(shader->pipelineState.ReleaseAndGetAddressOf()))))
    return ReportDirectXFailure("ID3D12Device::CreateComputePipelineState");
  *slot = std::move(shader);
  return PF_Err_NONE;
}

void ReleaseDirectXGpuData(DirectXGpuData* gpuData) {
  if (gpuData == nullptr) return;
  gpuData->pass3.reset();
  gpuData->halo.reset();
  gpuData->pass2.reset();
  gpuData->pass1.reset();
  gpuData->context.reset();
  // The destructor is called directly without freeing the object's storage, which stays with
  // whoever provided it.
  gpuData->~DirectXGpuData();
}
