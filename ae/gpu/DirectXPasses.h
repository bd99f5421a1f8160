// The pass sequence on Direct3D 12: each pass builds its argument block,
// records it through a DirectXPassRecorder, then executes and waits.
#pragma once

#include "ae/gpu/DirectXShaders.h"
#include "ae/gpu/GpuPassPlan.h"
#include "platform/aesdk/AeSdk.h"

// Logs "[Kalvotype][DirectX] <text> failed" (empty text: "DirectX dispatch")
// and returns 512.
PF_Err ReportDirectXFailure(const char* text);

PF_Err DispatchPass1DirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan);
PF_Err DispatchPass2DirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan);
PF_Err DispatchHaloDirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan, ID3D12Resource* source,
                           ID3D12Resource* destination, int32_t sourcePitch, int32_t destinationPitch,
                           float directionX, float directionY, const char* failureText);
PF_Err DispatchPass3DirectX(DirectXGpuData* gpuData, const GpuPassPlan& plan);

// Pass 1, Pass 2, the halo passes when the plan says so, Pass 3; the first
// failure ends the sequence.
PF_Err RunDirectXPassSequence(DirectXGpuData* gpuData, const GpuPassPlan& plan);
