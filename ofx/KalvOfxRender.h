// The render action, the CPU pass-through and the per-instance status line.
#pragma once

#include "core/KalvotypeKernelParams.h"
#include "ofx/KalvOfxInstance.h"
#include "platform/ofx/KalvOfxApi.h"

namespace KalvOfx {

// The render with an instance reference already taken: the action looks the
// instance up and calls this. An instance destroyed since the lookup answers
// kOfxStatErrBadHandle.
OfxStatus RenderInstance(const InstanceRef& instance, OfxPropertySetHandle inArgs);

// "%s: %s" (or the back end alone), written to the status parameter only
// when it changes. Called with the instance lock held.
void SetRenderStatus(Instance* instance, const char* backend, const char* detail);

// Copies the window part of the source into the output and clears the rest
// of the window; the time and the block are not used.
OfxStatus RunCpuFallback(Instance* instance, double time, OfxPropertySetHandle sourceImage,
                         OfxPropertySetHandle outputImage, const OfxRectI& renderWindow,
                         const KalvotypeKernelParams_t& block);

} // namespace KalvOfx
