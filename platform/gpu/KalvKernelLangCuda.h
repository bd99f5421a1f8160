// CUDA flavour of the kernel dialect: kernels under their plain (C) names and,
// from the same declaration, the host launchers of KalvCudaLaunchers.h.
#ifndef KALV_KERNEL_LANG_CUDA_H
#define KALV_KERNEL_LANG_CUDA_H

#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "platform/gpu/KalvCudaLaunchers.h"

// Kernel helpers are compiled for the device only and forced inline, so calls between them cost
// nothing in the generated kernel.
#define KALV_FN __device__ __forceinline__
// __restrict__ lets the compiler assume no two buffer parameters overlap, so one buffer must not
// be bound as both an input and an output of one kernel.
#define KALV_IN_BUFFER(name) const float4* __restrict__ name
#define KALV_OUT_BUFFER(name) float4* __restrict__ name
// Unlike the C++ flavour there is a single build, so no inner instruction-set namespace is opened.
#define KALV_BEGIN_KERNEL_SOURCE namespace KalvKernel {
#define KALV_END_KERNEL_SOURCE }

// Launch helpers.
static inline dim3 DivUp(dim3 size, dim3 block) {
  // Rounds each dimension up, so partial blocks still get launched: a width of 1000 with the
  // launcher's 16-wide blocks gives (1000 + 15) / 16 = 63 blocks, or 1008 threads, 8 past the
  // edge. Depth is always one block.
  return dim3((size.x + block.x - 1u) / block.x, (size.y + block.y - 1u) / block.y, 1u);
}
// Drops a stale error of an earlier call so it is not reported as this launch's.
static inline void ClearCudaError() { (void)cudaGetLastError(); }
// Reads and clears the last error; because ClearCudaError ran just before the launch, what it
// returns belongs to that launch. Errors raised later, while the kernel executes, are not seen
// here.
static inline cudaError_t GetCudaLaunchError() { return cudaGetLastError(); }

