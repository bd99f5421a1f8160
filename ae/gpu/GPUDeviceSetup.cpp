// GPU device set-up and set-down: per device and framework, the kernels
// (OpenCL) or the context and pipelines (Direct3D 12) the renders use.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvAeSuite.h"
#include "ae/KalvDiagLog.h"
#include "ae/gpu/DirectXShaders.h"
#include "ae/gpu/GpuDeviceData.h"
#include "ae/gpu/OpenCLLogs.h"
#include "platform/gpu/KalvEmbeddedKernels.h"
#include "platform/gpu/KalvOpenCL.h"

namespace {

using HandleSuite = KalvAeSuite<PF_HandleSuite2>;
using DeviceSuite = KalvAeSuite<PF_GPUDeviceSuite1>;

// Passed as the first of the two program sources, so this define is compiled ahead of the embedded
// kernel text, with the switch set to 0.
constexpr const char* kHalfSwitchLine = "#define GF_OPENCL_SUPPORTS_16F 0\n";
constexpr const char* kKernelNames[4] = {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvPass3Kernel"};

// A zeroed host handle of bytes; null when the host gives none.
PF_Handle NewZeroedHandle(const PF_HandleSuite2* handles, size_t bytes) {
  // HandleMemory reads null for a null handle, so the checks below cover both a refused allocation
  // and a handle without memory; the latter is handed back to the host.
  PF_Handle handle = handles->host_new_handle(bytes);
  void* memory = HandleMemory(handle);
  if (handle != nullptr && memory == nullptr) {
    handles->host_dispose_handle(handle);
    return nullptr;
  }
  if (memory != nullptr) std::memset(memory, 0, bytes);
  return handle;
}

bool VendorIsIntel(cl_device_id device) {
  // The buffer is one byte larger than the 256 passed to the query, so the name stays terminated
  // even when the driver fills all 256 bytes; a failed query counts as no match.
  char vendor[257] = {};
  if (OpenCL().getDeviceInfo(device, CL_DEVICE_VENDOR, 256, vendor, nullptr) != CL_SUCCESS) return false;
  vendor[256] = '\0';
  std::string lower(vendor);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find("intel") != std::string::npos;
}

PF_Err SetUpOpenCL(const PF_HandleSuite2* handles, const PF_GPUDeviceInfo& info, PF_OutData* out_data,
                   PF_GPUDeviceSetupExtra* extra) {
  // The record starts zeroed, so any kernel slot never filled stays null and the release loop
  // below skips it.
  PF_Handle handle = NewZeroedHandle(handles, sizeof(OpenCLGpuData));
  if (handle == nullptr) return PF_Err_OUT_OF_MEMORY;
  OpenCLGpuData* data = static_cast<OpenCLGpuData*>(HandleMemory(handle));
  cl_device_id device = static_cast<cl_device_id>(info.devicePV);
  cl_context context = static_cast<cl_context>(info.contextPV);
  PF_Err result = PF_Err_NONE;
  cl_int firstError = CL_SUCCESS;

  const KalvEmbeddedText text = KalvOpenCLKernelText();
  const char* sources[2] = {kHalfSwitchLine, text.text};
  // The lengths are given explicitly, so the embedded text is read by its size and needs no
  // terminator.
  const size_t lengths[2] = {std::strlen(kHalfSwitchLine), text.size};
  cl_int err = CL_SUCCESS;
  cl_program program = OpenCL().createProgramWithSource(context, 2, sources, lengths, &err);
  if (err != CL_SUCCESS) program = nullptr;
  CheckOpenCLError("clCreateProgramWithSource", err, &firstError, &result);
  if (program != nullptr) {
    err = OpenCL().buildProgram(program, 1, &device, kKalvOpenCLBuildOptions, nullptr, nullptr);
    if (err != CL_SUCCESS) {
      CheckOpenCLError("clBuildProgram", err, &firstError, &result);
      size_t size = 0;
      // The build log is read in two calls, first its size and then its text, into a buffer one
      // byte larger that is terminated by hand.
      if (OpenCL().getProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) == CL_SUCCESS &&
          size != 0) {
        std::vector<char> log(size + 1, '\0');
        if (OpenCL().getProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) == CL_SUCCESS) {
          log[size] = '\0';
          WriteOpenCLBuildLog(err, log.data());
        }
      }
    } else {
      cl_kernel* slots[4] = {&data->pass1Kernel, &data->pass2Kernel, &data->haloKernel, &data->pass3Kernel};
      // A kernel that fails to be created leaves its slot null and is logged by name, e.g.
      // "clCreateKernel KalvHaloKernel", but the loop goes on so that every missing kernel is
      // reported.
      for (int k = 0; k < 4; ++k) {
        cl_int kernelErr = CL_SUCCESS;
        cl_kernel kernel = OpenCL().createKernel(program, kKernelNames[k], &kernelErr);
        if (kernelErr == CL_SUCCESS) {
          *slots[k] = kernel;
        } else {
          CheckOpenCLError((std::string("clCreateKernel ") + kKernelNames[k]).c_str(), kernelErr, &firstError, &result);
        }
      }
      // This is set only when the build succeeded; set-down reads it to decide whether it releases
      // the kernels itself.
      data->isIntel = VendorIsIntel(device) ? 1 : 0;
    }
    OpenCL().releaseProgram(program);  // the kernels hold their own reference
  }

