/*
 * Runs the passes on Direct3D 12 with one recorder per pass. Each Dispatch function builds its
 * argument block from the plan, reserves exactly as many descriptors as it binds, binds the
 * argument block, the destination UAV and the source SRVs in that order, and dispatches one group
 * per 16 pixels on each axis. Because each recorder waits for its pass, a pass has finished on the
 * GPU before the next is recorded. RunDirectXPassSequence chains them and stops at the first
 * error, already logged by ReportDirectXFailure.
 */
#include "ae/gpu/DirectXPasses.h"

#include "ae/KalvDiagLog.h"
#include "ae/gpu/DirectXPassRecorder.h"
#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"

namespace {

// Plan buffers are untyped pointers; on this path they are read as ID3D12Resource objects.
ID3D12Resource* Resource(void* buffer) { return static_cast<ID3D12Resource*>(buffer); }
// Rounds up so a partial tile still gets a group. Example: 1920 pixels give 120 groups, 1080 give
// 68 (67.5 rounded up).
uint32_t Groups(int32_t pixels) { return (uint32_t(pixels) + 15u) >> 4; }

}  // namespace

PF_Err ReportDirectXFailure(const char* text) {
  DiagLog("[Kalvotype][DirectX] %s failed", text != nullptr && text[0] != '\0' ? text : "DirectX dispatch");
  // Every DirectX failure maps to the same host error; the text only distinguishes the log line.
  return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

PF_Err DispatchPass1DirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan) {
  KalvPass1Args args{};
  KalvBuildPass1Args(plan.params, plan.inputPitch, plan.pass1Pitch, unsigned(plan.width), unsigned(plan.height), &args);
  // Three descriptors: argument block, pass1 UAV and input SRV; a mismatched count would leave
  // Dispatch refusing to run.
  DirectXPassRecorder recorder(gpuData->context, gpuData->pass1, 3);
  if (!recorder.BindConstantBuffer(&args, sizeof args)) return ReportDirectXFailure("Pass1 params");
  if (!recorder.BindRawBufferUav(Resource(plan.pass1), DirectXViewBytes(plan.pass1Pitch, plan.height)))
    return ReportDirectXFailure("Pass1 UAV");
  if (!recorder.BindRawBufferSrv(Resource(plan.input), DirectXViewBytes(plan.inputPitch, plan.height)))
    return ReportDirectXFailure("Pass1 SRV");
  if (!recorder.Dispatch(Groups(plan.width), Groups(plan.height))) return ReportDirectXFailure("Pass1 dispatch");
  return PF_Err_NONE;
}

PF_Err DispatchPass2DirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan) {
  KalvPass2Args args{};
  KalvBuildPass2Args(plan.params, plan.pass1Pitch, plan.pass2Pitch, unsigned(plan.width), unsigned(plan.height), &args);
  DirectXPassRecorder recorder(gpuData->context, gpuData->pass2, 3);
  if (!recorder.BindConstantBuffer(&args, sizeof args)) return ReportDirectXFailure("Pass2 params");
  if (!recorder.BindRawBufferUav(Resource(plan.pass2), DirectXViewBytes(plan.pass2Pitch, plan.height)))
    return ReportDirectXFailure("Pass2 UAV");
  if (!recorder.BindRawBufferSrv(Resource(plan.pass1), DirectXViewBytes(plan.pass1Pitch, plan.height)))
    return ReportDirectXFailure("Pass2 SRV");
  if (!recorder.Dispatch(Groups(plan.width), Groups(plan.height))) return ReportDirectXFailure("Pass2 dispatch");
  return PF_Err_NONE;
}