namespace KalvKernel {

// Same spelling as the C++ flavour's typedef, so kernel source names uint the same way in both
// builds.
typedef unsigned int uint;

// Vector types and make_* are CUDA's own; the operators are ours.
#define KALV_CUDA_LANES2(M, OP) M(x, OP) M(y, OP)
#define KALV_CUDA_LANES3(M, OP) M(x, OP) M(y, OP) M(z, OP)
#define KALV_CUDA_LANES4(M, OP) M(x, OP) M(y, OP) M(z, OP) M(w, OP)
#define KALV_CUDA_VV(l, OP) r.l = a.l OP b.l;
#define KALV_CUDA_VS(l, OP) r.l = a.l OP s;
// Scalar on the left keeps operand order, so 1.0f - v gives {1 - v.x, 1 - v.y, ...}, which matters
// for - and /.
#define KALV_CUDA_SV(l, OP) r.l = s OP a.l;
#define KALV_CUDA_NEG(l, OP) r.l = OP a.l;
// The compound form is built on the binary operator, so each op's lane rule is written only once.
#define KALV_CUDA_VEC_OPS(T, LANES, OP, OPA)                                            \
  __device__ __forceinline__ T operator OP(T a, T b) { T r; LANES(KALV_CUDA_VV, OP) return r; } \
  __device__ __forceinline__ T& operator OPA(T& a, T b) { a = a OP b; return a; }
// Only float scalars are accepted, so these forms are generated only for the float vectors.
#define KALV_CUDA_SCALAR_OPS(T, LANES, OP, OPA)                                         \
  __device__ __forceinline__ T operator OP(T a, float s) { T r; LANES(KALV_CUDA_VS, OP) return r; } \
  __device__ __forceinline__ T operator OP(float s, T a) { T r; LANES(KALV_CUDA_SV, OP) return r; } \
  __device__ __forceinline__ T& operator OPA(T& a, float s) { a = a OP s; return a; }
// Integer vectors (uint2, int4) get only the vector-with-vector forms; float vectors also get both
// scalar orders.
#define KALV_CUDA_OPS_FOR(OP, OPA)                                                      \
  KALV_CUDA_VEC_OPS(float2, KALV_CUDA_LANES2, OP, OPA)                                  \
  KALV_CUDA_SCALAR_OPS(float2, KALV_CUDA_LANES2, OP, OPA)                               \
  KALV_CUDA_VEC_OPS(float3, KALV_CUDA_LANES3, OP, OPA)                                  \
  KALV_CUDA_SCALAR_OPS(float3, KALV_CUDA_LANES3, OP, OPA)                               \
  KALV_CUDA_VEC_OPS(float4, KALV_CUDA_LANES4, OP, OPA)                                  \
  KALV_CUDA_SCALAR_OPS(float4, KALV_CUDA_LANES4, OP, OPA)                               \
  KALV_CUDA_VEC_OPS(uint2, KALV_CUDA_LANES2, OP, OPA)                                   \
  KALV_CUDA_VEC_OPS(int4, KALV_CUDA_LANES4, OP, OPA)
// Division is lane-wise too; int4 / int4 divides each lane as int does, truncating toward zero.
KALV_CUDA_OPS_FOR(+, +=)
KALV_CUDA_OPS_FOR(-, -=)
KALV_CUDA_OPS_FOR(*, *=)
KALV_CUDA_OPS_FOR(/, /=)
__device__ __forceinline__ float2 operator-(float2 a) { float2 r; KALV_CUDA_LANES2(KALV_CUDA_NEG, -) return r; }
// Unary minus exists for the float vectors and int4, not for uint2.
__device__ __forceinline__ float3 operator-(float3 a) { float3 r; KALV_CUDA_LANES3(KALV_CUDA_NEG, -) return r; }
__device__ __forceinline__ float4 operator-(float4 a) { float4 r; KALV_CUDA_LANES4(KALV_CUDA_NEG, -) return r; }
__device__ __forceinline__ int4 operator-(int4 a) { int4 r; KALV_CUDA_LANES4(KALV_CUDA_NEG, -) return r; }

// Single precision, whatever the argument: these hide the double overloads.
__device__ __forceinline__ float floor(float x) { return ::floorf(x); }
__device__ __forceinline__ float ceil(float x) { return ::ceilf(x); }
__device__ __forceinline__ float fabs(float x) { return ::fabsf(x); }
// fminf and fmaxf decide the result for equal zeros and NaNs here; the C++ flavour's written-out
// rule for those cases is not applied.
__device__ __forceinline__ float fmin(float a, float b) { return ::fminf(a, b); }
__device__ __forceinline__ float fmax(float a, float b) { return ::fmaxf(a, b); }
__device__ __forceinline__ float sqrt(float x) { return ::sqrtf(x); }
__device__ __forceinline__ float pow(float a, float b) { return ::powf(a, b); }
// No memo on the device: each call evaluates sinf or cosf directly.
__device__ __forceinline__ float sin(float x) { return ::sinf(x); }
__device__ __forceinline__ float cos(float x) { return ::cosf(x); }
__device__ __forceinline__ float tan(float x) { return ::tanf(x); }
__device__ __forceinline__ float exp(float x) { return ::expf(x); }
__device__ __forceinline__ float exp2(float x) { return ::exp2f(x); }
__device__ __forceinline__ float log(float x) { return ::logf(x); }
__device__ __forceinline__ float log2(float x) { return ::log2f(x); }
__device__ __forceinline__ float atan2(float y, float x) { return ::atan2f(y, x); }
__device__ __forceinline__ float fmod(float a, float b) { return ::fmodf(a, b); }

// In the half layout a pixel is four binary16 values, eight bytes, read as two __half2; pixel 3
// starts at __half2 offset 6, byte 24.
__device__ __forceinline__ float4 ReadFloat4(const float4* buffer, int index, int is16f) {
  if (is16f != 0) {
    const __half2* h = reinterpret_cast<const __half2*>(buffer) + 2 * index;
    // Half to float is exact, so no rounding happens on the read path.
    const float2 a = __half22float2(h[0]);
    const float2 b = __half22float2(h[1]);
    return make_float4(a.x, a.y, b.x, b.y);
  }
  return buffer[index];
}

// Writes use the same eight-byte half layout that ReadFloat4 reads.
__device__ __forceinline__ void WriteFloat4(float4 value, float4* buffer, int index, int is16f) {
  if (is16f != 0) {
    __half2* h = reinterpret_cast<__half2*>(buffer) + 2 * index;
    // Rounds to nearest even, as the C++ flavour's KalvFloatToHalfBits does; x lands in the low
    // half, at the lower address.
    h[0] = __floats2half2_rn(value.x, value.y);
    h[1] = __floats2half2_rn(value.z, value.w);
    return;
  }
  // The float path stores the pixel as one 16-byte float4.
  buffer[index] = value;
}

}  // namespace KalvKernel