  // Any logged failure discards the whole record: the kernels that were created are released and
  // the handle is disposed, so the host never receives partial gpu_data.
  if (result != PF_Err_NONE) {
    WriteOpenCLSetupLog(device, firstError);
    for (cl_kernel k : {data->pass1Kernel, data->pass2Kernel, data->haloKernel, data->pass3Kernel})
      if (k != nullptr) OpenCL().releaseKernel(k);
    handles->host_dispose_handle(handle);
    return result;
  }
  extra->output->gpu_data = handle;
  // This is assigned rather than combined, so OpenCL advertises only 32-bit float GPU rendering.
  out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
  return PF_Err_NONE;
}

PF_Err SetUpDirectX(const PF_HandleSuite2* handles, const PF_GPUDeviceInfo& info, PF_OutData* out_data,
                    PF_GPUDeviceSetupExtra* extra) {
  PF_Handle handle = NewZeroedHandle(handles, sizeof(DirectXGpuData));
  if (handle == nullptr) return PF_Err_OUT_OF_MEMORY;
  // The record holds shared_ptr members, so it is placement-constructed in the host's memory. From
  // here on, every exit must run ReleaseDirectXGpuData, which destroys it in place, before the
  // handle is disposed.
  DirectXGpuData* data = new (HandleMemory(handle)) DirectXGpuData();
  auto fail = [&](PF_Err err) {
    ReleaseDirectXGpuData(data);
    handles->host_dispose_handle(handle);
    return err;
  };
  data->context = std::make_shared<DXContext>();
  if (!data->context->Initialize(static_cast<ID3D12Device*>(info.devicePV),
                                 static_cast<ID3D12CommandQueue*>(info.command_queuePV))) {
    DiagLog("[Kalvotype][DirectX] %s failed", "DXContext::Initialize");
    return fail(PF_Err_INTERNAL_STRUCT_DAMAGED);
  }
  std::shared_ptr<ShaderObject>* slots[4] = {&data->pass1, &data->pass2, &data->halo, &data->pass3};
  // The k-th table entry is loaded into the k-th slot, so slot order follows table order. The
  // first failure stops the loop, and fail releases the slots already filled.
  for (int k = 0; k < 4; ++k) {
    const PF_Err err = LoadShaderObject(data, kShaderResourceTable[k].kernel, slots[k]);
    if (err != PF_Err_NONE) return fail(err);
  }
  extra->output->gpu_data = handle;
  out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 | PF_OutFlag2_SUPPORTS_DIRECTX_RENDERING;
  return PF_Err_NONE;
}

}  // namespace

