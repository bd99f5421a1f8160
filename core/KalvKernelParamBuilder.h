// Turns a host's parameter values into the kernel parameter block.
#pragma once

#include "core/IKalvParamReader.h"
#include "core/KalvotypeKernelParams.h"

// Zeroes `out`, copies the geometry of `layout`, then reads every kernel
// parameter in id order, scaling and clamping as the kernels expect, and ends
// with the colour linearisation. Stops at the first failed read and returns
// false, leaving the fields of that id and every later one 0 (the reader
// holds the failure detail). A null `out` returns false without reading.
bool KalvBuildKernelParams(IKalvParamReader& reader, const KalvImageLayout& layout,
                           KalvotypeKernelParams_t* out);

// When colorSpaceMode is 2 (Linearize sRGB), converts the four ink colours,
// the paper colour and the paper tone colour from sRGB to linear in place.
// The block builder calls it as its last step.
void KalvLinearizeKernelColorsIfNeeded(KalvotypeKernelParams_t& params);
