/*
 * Runs one frame's passes on the host's OpenCL queue, using the kernels built at set-up.
 * DispatchOpenCL unwraps the device handle, copies the GpuPassPlan into an OpenCLDispatch and
 * fixes 16 x 16 work-groups. RunOpenCLPassSequence then sets each kernel's arguments from the
 * kernel table and enqueues Pass 1, Pass 2, the two halo passes when requested, and Pass 3. Each
 * failure goes through CheckOpenCLError, and the sequence stops at the first failing step.
 */
#include "ae/gpu/OpenCLDispatch.h"

#include <cstdio>

#include "ae/gpu/OpenCLLogs.h"
#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "platform/gpu/KalvKernelTable.h"

namespace {

// Rounds a pixel count up to a multiple of 16, with negatives counted as 0: 1000 gives (1000 + 15)
// / 16 * 16 = 1008, and 1920 stays 1920.
size_t RoundUp16(int32_t pixels) { return (size_t(pixels > 0 ? pixels : 0) + 15u) / 16u * 16u; }

// Buffers first, then every field of the block in order, as the kernel
// table lists them (float4 fields take 16 bytes, the rest 4).
bool SetKernelArgs(KalvKernelId id, cl_kernel kernel, const cl_mem* buffers, const void* block, cl_int* firstError,
                   PF_Err* result) {
  const KalvKernelInfo& info = KalvGetKernelInfo(id);
  // One running index covers both buffers and fields, so the first field follows the last buffer;
  // with Pass 3's four buffers, the fields start at index 4.
  cl_uint index = 0;
  for (uint32_t b = 0; b < info.bufferCount; ++b)
    if (!SetOpenCLScalarArg(kernel, &index, sizeof(cl_mem), &buffers[b], firstError, result)) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  for (uint32_t f = 0; f < info.fieldCount; ++f)
    if (!SetOpenCLScalarArg(kernel, &index, info.fields[f].size, bytes + info.fields[f].offset, firstError, result))
      return false;
  return true;
}

}  // namespace

bool SetOpenCLScalarArg(cl_kernel kernel, cl_uint* index, size_t bytes, const void* value, cl_int* firstError,
                        PF_Err* result) {
  const cl_int err = OpenCL().setKernelArg(kernel, *index, bytes, value);
  if (err != CL_SUCCESS) {
    char step[48];
    // The step label names the failing argument's index, for example "clSetKernelArg idx=5".
    std::snprintf(step, sizeof step, "clSetKernelArg idx=%d", int(*index));
    CheckOpenCLError(step, err, firstError, result);
    return false;
  }
  ++*index;
  return true;
}

bool EnqueueOpenCLKernel(const OpenCLDispatch& d, cl_kernel kernel, const char* step, cl_int* firstError,
                         PF_Err* result) {
  // The launch has two dimensions, no global offset and no event list, so the call neither waits
  // on nor returns an event.
  const cl_int err =
      OpenCL().enqueueNDRangeKernel(d.queue, kernel, 2, nullptr, d.globalSize, d.localSize, 0, nullptr, nullptr);
  CheckOpenCLError(step, err, firstError, result);
  return err == CL_SUCCESS;
}