PF_Err DispatchHaloDirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan, ID3D12Resource* source,
                           ID3D12Resource* destination, int32_t sourcePitch, int32_t destinationPitch,
                           float directionX, float directionY, const char* failureText) {
  // Every field is set from the caller's pitches and direction, so one halo shader serves both
  // axes.
  KalvHaloKernelValues values{};
  values.inSrcPitch = sourcePitch;
  values.inDstPitch = destinationPitch;
  values.in16f = plan.params->in16f;
  values.inWidth = uint32_t(plan.width);
  values.inHeight = uint32_t(plan.height);
  values.directionX = directionX;
  values.directionY = directionY;
  values.haloRadius = plan.params->haloRadius;
  DirectXPassRecorder recorder(gpuData->context, gpuData->halo, 3);
  if (!recorder.BindConstantBuffer(&values, sizeof values)) return ReportDirectXFailure("Halo params");
  if (!recorder.BindRawBufferUav(destination, DirectXViewBytes(destinationPitch, plan.height)))
    return ReportDirectXFailure("Halo UAV");
  if (!recorder.BindRawBufferSrv(source, DirectXViewBytes(sourcePitch, plan.height)))
    return ReportDirectXFailure("Halo SRV");
  // Dispatch failure uses the caller's text so the log names the axis; bind failures share one
  // text for both axes.
  if (!recorder.Dispatch(Groups(plan.width), Groups(plan.height))) return ReportDirectXFailure(failureText);
  return PF_Err_NONE;
}

PF_Err DispatchPass3DirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan) {
  KalvPass3Args args{};
  KalvBuildPass3Args(plan.params, plan.pass2Pitch, plan.inputPitch, plan.haloVPitch, plan.outputPitch,
                     unsigned(plan.width), unsigned(plan.height), &args);
  // Five descriptors: the argument block, the output UAV and three SRVs bound below in the order
  // Pass 2 result, original input, vertical halo.
  DirectXPassRecorder recorder(gpuData->context, gpuData->pass3, 5);
  if (!recorder.BindConstantBuffer(&args, sizeof args)) return ReportDirectXFailure("Pass3 params");
  if (!recorder.BindRawBufferUav(Resource(plan.output), DirectXViewBytes(plan.outputPitch, plan.height)))
    return ReportDirectXFailure("Pass3 UAV");
  if (!recorder.BindRawBufferSrv(Resource(plan.pass2), DirectXViewBytes(plan.pass2Pitch, plan.height)))
    return ReportDirectXFailure("Pass3 SRV halftone");
  if (!recorder.BindRawBufferSrv(Resource(plan.input), DirectXViewBytes(plan.inputPitch, plan.height)))
    return ReportDirectXFailure("Pass3 SRV original");
  if (!recorder.BindRawBufferSrv(Resource(plan.haloV), DirectXViewBytes(plan.haloVPitch, plan.height)))
    return ReportDirectXFailure("Pass3 SRV halo");
  if (!recorder.Dispatch(Groups(plan.width), Groups(plan.height))) return ReportDirectXFailure("Pass3 dispatch");
  return PF_Err_NONE;
}

PF_Err RunDirectXPassSequence(DirectXGpuData* gpuData, const GpuPassPlan& plan) {
  PF_Err err = DispatchPass1DirectX(gpuData, plan);
  if (err == PF_Err_NONE) err = DispatchPass2DirectX(gpuData, plan);
  // Both halo passes run only with plan.halo; the vertical one reads haloH, so it must follow the
  // horizontal one.
  if (err == PF_Err_NONE && plan.halo)
    err = DispatchHaloDirectX(gpuData, plan, Resource(plan.pass2), Resource(plan.haloH), plan.pass2Pitch,
                              plan.haloHPitch, 1.0f, 0.0f, "Halo H dispatch");
  if (err == PF_Err_NONE && plan.halo)
    err = DispatchHaloDirectX(gpuData, plan, Resource(plan.haloH), Resource(plan.haloV), plan.haloHPitch,
                              plan.haloVPitch, 0.0f, 1.0f, "Halo V dispatch");
  if (err == PF_Err_NONE) err = DispatchPass3DirectX(gpuData, plan);
  return err;
}
