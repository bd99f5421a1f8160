// An OpenCL call table for a test build of the plug-in: every call goes to
// the real library (PoCL) unless the test arms a failure PoCL will not give
// on demand; what the plug-in asked is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ae/gpu/OpenCLCalls.h"

namespace gpudevtest {

struct OpenCLSpy {
  // Armed failures.
  cl_int buildError = CL_SUCCESS;    // clBuildProgram answers this
  std::string buildLog;              // ... and this log (may be empty)
  std::map<std::string, cl_int> kernelErrors;  // clCreateKernel by name
  std::string vendor;                // CL_DEVICE_VENDOR, returned unterminated
  int failArgKernel = -1;            // which kernel's (index in enqueue order of creation) ...
  int failArgIndex = -1;             // ... argument fails
  cl_int failArgError = CL_INVALID_ARG_SIZE;
  int failEnqueue = 0;               // the nth enqueue (1-based) fails
  cl_int failEnqueueError = CL_MEM_OBJECT_ALLOCATION_FAILURE;

  // What happened.
  struct Enqueue {
    cl_kernel kernel;
    size_t global[2];
    size_t local[2];
    int argsSinceLast;  // clSetKernelArg calls on this kernel since its last enqueue
    std::vector<cl_mem> buffers;  // the cl_mem arguments set, by index
  };
  std::vector<Enqueue> enqueues;
  std::map<cl_kernel, std::string> kernelNames;
  int releasedKernels = 0;
  int releasedPrograms = 0;
  int createdPrograms = 0;
  int flushes = 0;

  void Reset() { *this = OpenCLSpy(); }
  int EnqueuesOf(const std::string& name) const;
};

// The spy the table below reports to.
OpenCLSpy& Spy();
// The table to install in the plug-in (KalvSetOpenCLCallsForTest).
const KalvOpenCLCalls* SpyCalls();

}  // namespace gpudevtest
