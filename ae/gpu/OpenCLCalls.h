// The OpenCL calls of the GPU-device path, through one table. The shipping
// binding is the real OpenCL library; a test build links the switchable
// binding, so tests can make a call fail the way a driver does and PoCL
// will not on demand (a build log, a missing kernel, a vendor name, an
// argument, an enqueue).
#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

struct KalvOpenCLCalls {
  decltype(&::clCreateProgramWithSource) createProgramWithSource;
  decltype(&::clBuildProgram) buildProgram;
  decltype(&::clGetProgramBuildInfo) getProgramBuildInfo;
  decltype(&::clReleaseProgram) releaseProgram;
  decltype(&::clCreateKernel) createKernel;
  decltype(&::clReleaseKernel) releaseKernel;
  decltype(&::clGetDeviceInfo) getDeviceInfo;
  decltype(&::clGetPlatformIDs) getPlatformIDs;
  decltype(&::clGetPlatformInfo) getPlatformInfo;
  decltype(&::clGetDeviceIDs) getDeviceIDs;
  decltype(&::clSetKernelArg) setKernelArg;
  decltype(&::clEnqueueNDRangeKernel) enqueueNDRangeKernel;
  decltype(&::clFlush) flush;
};

// The real library's functions.
const KalvOpenCLCalls& KalvRealOpenCLCalls();
// The table in use (the binding linked into this build decides).
const KalvOpenCLCalls& OpenCL();
