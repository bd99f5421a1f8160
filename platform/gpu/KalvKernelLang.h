// Kernel portability layer: the one dialect every kernel-math file is written in.
//
// Pick exactly one flavour before including: KALV_FLAVOUR_CPP, KALV_FLAVOUR_OPENCL,
// KALV_FLAVOUR_CUDA, KALV_FLAVOUR_HLSL or KALV_FLAVOUR_METAL. The kernel source
// (core/kernels/Kalvotype_Kernel.h) includes this first; pass files never
// include it themselves and never include system headers.
//
// ---------------------------------------------------------------------------
// VOCABULARY (all that kernel-math files may use; identical in every flavour)
// ---------------------------------------------------------------------------
// Types      float int uint bool float2 float3 float4 uint2 int4
//            lanes .x .y .z .w only: no swizzles (.xy), no .s0, no arrays of lanes.
// Make       make_float2(a,b) make_float3(a,b,c) make_float4(a,b,c,d)
//            make_uint2(a,b) make_int4(a,b,c,d)          (all lanes, always)
// Operators  + - * / between vectors of the same type, and between a float
//            vector and a float scalar (either order); unary minus;
//            += -= *= /= with the same operands. Nothing else on vectors.
// Math       float only: floor ceil fabs fmin fmax sqrt pow sin cos tan exp
//            exp2 log log2 atan2 fmod. No min/max/abs/clamp built-ins: write
//            (a < b ? a : b). Casts (float)i (int)f (uint)i.
// Functions  KALV_FN <ret> Name(args) { ... }  -- distinct names (no
//            overloading), no recursion, no references/pointers/out-params,
//            no structs of your own, no program-scope tables or globals
//            (use #define KALV_... constants or a switch). Float literals
//            always carry the f suffix (the C++ build warns on double math).
// Buffers    a parameter declared KALV_IN_BUFFER(name) is read with
//              ReadFloat4(name, pixelIndex, is16f)            -> float4
//            a parameter declared KALV_OUT_BUFFER(name) is written with
//              WriteFloat4(value, name, pixelIndex, is16f)
//            pixelIndex is an int or uint pixel index (not bytes); the layer
//            handles half buffers where the back end supports them.
// Reuse      KALV_REUSE_FLOAT(tag, k0, k1, k2, expr) is the float expr, which
//            must depend only on the int tag (>= 0), the float keys k0..k2 and
//            what stays fixed for the whole dispatch (buffers, value record).
//            A back end may compute it once per key and reuse the result
//            within the dispatch (the C++ build does); elsewhere it is expr.
// Bodies     one per kernel, buffers in kernel order then the value record:
//   KALV_FN void KalvPass1Body(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_OUT_BUFFER(outDst), KalvPass1KernelValues v)
//   KALV_FN void KalvPass2Body(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_OUT_BUFFER(outDst), KalvPass2KernelValues v)
//   KALV_FN void KalvHaloBody (uint2 xy, KALV_IN_BUFFER(inSrc), KALV_OUT_BUFFER(outDst), KalvHaloKernelValues v)
//   KALV_FN void KalvPass3Body(uint2 xy, KALV_IN_BUFFER(inSrc), KALV_IN_BUFFER(inOriginal),
//                              KALV_IN_BUFFER(inHaloBlur), KALV_OUT_BUFFER(outDst), KalvPass3KernelValues v)
//            xy is the pixel of the window (the entry reads it with the
//            layer's KernelXYUnsigned(); bodies never read thread ids
//            themselves); the body does its own window checks (return
//            without writing when xy.x >= v.inWidth ...).
//            Value fields are read as v.<name>, names as declared in
//            core/kernels/KalvKernelSignatures.h.
// Entries    after the body, one line generates every flavour's entry point
//            (and, in CUDA, the launcher):
//   KALV_DEFINE_KERNEL(KalvPass1Kernel, KalvPass1Body, KALV_PASS1_SIGNATURE)
//   KALV_DEFINE_KERNEL(KalvPass2Kernel, KalvPass2Body, KALV_PASS2_SIGNATURE)
//   KALV_DEFINE_KERNEL(KalvHaloKernel,  KalvHaloBody,  KALV_HALO_SIGNATURE)
//   KALV_DEFINE_KERNEL(KalvPass3Kernel, KalvPass3Body, KALV_PASS3_SIGNATURE)
// Names      never use as identifiers (keywords or built-ins in one of the
//            dialects): in out inout line point triangle sample linear
//            centroid precise shared groupshared uniform vector matrix
//            texture half kernel constant device thread global local private
//            register packoffset step dot clamp mix min max abs fract select.
//            Prefix your helpers (KalvP2..., KalvP3...) to stay clear of them.
// Products   C++: Kalvotype_Kernel.metallib; OpenCL: embedded text (also
//            build/core/kernels/Kalvotype_Kernel.opencl.cl); CUDA: static
//            library + Kalvotype_Kernel.ptx; HLSL: build/core/kernels/hlsl/
//            <Kernel>.hlsl, compile-checked; Metal: Kalvotype_Kernel.metal.
//            A construct one dialect rejects fails the build, not a test.
// Flavour    KALV_KERNEL_LANG is defined while kernel code is compiled; the
//            flavour macros above are visible too, but kernel math must not
//            depend on them.
// C++ note   In the C++ flavour all kernel code lives in namespace KalvKernel
//            (types, helpers, bodies). Host tests that include the kernel
//            source (with KALV_FLAVOUR_CPP defined) call helpers as
//            KalvKernel::Name(...) and entries as
//            KalvKernel::KalvPass1Kernel(bindings, gridWidth, y0, y1).
//            The shared object exports the same entries as C functions,
//              void <Kernel>(void* const* bindings, uint32_t gridWidth,
//                            uint32_t y0, uint32_t y1);
//              void <Kernel>_Layout(uint32_t* bufferCount, uint32_t* valueBytes);
//            bindings[0..n-1] = buffers in kernel order, bindings[n] = the
//            value record (Metal's binding); rows [y0, y1) of the grid run.
//            platform/gpu/KalvCppKernelLibrary.h loads them.
// ---------------------------------------------------------------------------
#ifndef KALV_KERNEL_LANG_H
#define KALV_KERNEL_LANG_H

