// The one kernel source of the print look. Each flavour's translation unit
// defines its KALV_FLAVOUR_* and includes this file; everything below the
// layer is written in the dialect of platform/gpu/KalvKernelLang.h.
//
// Order: the layer, the shared block and constants, the kernel declarations,
// the shared helpers, then the passes in pass order. Each pass file ends with
// its KALV_DEFINE_KERNEL line. Every flavour must carry all four kernels: the
// runners and plug-ins refuse a build that lacks one.
#ifndef KALVOTYPE_KERNEL_H
#define KALVOTYPE_KERNEL_H

#include "platform/gpu/KalvKernelLang.h"

KALV_BEGIN_KERNEL_SOURCE

#if !defined(KALV_FLAVOUR_HLSL)  // HLSL has no typedef'd structs; no kernel reads the block
#include "core/KalvotypeKernelParams.h"
#endif
#include "core/KalvotypeConstants.h"
#include "core/kernels/KalvKernelSignatures.h"

// Shared helpers:
#include "core/kernels/KalvKernelHelpers.h"

// Pass 1:
#include "core/kernels/KalvPass1.h"

// Pass 2:
#include "core/kernels/KalvPass2.h"

// Halo:
#include "core/kernels/KalvHalo.h"

// Pass 3:
#include "core/kernels/KalvPass3.h"

KALV_END_KERNEL_SOURCE

#endif
