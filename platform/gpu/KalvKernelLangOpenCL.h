// OpenCL C flavour of the kernel dialect. The kernel source is preprocessed
// into one text at build time with this flavour selected; the runtime builds
// that text after the prefix "#define GF_OPENCL_SUPPORTS_16F 0\n", so the half
// switch below is left in the text as an identifier and takes whatever value
// the prefix gives it.
#ifndef KALV_KERNEL_LANG_OPENCL_H
#define KALV_KERNEL_LANG_OPENCL_H

#define KALV_FN static inline
#define KALV_IN_BUFFER(name) __global const float4* name
#define KALV_OUT_BUFFER(name) __global float4* name
#define KALV_BEGIN_KERNEL_SOURCE
#define KALV_END_KERNEL_SOURCE

#define make_float2(a, b) ((float2)((a), (b)))
#define make_float3(a, b, c) ((float3)((a), (b), (c)))
#define make_float4(a, b, c, d) ((float4)((a), (b), (c), (d)))
#define make_uint2(a, b) ((uint2)((a), (b)))
#define make_int4(a, b, c, d) ((int4)((a), (b), (c), (d)))

// Half buffers only when the build prefix switches them on; vload/vstore_half
// are core OpenCL and need no half arithmetic.
KALV_FN float4 ReadFloat4(__global const float4* buffer, int index, int is16f) {
  if (GF_OPENCL_SUPPORTS_16F && is16f != 0) return vload_half4((size_t)index, (__global const half*)buffer);
  return buffer[index];
}

KALV_FN void WriteFloat4(float4 value, __global float4* buffer, int index, int is16f) {
  if (GF_OPENCL_SUPPORTS_16F && is16f != 0) {
    vstore_half4_rte(value, (size_t)index, (__global half*)buffer);
    return;
  }
  buffer[index] = value;
}

#define KALV_DECLARE_VALUE_RECORD(sig) \
  typedef struct { KALV_PP_RECORD_MEMBERS(sig) } KALV_SIG_RECORD(sig);

// The thread's pixel: its global id.
#define KernelXYUnsigned() make_uint2((uint)get_global_id(0), (uint)get_global_id(1))

// Entry: buffers as memory objects, then one argument per value field.
#define KALV_CL_BUFFER_TYPE_IN __global const float4*
#define KALV_CL_BUFFER_TYPE_OUT __global float4*
#define KALV_CL_BUFFER_PARAM(r, data, i, e) \
  BOOST_PP_COMMA_IF(i) BOOST_PP_CAT(KALV_CL_BUFFER_TYPE_, KALV_PP_KIND(e)) KALV_PP_NAME(e)

#define KALV_DEFINE_KERNEL(Name, Body, sig)                                           \
  __kernel void Name(BOOST_PP_SEQ_FOR_EACH_I(KALV_CL_BUFFER_PARAM, ~, KALV_SIG_BUFFERS(sig)), \
                     KALV_PP_FIELD_PARAMS(sig)) {                                     \
    KALV_SIG_RECORD(sig) kalvValues;                                                  \
    KALV_PP_FIELD_FILLS(kalvValues, sig)                                              \
    Body(KernelXYUnsigned(),                                                           \
         KALV_PP_BUFFER_ARGS(sig), kalvValues);                                       \
  }

#endif
