// What the hosts and tests of this build use to steer and observe the Metal
// stand-in: injected faults, live-object counts, logs of buffer allocations
// and executed dispatches, the bundle registry, extra devices and pipeline
// limits. Plug-in code never includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/metal/KalvMetalStandIn.h"

namespace KalvMetalStandIn {

enum class Fault : int {
  NoDevice,             // MTLCreateSystemDefaultDevice returns nil
  NoQueue,              // newCommandQueue returns nil
  NilBuffer,            // newBufferWithLength / newBufferWithBytes return nil
  NilCommandBuffer,     // commandBuffer returns nil
  NilComputeEncoder,    // computeCommandEncoder returns nil
  NilBlitEncoder,       // blitCommandEncoder returns nil
  LibraryNoError,       // newLibraryWithURL returns nil without an error
  PipelineError,        // newComputePipelineStateWithFunction: nil with an error
  PipelineNoError,      // newComputePipelineStateWithFunction: nil, no error
  CommandBufferError,   // a committed buffer completes with an error, running nothing
  Count
};

// The next `skip` calls at the fault's point succeed, then `times` calls fail
// (times < 0: every later call). Replaces an earlier setting of that fault.
KALV_MTL_API void InjectFault(Fault fault, int skip = 0, int times = 1);
// Buffers of at least this many bytes come back nil (0: off).
KALV_MTL_API void FailBuffersOfAtLeast(uint64_t bytes);
// newFunctionWithName answers nil for this name (on top of what is missing).
KALV_MTL_API void HideFunction(const char* name);
// Text of the error of Fault::CommandBufferError.
KALV_MTL_API void SetCommandBufferErrorText(const char* text);
// Limits given to pipelines made from now on (defaults 32 and 1024).
KALV_MTL_API void SetPipelineLimits(uint64_t threadExecutionWidth, uint64_t maxTotalThreads);
// Changes the limits of one existing pipeline.
KALV_MTL_API void SetPipelineLimits(MTLComputePipelineState* pipeline, uint64_t threadExecutionWidth,
                                    uint64_t maxTotalThreads);
// Clears every fault, hidden function and log, and restores the default
// pipeline limits. Waits for committed work first.
KALV_MTL_API void Reset();

// Objects created and not yet destroyed, by kind and in total. The system's
// default device counts once it has been created (it is never destroyed).
KALV_MTL_API long LiveObjects(KalvObjectKind kind);
KALV_MTL_API long LiveObjects();
// Objects autoreleased on a thread with no pool open (leaked).
KALV_MTL_API long AutoreleasedWithoutPool();

struct BufferRecord {
  uint64_t length;
  uint64_t options;
  bool withBytes;  // made by newBufferWithBytes
};
// Every buffer made since the last Reset/ClearLogs, in order (value-record
// buffers from newBufferWithBytes included).
KALV_MTL_API std::vector<BufferRecord> BufferLog();

struct DispatchRecord {
  std::string function;
  MTLSize threadgroups;
  MTLSize threadsPerThreadgroup;
  std::vector<uint8_t> values;  // the value record the kernel read
  // Buffers bound at indices 0..n (the value record last), for identity
  // only (they may be gone by the time the log is read), with their offsets.
  std::vector<const MTLBuffer*> buffers;
  std::vector<uint64_t> offsets;
};
// Every dispatch that ran since the last Reset/ClearLogs, in order.
KALV_MTL_API std::vector<DispatchRecord> DispatchLog();
// Command buffers committed since the last Reset/ClearLogs.
KALV_MTL_API long CommittedCommandBuffers();
KALV_MTL_API void ClearLogs();

// Returns once every committed command buffer has completed and released
// what it held.
KALV_MTL_API void WaitIdle();

// The system's bundle registry: NSBundle bundleWithIdentifier finds only
// bundles registered here.
KALV_MTL_API void RegisterBundle(const char* identifier, const char* path);
KALV_MTL_API void ClearBundleRegistry();

// A device other than the default one (owned; its own registry id).
KALV_MTL_API MTLDevice* NewDevice(const char* name);

}  // namespace KalvMetalStandIn