// No layout checks against the host block are made: values arrive as separate kernel parameters
// and are copied in member by member, so the record's layout need not match the host block.
#define KALV_DECLARE_VALUE_RECORD(sig) struct KALV_SIG_RECORD(sig) { KALV_PP_RECORD_MEMBERS(sig) };

// The thread's pixel in the grid.
#define KernelXYUnsigned() \
  make_uint2(blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y * blockDim.y + threadIdx.y)

// The KIND token of each buffer entry (IN or OUT) selects the pointer type by token pasting.
#define KALV_CUDA_BUFFER_TYPE_IN const float4*
#define KALV_CUDA_BUFFER_TYPE_OUT float4*
// Emits a comma before every parameter but the first, since the index i is zero only for the first
// buffer.
#define KALV_CUDA_BUFFER_PARAM(r, data, i, e) \
  BOOST_PP_COMMA_IF(i) BOOST_PP_CAT(KALV_CUDA_BUFFER_TYPE_, KALV_PP_KIND(e)) KALV_PP_NAME(e)
// The launcher's buffer struct holds const void pointers; the const is cast away only to give OUT
// buffers their writable kernel type.
#define KALV_CUDA_BUFFER_ARG(r, data, i, e)                                     \
  BOOST_PP_COMMA_IF(i) static_cast<BOOST_PP_CAT(KALV_CUDA_BUFFER_TYPE_, KALV_PP_KIND(e))>( \
      const_cast<void*>(buffers.KALV_PP_NAME(e)))
// Host block member -> kernel argument (the spot inks are float[4] on the host).
#define KALV_CUDA_VALUE_float4(expr) make_float4((expr)[0], (expr)[1], (expr)[2], (expr)[3])
// Scalars pass through unchanged; a field type with no KALV_CUDA_VALUE_ macro leaves an undefined
// name and fails to compile.
#define KALV_CUDA_VALUE_float(expr) (expr)
#define KALV_CUDA_VALUE_int(expr) (expr)
#define KALV_CUDA_VALUE_uint(expr) (expr)
// f is a (type, name) pair: the type picks the converter and the name the host member. The leading
// comma follows the last buffer argument.
#define KALV_CUDA_VALUE_ARG(r, data, f) \
  , BOOST_PP_CAT(KALV_CUDA_VALUE_, BOOST_PP_TUPLE_ELEM(2, 0, f))(values->BOOST_PP_TUPLE_ELEM(2, 1, f))

// The kernel (C name, in the namespace of the kernel source) and, outside
// that namespace, its launcher.
#define KALV_DEFINE_KERNEL(Name, Body, sig)                                             \
  extern "C" __global__ void Name(                                                      \
      BOOST_PP_SEQ_FOR_EACH_I(KALV_CUDA_BUFFER_PARAM, ~, KALV_SIG_BUFFERS(sig)),        \
      KALV_PP_FIELD_PARAMS(sig)) {                                                      \
    KALV_SIG_RECORD(sig) kalvValues;                                                    \
    KALV_PP_FIELD_FILLS(kalvValues, sig)                                                \
    Body(KernelXYUnsigned(), \
         KALV_PP_BUFFER_ARGS(sig), kalvValues);                                         \
  }                                                                                     \
  }                                                                                     \
  cudaError_t KALV_SIG_LAUNCHER(sig)(const KALV_SIG_CUDA_BUFFERS(sig) & buffers,        \
                                     unsigned int width, unsigned int height,           \
                                     const ::KALV_SIG_HOST(sig) * values,               \
                                     cudaStream_t stream) {                             \
    if (values == nullptr) return cudaErrorInvalidValue;                                \
    const dim3 block(16u, 16u, 1u);                                                     \
    const dim3 grid = DivUp(dim3(width, height, 1u), block);                            \
    ClearCudaError();                                                                   \
    /* <<< >>> pushes the configuration and launches only when the push succeeds. */  \
    KalvKernel::Name<<<grid, block, 0, stream>>>(                                       \
        BOOST_PP_SEQ_FOR_EACH_I(KALV_CUDA_BUFFER_ARG, ~, KALV_SIG_BUFFERS(sig))         \
        BOOST_PP_SEQ_FOR_EACH(KALV_CUDA_VALUE_ARG, ~, KALV_SIG_FIELDS(sig)));           \
    return GetCudaLaunchError();                                                        \
  }                                                                                     \
  namespace KalvKernel {

#endif
