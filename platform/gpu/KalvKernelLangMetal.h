// Metal Shading Language flavour of the kernel dialect. The Metal text is
// generated at build time (no Metal compiler here) after a prologue that
// includes <metal_stdlib>. Buffers bind at indices 0..n-1 in kernel order,
// the value record at n, and the thread position in the grid is the pixel.
// Whoever compiles the text must switch fast-math off, as every other build.
#ifndef KALV_KERNEL_LANG_METAL_H
#define KALV_KERNEL_LANG_METAL_H

#define KALV_FN inline
#define KALV_IN_BUFFER(name) device const float4* name
#define KALV_OUT_BUFFER(name) device float4* name
#define KALV_BEGIN_KERNEL_SOURCE
#define KALV_END_KERNEL_SOURCE

using namespace metal;

KALV_FN float2 make_float2(float a, float b) { return float2(a, b); }
KALV_FN float3 make_float3(float a, float b, float c) { return float3(a, b, c); }
KALV_FN float4 make_float4(float a, float b, float c, float d) { return float4(a, b, c, d); }
KALV_FN uint2 make_uint2(uint a, uint b) { return uint2(a, b); }
KALV_FN int4 make_int4(int a, int b, int c, int d) { return int4(a, b, c, d); }

KALV_FN float4 ReadFloat4(device const float4* buffer, int index, int is16f) {
  if (is16f != 0) return float4(((device const half4*)buffer)[index]);
  return buffer[index];
}

KALV_FN void WriteFloat4(float4 value, device float4* buffer, int index, int is16f) {
  if (is16f != 0) {
    ((device half4*)buffer)[index] = half4(value);
    return;
  }
  buffer[index] = value;
}

#define KALV_DECLARE_VALUE_RECORD(sig) struct KALV_SIG_RECORD(sig) { KALV_PP_RECORD_MEMBERS(sig) };

// The thread's pixel (the entry's position in the grid).
#define KernelXYUnsigned() kalvPixel

#define KALV_METAL_BUFFER_TYPE_IN device const float4*
#define KALV_METAL_BUFFER_TYPE_OUT device float4*
#define KALV_METAL_BUFFER_PARAM(r, data, i, e)                                          \
  BOOST_PP_CAT(KALV_METAL_BUFFER_TYPE_, KALV_PP_KIND(e)) KALV_PP_NAME(e) [[buffer(i)]],

#define KALV_DEFINE_KERNEL(Name, Body, sig)                                             \
  kernel void Name(BOOST_PP_SEQ_FOR_EACH_I(KALV_METAL_BUFFER_PARAM, ~, KALV_SIG_BUFFERS(sig)) \
                   constant KALV_SIG_RECORD(sig) & kalvValues [[buffer(KALV_SIG_BUFFER_COUNT(sig))]], \
                   uint2 kalvPixel [[thread_position_in_grid]]) {                       \
    Body(KernelXYUnsigned(), KALV_PP_BUFFER_ARGS(sig), kalvValues);                              \
  }

#endif
