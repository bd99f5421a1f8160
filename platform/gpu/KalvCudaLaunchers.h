// The four CUDA launchers, generated with the kernels from the one kernel
// declaration (core/kernels/KalvKernelSignatures.h). Each takes the device
// buffers in kernel order, the window size, the pass's value block and a
// stream; it launches 16 x 16 blocks over the window (rounded up), every
// value field passed by value in block order, and returns the launch status
// without waiting for the kernel (cudaSuccess = 0).
#pragma once

#include <cuda_runtime_api.h>

#include <boost/preprocessor/cat.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/tuple/elem.hpp>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "core/kernels/KalvKernelSignatures.h"

#define KALV_CUDA_RECORD_POINTER_IN const void*
#define KALV_CUDA_RECORD_POINTER_OUT void*
#define KALV_CUDA_RECORD_MEMBER(r, data, e)                                      \
  BOOST_PP_CAT(KALV_CUDA_RECORD_POINTER_, BOOST_PP_TUPLE_ELEM(2, 0, e))          \
  BOOST_PP_TUPLE_ELEM(2, 1, e);

// struct KalvCudaHaloBuffers { const void* inSrc; void* outDst; };  and
// cudaError_t LaunchCudaHalo(const KalvCudaHaloBuffers&, unsigned width,
//                            unsigned height, const KalvHaloKernelValues*, cudaStream_t);
#define KALV_CUDA_DECLARE_LAUNCHER(sig)                                          \
  struct BOOST_PP_TUPLE_ELEM(6, 3, sig) {                                        \
    BOOST_PP_SEQ_FOR_EACH(KALV_CUDA_RECORD_MEMBER, ~, BOOST_PP_TUPLE_ELEM(6, 4, sig)) \
  };                                                                             \
  cudaError_t BOOST_PP_TUPLE_ELEM(6, 2, sig)(                                    \
      const BOOST_PP_TUPLE_ELEM(6, 3, sig) & buffers, unsigned int width,        \
      unsigned int height, const BOOST_PP_TUPLE_ELEM(6, 1, sig) * values,        \
      cudaStream_t stream);

KALV_CUDA_DECLARE_LAUNCHER(KALV_PASS1_SIGNATURE)
KALV_CUDA_DECLARE_LAUNCHER(KALV_PASS2_SIGNATURE)
KALV_CUDA_DECLARE_LAUNCHER(KALV_HALO_SIGNATURE)
KALV_CUDA_DECLARE_LAUNCHER(KALV_PASS3_SIGNATURE)
