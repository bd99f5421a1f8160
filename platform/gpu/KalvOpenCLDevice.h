// OpenCL back end: the embedded kernel text built once on the first GPU (or
// any) OpenCL device, one in-order queue, buffers kept between calls.
#pragma once

#include <memory>

#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvOpenCL.h"

// halfBuffers switches the build's half-buffer support on (test use only;
// the shipped build is compiled with it off).
std::unique_ptr<KalvDevice> KalvCreateOpenCLDevice(bool halfBuffers, KalvStatus* status);

// The four pass kernels of a built program, in kernel-table order. Fails,
// naming the entry, when the program lacks any of them: a program from other
// source is refused before any frame.
KalvStatus KalvCreatePassKernels(cl_program program, KalvClKernel (&kernels)[kKalvKernelCount]);
