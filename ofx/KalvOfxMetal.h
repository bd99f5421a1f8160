// The Metal road of the render action: renders on the host's command queue.
#pragma once

#include "core/KalvotypeKernelParams.h"
#include "ofx/KalvOfxInstance.h"
#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

// Called with the instance lock held, after the images are validated and the
// parameter block is built.
OfxStatus RunMetal(Instance* instance, void* commandQueue, OfxPropertySetHandle sourceImage,
                   OfxPropertySetHandle outputImage, const OfxRectI& renderWindow,
                   const KalvotypeKernelParams_t& block);

// The status of a Metal failure text, with one log line: texts that name an
// allocation, newBuffer or memory 8; null, invalid or nil 9; anything else 1.
OfxStatus MetalFailureStatus(const char* what, const char* text);

} // namespace KalvOfx