PF_Err RunOpenCLPassSequence(const OpenCLDispatch& d, cl_int* firstError) {
  PF_Err result = PF_Err_NONE;
  // Each pass reads what the previous one wrote: input into pass1, pass1 into pass2, pass2 through
  // haloH into haloV; Pass 3 then reads pass2, input and haloV and writes output.
  const OpenCLGpuData& k = *d.gpuData;

  KalvPass1Args pass1{};
  KalvBuildPass1Args(d.params, d.inputPitch, d.pass1Pitch, unsigned(d.width), unsigned(d.height), &pass1);
  const cl_mem pass1Buffers[2] = {d.input, d.pass1};
  // A failed argument or enqueue returns at once with result already set, so no later pass is
  // enqueued.
  if (!SetKernelArgs(KalvKernelId::Pass1, k.pass1Kernel, pass1Buffers, &pass1, firstError, &result) ||
      !EnqueueOpenCLKernel(d, k.pass1Kernel, "clEnqueueNDRangeKernel Pass1", firstError, &result))
    return result;

  KalvPass2Args pass2{};
  KalvBuildPass2Args(d.params, d.pass1Pitch, d.pass2Pitch, unsigned(d.width), unsigned(d.height), &pass2);
  const cl_mem pass2Buffers[2] = {d.pass1, d.pass2};
  if (!SetKernelArgs(KalvKernelId::Pass2, k.pass2Kernel, pass2Buffers, &pass2, firstError, &result) ||
      !EnqueueOpenCLKernel(d, k.pass2Kernel, "clEnqueueNDRangeKernel Pass2", firstError, &result))
    return result;

  if (d.halo) {
    // The two halo enqueues differ in their source and destination buffers and pitches, and in the
    // two float fields, which swap 1 and 0 between them.
    KalvHaloKernelValues h{d.pass2Pitch, d.haloHPitch, d.params->in16f, uint32_t(d.width), uint32_t(d.height),
                           1.0f, 0.0f, d.params->haloRadius};
    const cl_mem hBuffers[2] = {d.pass2, d.haloH};
    if (!SetKernelArgs(KalvKernelId::Halo, k.haloKernel, hBuffers, &h, firstError, &result) ||
        !EnqueueOpenCLKernel(d, k.haloKernel, "clEnqueueNDRangeKernel Halo H", firstError, &result))
      return result;
    // Same kernel object: its arguments are set again before the second enqueue.
    KalvHaloKernelValues v{d.haloHPitch, d.haloVPitch, d.params->in16f, uint32_t(d.width), uint32_t(d.height),
                           0.0f, 1.0f, d.params->haloRadius};
    const cl_mem vBuffers[2] = {d.haloH, d.haloV};
    if (!SetKernelArgs(KalvKernelId::Halo, k.haloKernel, vBuffers, &v, firstError, &result) ||
        !EnqueueOpenCLKernel(d, k.haloKernel, "clEnqueueNDRangeKernel Halo V", firstError, &result))
      return result;
  }

  KalvPass3Args pass3{};
  // Pass 3 runs whether or not the halo passes ran, and it is still given the haloV buffer and its
  // pitch.
  KalvBuildPass3Args(d.params, d.pass2Pitch, d.inputPitch, d.haloVPitch, d.outputPitch, unsigned(d.width),
                     unsigned(d.height), &pass3);
  const cl_mem pass3Buffers[4] = {d.pass2, d.input, d.haloV, d.output};
  if (!SetKernelArgs(KalvKernelId::Pass3, k.pass3Kernel, pass3Buffers, &pass3, firstError, &result) ||
      !EnqueueOpenCLKernel(d, k.pass3Kernel, "clEnqueueNDRangeKernel Pass3", firstError, &result))
    return result;

  // Handed to the device; the host owns the queue and waits when it needs to.
  CheckOpenCLError("clFlush", OpenCL().flush(d.queue), firstError, &result);
  return result;
}

PF_Err DispatchOpenCL(const PF_GPUDeviceInfo& info, const void* gpuData, const GpuPassPlan& plan) {
  PF_Err result = PF_Err_NONE;
  cl_int firstError = CL_SUCCESS;
  // A null handle and a handle with no memory are told apart only by the step name; both report
  // CL_INVALID_VALUE, which maps to damaged internal state.
  if (gpuData == nullptr) {
    CheckOpenCLError("OpenCL gpu_data handle", CL_INVALID_VALUE, &firstError, &result);
    return result;
  }
  OpenCLGpuData* data = static_cast<OpenCLGpuData*>(HandleMemory(gpuData));
  if (data == nullptr) {
    CheckOpenCLError("OpenCL gpu_data", CL_INVALID_VALUE, &firstError, &result);
    return result;
  }
  OpenCLDispatch d{};
  d.params = plan.params;
  d.gpuData = data;
  d.queue = static_cast<cl_command_queue>(info.command_queuePV);
  d.input = static_cast<cl_mem>(plan.input);
  d.pass1 = static_cast<cl_mem>(plan.pass1);
  d.pass2 = static_cast<cl_mem>(plan.pass2);
  d.haloH = static_cast<cl_mem>(plan.haloH);
  d.haloV = static_cast<cl_mem>(plan.haloV);
  d.output = static_cast<cl_mem>(plan.output);
  d.inputPitch = plan.inputPitch;
  d.outputPitch = plan.outputPitch;
  d.pass1Pitch = plan.pass1Pitch;
  d.pass2Pitch = plan.pass2Pitch;
  d.haloHPitch = plan.haloHPitch;
  d.haloVPitch = plan.haloVPitch;
  d.width = plan.width;
  d.height = plan.height;
  d.halo = plan.halo;
  // 16 x 16 groups need global sizes divisible by 16, hence the rounding; the extra work-items
  // past the edge still receive the real width and height in their arguments.
  d.localSize[0] = d.localSize[1] = 16;
  d.globalSize[0] = RoundUp16(plan.width);
  d.globalSize[1] = RoundUp16(plan.height);
  return RunOpenCLPassSequence(d, &firstError);
}