#define KALV_KERNEL_LANG 1

#include <boost/preprocessor/cat.hpp>
#include <boost/preprocessor/control/iif.hpp>
#include <boost/preprocessor/punctuation/comma_if.hpp>
#include <boost/preprocessor/punctuation/is_begin_parens.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/seq/for_each_i.hpp>
#include <boost/preprocessor/seq/size.hpp>
#include <boost/preprocessor/tuple/elem.hpp>

// ---- signature access (see core/kernels/KalvKernelSignatures.h) ----
#define KALV_SIG_RECORD(sig) BOOST_PP_TUPLE_ELEM(6, 0, sig)
#define KALV_SIG_HOST(sig) BOOST_PP_TUPLE_ELEM(6, 1, sig)
#define KALV_SIG_LAUNCHER(sig) BOOST_PP_TUPLE_ELEM(6, 2, sig)
#define KALV_SIG_CUDA_BUFFERS(sig) BOOST_PP_TUPLE_ELEM(6, 3, sig)
#define KALV_SIG_BUFFERS(sig) BOOST_PP_TUPLE_ELEM(6, 4, sig)
#define KALV_SIG_FIELDS(sig) BOOST_PP_TUPLE_ELEM(6, 5, sig)
#define KALV_SIG_BUFFER_COUNT(sig) BOOST_PP_SEQ_SIZE(KALV_SIG_BUFFERS(sig))

#define KALV_PP_KIND(e) BOOST_PP_TUPLE_ELEM(2, 0, e)
#define KALV_PP_NAME(e) BOOST_PP_TUPLE_ELEM(2, 1, e)

// "name, name, ..." of the buffers: the body's buffer arguments.
#define KALV_PP_BUFFER_ARG(r, data, i, e) BOOST_PP_COMMA_IF(i) KALV_PP_NAME(e)
#define KALV_PP_BUFFER_ARGS(sig) BOOST_PP_SEQ_FOR_EACH_I(KALV_PP_BUFFER_ARG, ~, KALV_SIG_BUFFERS(sig))

// Record members "type name;" in block order.
#define KALV_PP_RECORD_MEMBER(r, data, f) BOOST_PP_TUPLE_ELEM(2, 0, f) BOOST_PP_TUPLE_ELEM(2, 1, f);
#define KALV_PP_RECORD_MEMBERS(sig) BOOST_PP_SEQ_FOR_EACH(KALV_PP_RECORD_MEMBER, ~, KALV_SIG_FIELDS(sig))

// Value fields as entry parameters "type name, ..." and record fill "v.name = name;".
#define KALV_PP_FIELD_PARAM(r, data, i, f) BOOST_PP_COMMA_IF(i) BOOST_PP_TUPLE_ELEM(2, 0, f) BOOST_PP_TUPLE_ELEM(2, 1, f)
#define KALV_PP_FIELD_PARAMS(sig) BOOST_PP_SEQ_FOR_EACH_I(KALV_PP_FIELD_PARAM, ~, KALV_SIG_FIELDS(sig))
#define KALV_PP_FIELD_FILL(r, rec, f) rec.BOOST_PP_TUPLE_ELEM(2, 1, f) = BOOST_PP_TUPLE_ELEM(2, 1, f);
#define KALV_PP_FIELD_FILLS(rec, sig) BOOST_PP_SEQ_FOR_EACH(KALV_PP_FIELD_FILL, rec, KALV_SIG_FIELDS(sig))

#if defined(KALV_FLAVOUR_CPP)
#include "platform/gpu/KalvKernelLangCpp.h"
#elif defined(KALV_FLAVOUR_OPENCL)
#include "platform/gpu/KalvKernelLangOpenCL.h"
#elif defined(KALV_FLAVOUR_CUDA)
#include "platform/gpu/KalvKernelLangCuda.h"
#elif defined(KALV_FLAVOUR_HLSL)
#include "platform/gpu/KalvKernelLangHlsl.h"
#elif defined(KALV_FLAVOUR_METAL)
#include "platform/gpu/KalvKernelLangMetal.h"
#else
#error "Define one of KALV_FLAVOUR_CPP, _OPENCL, _CUDA, _HLSL, _METAL before including the kernel source."
#endif

// Flavours that keep no per-dispatch memo evaluate the expression in place.
#if !defined(KALV_REUSE_FLOAT)
#define KALV_REUSE_FLOAT(tag, k0, k1, k2, expr) (expr)
#endif

// Shared core headers read from here on are seen as kernel code (their
// host-only checks stay out).
#define KALV_KERNEL_SOURCE 1

#endif
