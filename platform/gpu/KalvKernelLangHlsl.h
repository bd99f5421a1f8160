// HLSL flavour of the kernel dialect (compute shaders for Direct3D 12).
// One shader text is generated per kernel: the build defines
// KALV_HLSL_ENTRY_<KernelName>=() for the kernel whose entry it wants, and
// every other KALV_DEFINE_KERNEL line expands to nothing.
//
// Bindings: the value block at b0 as raw 32-bit words (its bytes exactly as
// the host builds them), the destination as a raw read-write buffer at u0,
// the sources as raw read-only buffers from t0 in kernel order, register
// space 0, 16 x 16 x 1 threads per group.
#ifndef KALV_KERNEL_LANG_HLSL_H
#define KALV_KERNEL_LANG_HLSL_H

#define KALV_FN
#define KALV_IN_BUFFER(name) ByteAddressBuffer name
#define KALV_OUT_BUFFER(name) RWByteAddressBuffer name
#define KALV_BEGIN_KERNEL_SOURCE
#define KALV_END_KERNEL_SOURCE

#define make_float2(a, b) float2((a), (b))
#define make_float3(a, b, c) float3((a), (b), (c))
#define make_float4(a, b, c, d) float4((a), (b), (c), (d))
#define make_uint2(a, b) uint2((a), (b))
#define make_int4(a, b, c, d) int4((a), (b), (c), (d))
#define fabs(x) abs(x)
#define fmin(a, b) min((a), (b))
#define fmax(a, b) max((a), (b))

KALV_FN float4 ReadFloat4(ByteAddressBuffer buffer, int index, int is16f) {
  if (is16f != 0) {
    const uint2 h = buffer.Load2((uint)index * 8u);
    return float4(f16tof32(h.x), f16tof32(h.x >> 16), f16tof32(h.y), f16tof32(h.y >> 16));
  }
  return asfloat(buffer.Load4((uint)index * 16u));
}

KALV_FN void WriteFloat4(float4 value, RWByteAddressBuffer buffer, int index, int is16f) {
  if (is16f != 0) {
    buffer.Store2((uint)index * 8u, uint2(f32tof16(value.x) | (f32tof16(value.y) << 16),
                                          f32tof16(value.z) | (f32tof16(value.w) << 16)));
    return;
  }
  buffer.Store4((uint)index * 16u, asuint(value));
}

// The value block as words; 25 x 16 bytes covers the largest block (396).
cbuffer KalvValueWords : register(b0) {
  uint4 kalvValueWords[25];
};
#define KALV_HLSL_WORD(i) kalvValueWords[(i) >> 2][(i) & 3u]
#define KALV_HLSL_LOAD_float4(i) \
  asfloat(uint4(KALV_HLSL_WORD(i), KALV_HLSL_WORD((i) + 1u), KALV_HLSL_WORD((i) + 2u), KALV_HLSL_WORD((i) + 3u)))
#define KALV_HLSL_LOAD_float(i) asfloat(KALV_HLSL_WORD(i))
#define KALV_HLSL_LOAD_int(i) asint(KALV_HLSL_WORD(i))
#define KALV_HLSL_LOAD_uint(i) KALV_HLSL_WORD(i)
#define KALV_HLSL_WORDS_float4 4u
#define KALV_HLSL_WORDS_float 1u
#define KALV_HLSL_WORDS_int 1u
#define KALV_HLSL_WORDS_uint 1u
// Fields are consecutive words in block order; the compiler folds the offsets.
#define KALV_HLSL_FIELD_LOAD(r, rec, f)                                                    \
  rec.KALV_PP_NAME(f) = BOOST_PP_CAT(KALV_HLSL_LOAD_, KALV_PP_KIND(f))(kalvWord);          \
  kalvWord += BOOST_PP_CAT(KALV_HLSL_WORDS_, KALV_PP_KIND(f));

#define KALV_DECLARE_VALUE_RECORD(sig) struct KALV_SIG_RECORD(sig) { KALV_PP_RECORD_MEMBERS(sig) };

#define KALV_HLSL_GLOBAL(Name, name) BOOST_PP_CAT(Name, BOOST_PP_CAT(_, name))
#define KALV_HLSL_RESOURCE_IN(Name, name, i) ByteAddressBuffer KALV_HLSL_GLOBAL(Name, name) : register(BOOST_PP_CAT(t, i));
#define KALV_HLSL_RESOURCE_OUT(Name, name, i) RWByteAddressBuffer KALV_HLSL_GLOBAL(Name, name) : register(u0);
#define KALV_HLSL_RESOURCE(r, Name, i, e) \
  BOOST_PP_CAT(KALV_HLSL_RESOURCE_, KALV_PP_KIND(e))(Name, KALV_PP_NAME(e), i)
#define KALV_HLSL_RESOURCE_ARG(r, Name, i, e) BOOST_PP_COMMA_IF(i) KALV_HLSL_GLOBAL(Name, KALV_PP_NAME(e))

// The thread's pixel (the entry's dispatch-thread id).
#define KernelXYUnsigned() uint2(kalvThread.x, kalvThread.y)

#define KALV_HLSL_EMIT(Name, Body, sig)                                                    \
  BOOST_PP_SEQ_FOR_EACH_I(KALV_HLSL_RESOURCE, Name, KALV_SIG_BUFFERS(sig))                 \
  [numthreads(16, 16, 1)] void Name(uint3 kalvThread : SV_DispatchThreadID) {              \
    KALV_SIG_RECORD(sig) kalvValues;                                                       \
    uint kalvWord = 0u;                                                                    \
    BOOST_PP_SEQ_FOR_EACH(KALV_HLSL_FIELD_LOAD, kalvValues, KALV_SIG_FIELDS(sig))          \
    Body(KernelXYUnsigned(),                                                               \
         BOOST_PP_SEQ_FOR_EACH_I(KALV_HLSL_RESOURCE_ARG, Name, KALV_SIG_BUFFERS(sig)), kalvValues); \
  }
#define KALV_HLSL_SKIP(Name, Body, sig)

#define KALV_DEFINE_KERNEL(Name, Body, sig)                                                \
  BOOST_PP_IIF(BOOST_PP_IS_BEGIN_PARENS(BOOST_PP_CAT(KALV_HLSL_ENTRY_, Name)),             \
               KALV_HLSL_EMIT, KALV_HLSL_SKIP)(Name, Body, sig)

#endif
