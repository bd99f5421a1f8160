/*
 * Builds, at compile time, one KalvKernelInfo per kernel from its signature tuple. Each field
 * contributes its name, its offset taken with offsetof on the host block, and a size taken from
 * its declared kind, and each buffer contributes its name and an output flag. Static asserts
 * reject any signature whose field sizes differ from the host struct or whose fields do not tile
 * it back to back. The four infos are gathered in an array ordered by KalvKernelId value, which
 * both lookups read.
 */
#include "platform/gpu/KalvKernelTable.h"

#include <cstring>

#include <boost/preprocessor/cat.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/seq/size.hpp>
#include <boost/preprocessor/stringize.hpp>
#include <boost/preprocessor/tuple/elem.hpp>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "core/kernels/KalvKernelSignatures.h"

namespace {

// The signature is a six-element tuple; only elements 0, 1, 2, 4 and 5 are read here.
#define KALV_T_RECORD(sig) BOOST_PP_TUPLE_ELEM(6, 0, sig)
#define KALV_T_HOST(sig) BOOST_PP_TUPLE_ELEM(6, 1, sig)
#define KALV_T_LAUNCHER(sig) BOOST_PP_TUPLE_ELEM(6, 2, sig)
#define KALV_T_BUFFERS(sig) BOOST_PP_TUPLE_ELEM(6, 4, sig)
#define KALV_T_FIELDS(sig) BOOST_PP_TUPLE_ELEM(6, 5, sig)

// Byte sizes per field kind, matching the HLSL flavour's word counts times four (a float4 is four
// words, 16 bytes).
#define KALV_T_SIZE_float4 16u
#define KALV_T_SIZE_float 4u
#define KALV_T_SIZE_int 4u
#define KALV_T_SIZE_uint 4u

// Each field is a (kind, name) pair, so element 1 names both the string and the host member, and
// element 0 picks the size.
#define KALV_T_FIELD(r, host, f)                                                   \
  {BOOST_PP_STRINGIZE(BOOST_PP_TUPLE_ELEM(2, 1, f)),                               \
   (uint32_t)offsetof(host, BOOST_PP_TUPLE_ELEM(2, 1, f)),                         \
   BOOST_PP_CAT(KALV_T_SIZE_, BOOST_PP_TUPLE_ELEM(2, 0, f))},
#define KALV_T_FIELD_CHECK(r, host, f)                                             \
  static_assert(sizeof(host::BOOST_PP_TUPLE_ELEM(2, 1, f)) ==                      \
                    BOOST_PP_CAT(KALV_T_SIZE_, BOOST_PP_TUPLE_ELEM(2, 0, f)),      \
                "declared field type differs from the host block");
#define KALV_T_BUFFER_NAME(r, data, b) BOOST_PP_STRINGIZE(BOOST_PP_TUPLE_ELEM(2, 1, b)),
#define KALV_T_IS_OUT_IN false
#define KALV_T_IS_OUT_OUT true
// A buffer's kind, IN or OUT, pastes into one of the two flags above.
#define KALV_T_BUFFER_OUT(r, data, b) BOOST_PP_CAT(KALV_T_IS_OUT_, BOOST_PP_TUPLE_ELEM(2, 0, b)),

// Offsets are always taken from the host block; the checks make sure the
// declared type sizes agree with it and that the fields cover it exactly.
#define KALV_T_KERNEL(Id, Name, sig)                                               \
  BOOST_PP_SEQ_FOR_EACH(KALV_T_FIELD_CHECK, KALV_T_HOST(sig), KALV_T_FIELDS(sig))  \
  constexpr KalvFieldInfo k##Name##Fields[] = {                                    \
      BOOST_PP_SEQ_FOR_EACH(KALV_T_FIELD, KALV_T_HOST(sig), KALV_T_FIELDS(sig))};  \
  constexpr const char* k##Name##Buffers[] = {                                     \
      BOOST_PP_SEQ_FOR_EACH(KALV_T_BUFFER_NAME, ~, KALV_T_BUFFERS(sig))};          \
  constexpr bool k##Name##BufferIsOutput[] = {                                     \
      BOOST_PP_SEQ_FOR_EACH(KALV_T_BUFFER_OUT, ~, KALV_T_BUFFERS(sig))};           \
  constexpr KalvKernelInfo k##Name##Info = {                                       \
      KalvKernelId::Id, #Name, BOOST_PP_STRINGIZE(KALV_T_LAUNCHER(sig)),           \
      BOOST_PP_SEQ_SIZE(KALV_T_BUFFERS(sig)), k##Name##Buffers,                    \
      k##Name##BufferIsOutput, BOOST_PP_SEQ_SIZE(KALV_T_FIELDS(sig)),              \
      k##Name##Fields, (uint32_t)sizeof(KALV_T_HOST(sig))};                        \
  static_assert(FieldsCoverBlock(k##Name##Fields,                                  \
                                 BOOST_PP_SEQ_SIZE(KALV_T_FIELDS(sig)),            \
                                 sizeof(KALV_T_HOST(sig))),                        \
                "fields of " #Name " must tile its host block in order");

// Fields in order, back to back, ending exactly at the block's end.
constexpr bool FieldsCoverBlock(const KalvFieldInfo* fields, size_t count, size_t blockBytes) {
  // Example: a float4 at 0 and a float at 16 in a 20-byte block advance next to 16, then 20, and
  // pass. If the host block were padded to 32 bytes, the final check would fail. With no fields
  // the loop never runs and next stays 0, which no sizeof can equal, so an empty signature always
  // fails.
  uint32_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].offset != next) return false;
    next += fields[i].size;
  }
  return next == blockBytes;
}

KALV_T_KERNEL(Pass1, KalvPass1Kernel, KALV_PASS1_SIGNATURE)
KALV_T_KERNEL(Pass2, KalvPass2Kernel, KALV_PASS2_SIGNATURE)
KALV_T_KERNEL(Halo, KalvHaloKernel, KALV_HALO_SIGNATURE)
KALV_T_KERNEL(Pass3, KalvPass3Kernel, KALV_PASS3_SIGNATURE)

constexpr const KalvKernelInfo* kAllKernels[kKalvKernelCount] = {
    &kKalvPass1KernelInfo, &kKalvPass2KernelInfo, &kKalvHaloKernelInfo, &kKalvPass3KernelInfo};

}  // namespace

// The id's integer value indexes the array directly, so it must be one of the four enumerators.
const KalvKernelInfo& KalvGetKernelInfo(KalvKernelId id) {
  return *kAllKernels[static_cast<int>(id)];
}

// Linear search with strcmp over the four entry names; a null name returns null before any
// comparison.
const KalvKernelInfo* KalvFindKernelInfo(const char* entryName) {
  if (entryName == nullptr) return nullptr;
  for (const KalvKernelInfo* info : kAllKernels)
    if (std::strcmp(info->entryName, entryName) == 0) return info;
  return nullptr;
}
