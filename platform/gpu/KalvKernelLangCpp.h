// C++ flavour of the kernel dialect: the kernels as ordinary single-precision
// C++, executed on the CPU (shared object Kalvotype_Kernel.metallib, tests).
// Included only through platform/gpu/KalvKernelLang.h.
#ifndef KALV_KERNEL_LANG_CPP_H
#define KALV_KERNEL_LANG_CPP_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Host blocks the generated records are checked against.
#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"

#define KALV_FN inline
#define KALV_IN_BUFFER(name) const ::KalvKernel::float4* name
#define KALV_OUT_BUFFER(name) ::KalvKernel::float4* name
// Everything lives in an inline namespace named after the instruction-set
// level the translation unit is built for, so the library's builds for
// different levels never share (or swap) an inline function.
#if !defined(KALV_CPP_ISA)
#define KALV_CPP_ISA Baseline
#endif
#define KALV_BEGIN_KERNEL_SOURCE namespace KalvKernel { inline namespace KALV_CPP_ISA {
#define KALV_END_KERNEL_SOURCE } }

namespace KalvKernel {
inline namespace KALV_CPP_ISA {

typedef std::uint32_t uint;

struct alignas(8) float2 { float x, y; };
struct float3 { float x, y, z; };
struct alignas(16) float4 { float x, y, z, w; };
struct alignas(8) uint2 { uint x, y; };
struct alignas(16) int4 { int x, y, z, w; };

inline float2 make_float2(float a, float b) { return float2{a, b}; }
inline float3 make_float3(float a, float b, float c) { return float3{a, b, c}; }
inline float4 make_float4(float a, float b, float c, float d) { return float4{a, b, c, d}; }
inline uint2 make_uint2(uint a, uint b) { return uint2{a, b}; }
inline int4 make_int4(int a, int b, int c, int d) { return int4{a, b, c, d}; }

// Lane-wise operators, generated for each vector type: vector op vector, and
// for float vectors also vector op scalar and scalar op vector.
#define KALV_CPP_LANES2(M, OP) M(x, OP) M(y, OP)
#define KALV_CPP_LANES3(M, OP) M(x, OP) M(y, OP) M(z, OP)
#define KALV_CPP_LANES4(M, OP) M(x, OP) M(y, OP) M(z, OP) M(w, OP)
#define KALV_CPP_VV(l, OP) r.l = a.l OP b.l;
#define KALV_CPP_VS(l, OP) r.l = a.l OP s;
#define KALV_CPP_SV(l, OP) r.l = s OP a.l;
#define KALV_CPP_NEG(l, OP) r.l = OP a.l;

#define KALV_CPP_VEC_OPS(T, LANES, OP, OPA)                                     \
  inline T operator OP(T a, T b) { T r; LANES(KALV_CPP_VV, OP) return r; }     \
  inline T& operator OPA(T& a, T b) { a = a OP b; return a; }
#define KALV_CPP_SCALAR_OPS(T, LANES, OP, OPA)                                  \
  inline T operator OP(T a, float s) { T r; LANES(KALV_CPP_VS, OP) return r; } \
  inline T operator OP(float s, T a) { T r; LANES(KALV_CPP_SV, OP) return r; } \
  inline T& operator OPA(T& a, float s) { a = a OP s; return a; }
#define KALV_CPP_OPS_FOR(OP, OPA)                                               \
  KALV_CPP_VEC_OPS(float2, KALV_CPP_LANES2, OP, OPA)                            \
  KALV_CPP_SCALAR_OPS(float2, KALV_CPP_LANES2, OP, OPA)                         \
  KALV_CPP_VEC_OPS(float3, KALV_CPP_LANES3, OP, OPA)                            \
  KALV_CPP_SCALAR_OPS(float3, KALV_CPP_LANES3, OP, OPA)                         \
  KALV_CPP_VEC_OPS(float4, KALV_CPP_LANES4, OP, OPA)                            \
  KALV_CPP_SCALAR_OPS(float4, KALV_CPP_LANES4, OP, OPA)                         \
  KALV_CPP_VEC_OPS(uint2, KALV_CPP_LANES2, OP, OPA)                             \
  KALV_CPP_VEC_OPS(int4, KALV_CPP_LANES4, OP, OPA)

KALV_CPP_OPS_FOR(+, +=)
KALV_CPP_OPS_FOR(-, -=)
KALV_CPP_OPS_FOR(*, *=)
KALV_CPP_OPS_FOR(/, /=)

inline float2 operator-(float2 a) { float2 r; KALV_CPP_LANES2(KALV_CPP_NEG, -) return r; }
inline float3 operator-(float3 a) { float3 r; KALV_CPP_LANES3(KALV_CPP_NEG, -) return r; }
inline float4 operator-(float4 a) { float4 r; KALV_CPP_LANES4(KALV_CPP_NEG, -) return r; }
inline int4 operator-(int4 a) { int4 r; KALV_CPP_LANES4(KALV_CPP_NEG, -) return r; }

// Single-precision math. Declared in this namespace so that an unqualified
// call in kernel code always picks the float version, never double.
//
// Unless KALV_CPP_PLAIN is defined (the reference build the tests compare
// against), sin and cos go through the dispatch memo below, which gives the
// library's bits exactly.
inline float floor(float x) { return std::floor(x); }
inline float ceil(float x) { return std::ceil(x); }
inline float fabs(float x) { return std::fabs(x); }

// fmin and fmax follow one rule of their own in every build, whatever the
// optimisation level (the C library leaves the sign of a zero result open,
// and the compiler may swap the operands of a library call it knows to be
// symmetric, so std::fmin's bits differ between -O0 and -O2):
//  - of two ordered values that compare equal (+0 and -0 included) the first
//    is returned;
//  - a quiet NaN operand is ignored; of two quiet NaNs the second is returned;
//  - when either operand is a signalling NaN the result is the first NaN
//    operand, made quiet.
// Written out, they compile to a few instructions instead of library calls.
inline std::uint32_t KalvCppFloatBits(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}
inline bool KalvCppIsSignalling(float x) {
  const std::uint32_t bits = KalvCppFloatBits(x);
  return (bits & 0x7fc00000u) == 0x7f800000u && (bits & 0x003fffffu) != 0u;
}
inline float KalvCppUnorderedMinMax(float a, float b) {
  if (KalvCppIsSignalling(a) || KalvCppIsSignalling(b)) {
    const std::uint32_t quiet = KalvCppFloatBits(a != a ? a : b) | 0x00400000u;
    float result;
    std::memcpy(&result, &quiet, sizeof result);
    return result;
  }
  return (a != a) ? b : a;
}
inline float fmin(float a, float b) {
  if (a <= b) return a;
  if (a > b) return b;
  return KalvCppUnorderedMinMax(a, b);
}
inline float fmax(float a, float b) {
  if (a >= b) return a;
  if (a < b) return b;
  return KalvCppUnorderedMinMax(a, b);
}
inline float sqrt(float x) { return std::sqrt(x); }
inline float pow(float a, float b) { return std::pow(a, b); }

// Memo for one kernel call (a band of one dispatch): sine and cosine results
// keyed by the argument's bits, and KALV_REUSE_FLOAT values keyed by tag and
// key bits. Hash and noise arguments repeat a great deal between neighbouring
// pixels (shared lattice corners, octaves, per-plate angles), and so do the
// tones under one dot, so small direct-mapped tables save most of that work.
// A hit returns what the same computation returned for the same bits, so
// results cannot change. The memo lives on the stack of the kernel call
// (about 110 KB; it is refilled for every call, since buffers and values
// change behind the same pointers); only a pointer to it is thread-local.
struct KalvCppCallMemo {
  static constexpr unsigned kSinBits = 13;
  static constexpr unsigned kCosBits = 9;
  // An argument no kernel computes; its slot value is the library's own
  // result for it, so even that argument is answered exactly.
  static constexpr std::uint32_t kEmptyKey = 0x7fa5a5a5u;
  // Key and value side by side: a lookup touches one cache line, not two
  // (the tables outgrow the first-level cache).
  struct MathEntry {
    std::uint32_t key;
    float value;
  };
  MathEntry sinEntries[1u << kSinBits];
  MathEntry cosEntries[1u << kCosBits];
  // KALV_REUSE_FLOAT results by tag and key bits; tag kEmptyTag marks a free
  // slot (the dialect's tags are never negative).
  static constexpr unsigned kReuseBits = 11;
  static constexpr std::uint32_t kEmptyTag = 0xffffffffu;
  struct ReuseEntry {
    std::uint32_t tag, k0, k1, k2;
    float value;
  };
  ReuseEntry reuse[1u << kReuseBits];

  void Reset() {
    float empty;
    std::memcpy(&empty, &kEmptyKey, sizeof empty);
    const float sinEmpty = std::sin(empty), cosEmpty = std::cos(empty);
    for (MathEntry& e : sinEntries) e = MathEntry{kEmptyKey, sinEmpty};
    for (MathEntry& e : cosEntries) e = MathEntry{kEmptyKey, cosEmpty};
    for (ReuseEntry& e : reuse) e.tag = kEmptyTag;
  }
  static unsigned Slot(std::uint32_t bits, unsigned tableBits) {
    return (bits * 0x9E3779B1u) >> (32u - tableBits);
  }
};

#if !defined(KALV_CPP_PLAIN)
// Initial-exec: one pointer in the static TLS block, read with a single
// instruction (a dlopened library may hold that little static TLS).
inline thread_local KalvCppCallMemo* tKalvCallMemo __attribute__((tls_model("initial-exec"))) = nullptr;

inline float KalvCppMemoSin(KalvCppCallMemo* m, float x) {
  const std::uint32_t bits = KalvCppFloatBits(x);
  KalvCppCallMemo::MathEntry& e = m->sinEntries[KalvCppCallMemo::Slot(bits, KalvCppCallMemo::kSinBits)];
  if (e.key != bits) {
    e.key = bits;
    e.value = std::sin(x);
  }
  return e.value;
}

inline float KalvCppMemoCos(KalvCppCallMemo* m, float x) {
  const std::uint32_t bits = KalvCppFloatBits(x);
  KalvCppCallMemo::MathEntry& e = m->cosEntries[KalvCppCallMemo::Slot(bits, KalvCppCallMemo::kCosBits)];
  if (e.key != bits) {
    e.key = bits;
    e.value = std::cos(x);
  }
  return e.value;
}

// KALV_REUSE_FLOAT: the value computed for the same tag and key bits earlier
// in this kernel call, else compute(); outside a kernel call always compute().
template <typename Compute>
inline float KalvCppReuseFloat(int tag, float k0, float k1, float k2, Compute compute) {
  KalvCppCallMemo* m = tKalvCallMemo;
  if (m == nullptr) return compute();
  const std::uint32_t t = (std::uint32_t)tag, b0 = KalvCppFloatBits(k0), b1 = KalvCppFloatBits(k1),
                      b2 = KalvCppFloatBits(k2);
  const std::uint32_t h = (b0 * 0x9E3779B1u) ^ (b1 * 0x85EBCA77u) ^ (b2 * 0xC2B2AE3Du) ^ (t * 0x27D4EB2Fu);
  KalvCppCallMemo::ReuseEntry& e = m->reuse[h >> (32u - KalvCppCallMemo::kReuseBits)];
  if (e.tag != t || e.k0 != b0 || e.k1 != b1 || e.k2 != b2) {
    e.value = compute();
    e.tag = t;
    e.k0 = b0;
    e.k1 = b1;
    e.k2 = b2;
  }
  return e.value;
}
#define KALV_REUSE_FLOAT(tag, k0, k1, k2, expr) \
  ::KalvKernel::KalvCppReuseFloat((tag), (k0), (k1), (k2), [&]() -> float { return (expr); })

inline float sin(float x) {
  KalvCppCallMemo* m = tKalvCallMemo;
  return m != nullptr ? KalvCppMemoSin(m, x) : std::sin(x);
}
inline float cos(float x) {
  KalvCppCallMemo* m = tKalvCallMemo;
  return m != nullptr ? KalvCppMemoCos(m, x) : std::cos(x);
}

// Installs a fresh memo for the calling thread while a kernel call runs.
class KalvCppCallMemoScope {
 public:
  explicit KalvCppCallMemoScope(KalvCppCallMemo* memo) : previous_(tKalvCallMemo) {
    memo->Reset();
    tKalvCallMemo = memo;
  }
  ~KalvCppCallMemoScope() { tKalvCallMemo = previous_; }
  KalvCppCallMemoScope(const KalvCppCallMemoScope&) = delete;
  KalvCppCallMemoScope& operator=(const KalvCppCallMemoScope&) = delete;

 private:
  KalvCppCallMemo* previous_;
};
#else
inline float sin(float x) { return std::sin(x); }
inline float cos(float x) { return std::cos(x); }
#endif
inline float tan(float x) { return std::tan(x); }
inline float exp(float x) { return std::exp(x); }
inline float exp2(float x) { return std::exp2(x); }
inline float log(float x) { return std::log(x); }
inline float log2(float x) { return std::log2(x); }
inline float atan2(float y, float x) { return std::atan2(y, x); }
inline float fmod(float a, float b) { return std::fmod(a, b); }

// IEEE binary16 <-> binary32, round to nearest even (the half buffer path).
inline float KalvHalfBitsToFloat(std::uint16_t h) {
  const std::uint32_t sign = (std::uint32_t)(h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1fu;
  const std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits;
  if (exponent == 0u) {
    const float magnitude = (float)mantissa * 5.9604644775390625e-8f;  // 2^-24
    return sign ? -magnitude : magnitude;
  } else if (exponent == 31u) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline std::uint16_t KalvFloatToHalfBits(float value) {
  std::uint32_t f;
  std::memcpy(&f, &value, sizeof f);
  const std::uint32_t sign = (f >> 16) & 0x8000u;
  const std::uint32_t magnitude = f & 0x7fffffffu;
  if (magnitude >= 0x7f800000u)  // inf or NaN (NaN keeps a quiet payload bit)
    return (std::uint16_t)(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
  const int exponent = (int)(magnitude >> 23) - 127 + 15;
  std::uint32_t mantissa = magnitude & 0x7fffffu;
  if (exponent >= 31) return (std::uint16_t)(sign | 0x7c00u);
  if (exponent <= 0) {
    if (exponent < -10) return (std::uint16_t)sign;
    mantissa |= 0x800000u;
    const std::uint32_t shift = (std::uint32_t)(14 - exponent);
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return (std::uint16_t)(sign | half);
  }
  std::uint32_t half = ((std::uint32_t)exponent << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1fffu;
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into inf
  return (std::uint16_t)(sign | half);
}

inline float4 ReadFloat4(const float4* buffer, std::ptrdiff_t index, int is16f) {
  if (is16f != 0) {
    std::uint16_t h[4];
    std::memcpy(h, reinterpret_cast<const unsigned char*>(buffer) + index * 8, sizeof h);
    return make_float4(KalvHalfBitsToFloat(h[0]), KalvHalfBitsToFloat(h[1]),
                       KalvHalfBitsToFloat(h[2]), KalvHalfBitsToFloat(h[3]));
  }
  return buffer[index];
}

inline void WriteFloat4(float4 value, float4* buffer, std::ptrdiff_t index, int is16f) {
  if (is16f != 0) {
    const std::uint16_t h[4] = {KalvFloatToHalfBits(value.x), KalvFloatToHalfBits(value.y),
                                KalvFloatToHalfBits(value.z), KalvFloatToHalfBits(value.w)};
    std::memcpy(reinterpret_cast<unsigned char*>(buffer) + index * 8, h, sizeof h);
    return;
  }
  buffer[index] = value;
}

}  // namespace KALV_CPP_ISA
}  // namespace KalvKernel

// ---- generated records and entries ----
#define KALV_DECLARE_VALUE_RECORD(sig)                                          \
  struct KALV_SIG_RECORD(sig) { KALV_PP_RECORD_MEMBERS(sig) };                  \
  KALV_CPP_CHECK_RECORD(sig)

// Member for member the host block: same offsets, same sizes.
#define KALV_CPP_CHECK_FIELD(r, sig, f)                                         \
  static_assert(offsetof(KALV_SIG_RECORD(sig), KALV_PP_NAME(f)) ==              \
                    offsetof(::KALV_SIG_HOST(sig), KALV_PP_NAME(f)),            \
                "field offset differs from the host block");                    \
  static_assert(sizeof(KALV_SIG_RECORD(sig)::KALV_PP_NAME(f)) ==                \
                    sizeof(::KALV_SIG_HOST(sig)::KALV_PP_NAME(f)),              \
                "field size differs from the host block");
#define KALV_CPP_CHECK_RECORD(sig)                                              \
  static_assert(sizeof(KALV_SIG_RECORD(sig)) == sizeof(::KALV_SIG_HOST(sig)),   \
                "record size differs from the host block");                     \
  BOOST_PP_SEQ_FOR_EACH(KALV_CPP_CHECK_FIELD, sig, KALV_SIG_FIELDS(sig))

// Entry: bindings[0..n-1] are the buffers in kernel order and bindings[n] the
// value record (Metal's binding); runs every thread of rows [y0, y1) of a grid
// gridWidth threads wide, so a thread pool can hand out row bands.
// Entry names: exported under the kernel's own name (KALV_CPP_EXPORT_ENTRIES,
// a library of one build), hidden as <Kernel>_<level> (KALV_CPP_LEVEL_ENTRIES,
// one build among several in the library), or inline functions of the
// namespace (tests that include the kernel source).
#if defined(KALV_CPP_EXPORT_ENTRIES)
#define KALV_CPP_ENTRY_LINKAGE extern "C" __attribute__((visibility("default")))
#define KALV_CPP_ENTRY_NAME(Name) Name
#define KALV_CPP_LAYOUT_NAME(Name) Name##_Layout
#elif defined(KALV_CPP_LEVEL_ENTRIES)
#define KALV_CPP_ENTRY_LINKAGE extern "C" __attribute__((visibility("hidden")))
#define KALV_CPP_ENTRY_NAME(Name) BOOST_PP_CAT(Name##_, KALV_CPP_ISA)
#define KALV_CPP_LAYOUT_NAME(Name) BOOST_PP_CAT(Name##_Layout_, KALV_CPP_ISA)
#else
#define KALV_CPP_ENTRY_LINKAGE inline
#define KALV_CPP_ENTRY_NAME(Name) Name
#define KALV_CPP_LAYOUT_NAME(Name) Name##_Layout
#endif

// The thread's pixel: the band loop's counters.
#define KernelXYUnsigned() make_uint2(x, y)

#define KALV_CPP_BUFFER_TYPE_IN const ::KalvKernel::float4*
#define KALV_CPP_BUFFER_TYPE_OUT ::KalvKernel::float4*
#define KALV_CPP_BIND_BUFFER(r, data, i, e)                                     \
  BOOST_PP_CAT(KALV_CPP_BUFFER_TYPE_, KALV_PP_KIND(e)) KALV_PP_NAME(e) =        \
      static_cast<BOOST_PP_CAT(KALV_CPP_BUFFER_TYPE_, KALV_PP_KIND(e))>(bindings[i]);

#if defined(KALV_CPP_PLAIN)
// Row after row, no memo: the reference build.
#define KALV_CPP_RUN_BAND(Body, sig)                                            \
    for (uint y = y0; y < y1; ++y)                                              \
      for (uint x = 0u; x < gridWidth; ++x)                                     \
        Body(KernelXYUnsigned(), KALV_PP_BUFFER_ARGS(sig), v);
#else
// Pixels are independent, so the band runs in column tiles: neighbouring
// pixels, which share most hash arguments, follow each other closely enough
// for the memo to keep them.
#define KALV_CPP_TILE_WIDTH 32u
#define KALV_CPP_RUN_BAND(Body, sig)                                            \
    ::KalvKernel::KalvCppCallMemo memo;                                         \
    ::KalvKernel::KalvCppCallMemoScope memoScope(&memo);                        \
    for (uint x0 = 0u; x0 < gridWidth; x0 += KALV_CPP_TILE_WIDTH) {             \
      const uint x1 = (gridWidth - x0 > KALV_CPP_TILE_WIDTH) ? x0 + KALV_CPP_TILE_WIDTH : gridWidth; \
      for (uint y = y0; y < y1; ++y)                                            \
        for (uint x = x0; x < x1; ++x)                                          \
          Body(KernelXYUnsigned(), KALV_PP_BUFFER_ARGS(sig), v);                \
    }
#endif

// Pass 3 is one long line of small helpers per pixel: inlined all into its
// entry it runs about a quarter faster. Pass 2 calls its lattice search eight
// times per pixel and runs faster with it as a function, so only Pass 3's
// entry is flattened.
#if defined(KALV_CPP_PLAIN)
#define KALV_CPP_ENTRY_ATTRIBUTES(Name)
#else
#define KALV_CPP_ENTRY_ATTRIBUTES(Name) BOOST_PP_CAT(KALV_CPP_ENTRY_ATTRIBUTES_, Name)
#endif
#define KALV_CPP_ENTRY_ATTRIBUTES_KalvPass1Kernel
#define KALV_CPP_ENTRY_ATTRIBUTES_KalvPass2Kernel
#define KALV_CPP_ENTRY_ATTRIBUTES_KalvHaloKernel
#define KALV_CPP_ENTRY_ATTRIBUTES_KalvPass3Kernel __attribute__((flatten))

#define KALV_DEFINE_KERNEL(Name, Body, sig)                                     \
  KALV_CPP_ENTRY_LINKAGE KALV_CPP_ENTRY_ATTRIBUTES(Name)                        \
  void KALV_CPP_ENTRY_NAME(Name)(void* const* bindings, uint gridWidth,         \
                                   uint y0, uint y1) {                          \
    const KALV_SIG_RECORD(sig) v =                                              \
        *static_cast<const KALV_SIG_RECORD(sig)*>(bindings[KALV_SIG_BUFFER_COUNT(sig)]); \
    BOOST_PP_SEQ_FOR_EACH_I(KALV_CPP_BIND_BUFFER, ~, KALV_SIG_BUFFERS(sig))     \
    KALV_CPP_RUN_BAND(Body, sig)                                                \
  }                                                                             \
  KALV_CPP_ENTRY_LINKAGE void KALV_CPP_LAYOUT_NAME(Name)(uint* bufferCount, uint* valueBytes) { \
    *bufferCount = KALV_SIG_BUFFER_COUNT(sig);                                  \
    *valueBytes = (uint)sizeof(KALV_SIG_RECORD(sig));                           \
  }

#endif
