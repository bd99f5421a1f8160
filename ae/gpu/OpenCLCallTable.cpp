/*
 * Fills one static table with the OpenCL library's own functions on first call, in KalvOpenCLCalls
 * member order, and returns it.
 */
#include "ae/gpu/OpenCLCalls.h"

const KalvOpenCLCalls& KalvRealOpenCLCalls() {
  static const KalvOpenCLCalls calls = {
      clCreateProgramWithSource, clBuildProgram, clGetProgramBuildInfo, clReleaseProgram,
      clCreateKernel,            clReleaseKernel, clGetDeviceInfo,     clGetPlatformIDs,
      clGetPlatformInfo,         clGetDeviceIDs,  clSetKernelArg,      clEnqueueNDRangeKernel,
      clFlush};
  return calls;
}
