/*
 * Runs the effect's passes on CUDA in a fixed order, each launch status going through
 * ReportCudaFailure, which logs it and turns it into a host error. RunCudaPassSequence builds each
 * pass's argument block from the plan's params and pitches, launches it on the given stream and
 * stops at the first failure; the halo pair runs only when plan.halo is set.
 * RunCudaPassSequenceSync runs the same sequence on the default stream and then waits for it.
 */
#include "ae/gpu/CudaPassSequence.h"

#include <cstring>

#include "ae/KalvDiagLog.h"
#include "ae/gpu/KalvCudaSeam.h"
#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"

PF_Err ReportCudaFailure(const char* step, cudaError_t error) {
  if (error == cudaSuccess) return 0;
  const char* name = (step != nullptr && step[0] != '\0') ? step : "CUDA dispatch";
  // Only an allocation failure maps to PF_Err_OUT_OF_MEMORY; every other CUDA error, a bad launch
  // configuration included, maps to PF_Err_INTERNAL_STRUCT_DAMAGED.
  const PF_Err mapped = error == cudaErrorMemoryAllocation ? PF_Err_OUT_OF_MEMORY : PF_Err_INTERNAL_STRUCT_DAMAGED;
  const char* text = KalvCuda().cudaGetErrorString(error);
  DiagLog("[Kalvotype][CUDA] %s failed: %s (%d), mapped PF_Err=%d", name, text ? text : "",
          static_cast<int>(error), static_cast<int>(mapped));
  return mapped;
}

PF_Err RunCudaPassSequence(const GpuPassPlan& plan, cudaStream_t stream) {
  const KalvCudaSeam& cuda = KalvCuda();
  const KalvotypeKernelParams_t* params = plan.params;
  const unsigned w = static_cast<unsigned>(plan.width);
  const unsigned h = static_cast<unsigned>(plan.height);

  KalvPass1Args a1;
  // Zeroed before the builder fills it, so any field or padding the builder leaves alone reaches
  // the kernel as zero.
  std::memset(&a1, 0, sizeof a1);
  KalvBuildPass1Args(params, plan.inputPitch, plan.pass1Pitch, w, h, &a1);
  PF_Err err = ReportCudaFailure(
      "Pass 1", cuda.LaunchCudaPass1({plan.input, plan.pass1}, w, h, &a1, stream));
  if (err != 0) return err;

  KalvPass2Args a2;
  std::memset(&a2, 0, sizeof a2);
  KalvBuildPass2Args(params, plan.pass1Pitch, plan.pass2Pitch, w, h, &a2);
  err = ReportCudaFailure("Pass 2", cuda.LaunchCudaPass2({plan.pass1, plan.pass2}, w, h, &a2, stream));
  if (err != 0) return err;

  // The horizontal halo reads Pass 2's output into haloH and the vertical one reads haloH into
  // haloV; the direction vectors (1,0) then (0,1) pick the axis, so the order of the two launches
  // matters.
  if (plan.halo) {
    const KalvHaloKernelValues horizontal{plan.pass2Pitch, plan.haloHPitch, params->in16f, w, h,
                                          1.0f, 0.0f, params->haloRadius};
    err = ReportCudaFailure("Halo H",
                            cuda.LaunchCudaHalo({plan.pass2, plan.haloH}, w, h, &horizontal, stream));
    if (err != 0) return err;
    const KalvHaloKernelValues vertical{plan.haloHPitch, plan.haloVPitch, params->in16f, w, h,
                                        0.0f, 1.0f, params->haloRadius};
    err = ReportCudaFailure("Halo V",
                            cuda.LaunchCudaHalo({plan.haloH, plan.haloV}, w, h, &vertical, stream));
    if (err != 0) return err;
  }

  KalvPass3Args a3;
  std::memset(&a3, 0, sizeof a3);
  // Pass 3 combines Pass 2's result, the original input and haloV into the output; this launch is
  // queued, not waited for.
  KalvBuildPass3Args(params, plan.pass2Pitch, plan.inputPitch, plan.haloVPitch, plan.outputPitch, w,
                     h, &a3);
  return ReportCudaFailure(
      "Pass 3", cuda.LaunchCudaPass3({plan.pass2, plan.input, plan.haloV, plan.output}, w, h, &a3, stream));
}

PF_Err RunCudaPassSequenceSync(const GpuPassPlan& plan) {
  // A null stream is CUDA's default stream, so the synchronisation below waits for the work just
  // queued on it.
  const cudaStream_t defaultStream = nullptr;
  const PF_Err err = RunCudaPassSequence(plan, defaultStream);
  if (err != 0) return err;
  return ReportCudaFailure("staged pass sequence completion",
                           KalvCuda().cudaStreamSynchronize(defaultStream));
}
