// The pass sequence on CUDA: Pass 1, Pass 2, the two halo passes when the
// plan asks for them, Pass 3, each launch reported and mapped to a host
// error. Used by the staged renderer and by the GPU-device path.
#pragma once

#include <cuda_runtime_api.h>

#include "ae/gpu/GpuPassPlan.h"
#include "platform/aesdk/AeSdkBasics.h"

// 0 for cudaSuccess; otherwise logs "[Kalvotype][CUDA] <step> failed: ..."
// and answers 4 for cudaErrorMemoryAllocation and 512 for every other error
// (never 514: a failure inside the sequence is not a decline). A null or
// empty step reads "CUDA dispatch".
PF_Err ReportCudaFailure(const char* step, cudaError_t error);

// Launches the passes on stream; the first failing launch is returned and
// nothing after it is launched. Does not wait for the passes.
PF_Err RunCudaPassSequence(const GpuPassPlan& plan, cudaStream_t stream);

// The sequence on the default stream, then a synchronisation whose failure
// is reported as "staged pass sequence completion".
PF_Err RunCudaPassSequenceSync(const GpuPassPlan& plan);
