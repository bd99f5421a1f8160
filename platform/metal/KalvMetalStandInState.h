// Process-wide state of the Metal stand-in shared by its source files:
// live-object counts, injected faults, logs and the bundle registry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/metal/KalvMetalStandInControl.h"

namespace KalvMetalStandInState {

void CountCreated(KalvObjectKind kind);
void CountDestroyed(KalvObjectKind kind);
void CountAutoreleasedWithoutPool();

// True when this call at the fault's point must fail (consumes one failure).
bool TakeFault(KalvMetalStandIn::Fault fault);
bool BufferRefused(uint64_t length);
bool FunctionHidden(const char* name);
std::string CommandBufferErrorText();
void PipelineLimits(uint64_t* threadExecutionWidth, uint64_t* maxTotalThreads);

void LogBuffer(uint64_t length, uint64_t options, bool withBytes);
void LogDispatch(KalvMetalStandIn::DispatchRecord record);
void LogCommit();

// Empty when no bundle is registered under the identifier.
std::string RegisteredBundlePath(const char* identifier);

}  // namespace KalvMetalStandInState

// Error codes of the stand-in's errors (any values do; kept distinct).
enum KalvMetalStandInErrorCode : long {
  kKalvMetalErrorLibrary = 1,
  kKalvMetalErrorPipeline = 2,
  kKalvMetalErrorExecution = 3,
};

// A loaded kernel library file: unloaded when the last library, function or
// pipeline made from it is gone.
struct KalvKernelModule {
  void* handle = nullptr;
  std::string path;
  ~KalvKernelModule();
};