// Each pointer is checked before use, so the message can be set even when host data is partial;
// the function never returns, because it always ends by throwing the missing-suite error.
void ThrowAefxSuiteMissing(PF_InData* in_data, PF_OutData* out_data) {
  if (out_data != nullptr) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    if (in_data != nullptr && in_data->utils != nullptr && in_data->utils->ansi.sprintf != nullptr)
      in_data->utils->ansi.sprintf(out_data->return_msg, "%s", "Not able to acquire AEFX Suite.");
  }
  throw PF_Err(A_Err_MISSING_SUITE);
}

PF_Err GPUDeviceSetup(PF_InData* in_data, PF_OutData* out_data, PF_GPUDeviceSetupExtra* extra) {
  if (in_data == nullptr || extra == nullptr || extra->input == nullptr || extra->output == nullptr)
    return PF_Err_BAD_CALLBACK_PARAM;
  HandleSuite handles(in_data->pica_basicP, kPFHandleSuite, kPFHandleSuiteVersion2);
  DeviceSuite devices(in_data->pica_basicP, kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1);
  if (!handles || !devices) ThrowAefxSuiteMissing(in_data, out_data);
  PF_GPUDeviceInfo info;
  std::memset(&info, 0, sizeof info);
  // When the device query fails, its error is returned and no framework is set up.
  PF_Err err = devices->GetDeviceInfo(in_data->effect_ref, extra->input->device_index, &info);
  if (err == PF_Err_NONE) {
    switch (extra->input->what_gpu) {
      // CUDA keeps no per-device record: only the capability flag is set, and gpu_data is left
      // unset.
      case PF_GPU_Framework_CUDA:
        if (out_data != nullptr) out_data->out_flags2 = PF_OutFlag2_SUPPORTS_GPU_RENDER_F32;
        break;
      case PF_GPU_Framework_OPENCL:
        err = SetUpOpenCL(handles.get(), info, out_data, extra);
        break;
      case PF_GPU_Framework_DIRECTX:
        err = SetUpDirectX(handles.get(), info, out_data, extra);
        break;
      // Any other framework gets no record and no flags, and the call still succeeds.
      default:
        break;
    }
  }
  devices.Release();  // the device suite first, then the handle suite
  handles.Release();
  return err;
}

PF_Err GPUDeviceSetdown(PF_InData* in_data, PF_OutData* out_data, PF_GPUDeviceSetdownExtra* extra) {
  // Set-down needs only the handle suite, and once it is past the suite check it returns success
  // whatever it finds.
  if (in_data == nullptr || extra == nullptr || extra->input == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  HandleSuite handles(in_data->pica_basicP, kPFHandleSuite, kPFHandleSuiteVersion2);
  if (!handles) ThrowAefxSuiteMissing(in_data, out_data);
  PF_Handle handle = extra->input->gpu_data;
  if (handle != nullptr) {
    switch (extra->input->what_gpu) {
      case PF_GPU_Framework_OPENCL: {
        OpenCLGpuData* data = static_cast<OpenCLGpuData*>(HandleMemory(handle));
        // Kernels of Intel devices are deliberately left to the driver.
        if (data != nullptr && data->isIntel == 0) {
          // Each slot is released when set and then nulled, so no kernel pointer remains in the
          // record when the handle is disposed.
          for (cl_kernel* k : {&data->pass1Kernel, &data->pass2Kernel, &data->haloKernel, &data->pass3Kernel}) {
            if (*k != nullptr) OpenCL().releaseKernel(*k);
            *k = nullptr;
          }
        }
        handles->host_dispose_handle(handle);
        break;
      }
      case PF_GPU_Framework_DIRECTX:
        // The record is destroyed in place only when the handle has memory; the handle itself is
        // disposed either way.
        if (void* memory = HandleMemory(handle)) ReleaseDirectXGpuData(static_cast<DirectXGpuData*>(memory));
        handles->host_dispose_handle(handle);
        break;
      default:
        break;
    }
  }
  return PF_Err_NONE;
}
