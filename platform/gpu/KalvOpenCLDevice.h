// OpenCL back end: the embedded kernel text built once on the first GPU (or
// any) OpenCL device, one in-order queue, buffers kept between calls.
#pragma once

#include <memory>

#include "platform/gpu/KalvDevice.h"

// halfBuffers switches the build's half-buffer support on (test use only;
// the shipped build is compiled with it off).
std::unique_ptr<KalvDevice> KalvCreateOpenCLDevice(bool halfBuffers, KalvStatus* status);
