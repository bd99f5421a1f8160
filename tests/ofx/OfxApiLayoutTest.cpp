// A host compiled against the same header cannot notice a slot out of
// place, so the offsets are pinned here to the published order.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/ofx/KalvOfxApi.h"

namespace {

// The width of one suite slot. Every suite is a run of pointer-sized members, so slot n starts n
// times this width into the record.
constexpr size_t kSlot = sizeof(void*);

// Checks that a member starts at slot `index`. The streamed text names it on failure: for example
// "OfxPropertySuiteV1::propGetInt", expected at 11 slots, which is 88 bytes with 8-byte pointers.
#define EXPECT_SLOT(Suite, field, index) EXPECT_EQ(offsetof(Suite, field), (index) * kSlot) << #Suite "::" #field

// The two records exchanged at load time, checked in absolute bytes rather than slots: host and
// fetchSuite take 8 bytes each, 16 in all, which assumes 8-byte pointers on the target.
TEST(OfxApiLayout, HostAndPluginRecords) {
  EXPECT_EQ(offsetof(OfxHost, host), 0u);
  EXPECT_EQ(offsetof(OfxHost, fetchSuite), 8u);
  EXPECT_EQ(sizeof(OfxHost), 16u);

  EXPECT_EQ(offsetof(OfxPlugin, pluginApi), 0u);
  EXPECT_EQ(offsetof(OfxPlugin, apiVersion), 8u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginIdentifier), 16u);
  // The two version numbers sit 4 bytes apart and together fill the 8 bytes before setHost at 32,
  // so a wider field or added padding would move every later member.
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMajor), 24u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMinor), 28u);
  EXPECT_EQ(offsetof(OfxPlugin, setHost), 32u);
  EXPECT_EQ(offsetof(OfxPlugin, mainEntry), 40u);
  EXPECT_EQ(sizeof(OfxPlugin), 48u);

  // OfxRectI must be 16 bytes with y2 starting at 12, which leaves room for four 4-byte fields
  // with y2 last. The double records are pinned by size only.
  EXPECT_EQ(sizeof(OfxRectI), 16u);
  EXPECT_EQ(offsetof(OfxRectI, y2), 12u);
  EXPECT_EQ(sizeof(OfxRectD), 32u);
  EXPECT_EQ(sizeof(OfxRangeD), 16u);
}

// Single-value setters come first, then the N-value setters, the same two groups of getters, then
// propReset and propGetDimension.
TEST(OfxApiLayout, PropertySuiteSlots) {
  EXPECT_SLOT(OfxPropertySuiteV1, propSetPointer, 0);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetString, 1);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetDouble, 2);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetInt, 3);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetPointerN, 4);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetStringN, 5);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetDoubleN, 6);
  EXPECT_SLOT(OfxPropertySuiteV1, propSetIntN, 7);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetPointer, 8);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetString, 9);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetDouble, 10);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetInt, 11);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetPointerN, 12);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetStringN, 13);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetDoubleN, 14);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetIntN, 15);
  EXPECT_SLOT(OfxPropertySuiteV1, propReset, 16);
  EXPECT_SLOT(OfxPropertySuiteV1, propGetDimension, 17);
  // The size check catches an extra trailing member, which no offset check would notice.
  EXPECT_EQ(sizeof(OfxPropertySuiteV1), 18 * kSlot);
}

TEST(OfxApiLayout, ImageEffectSuiteSlots) {
  EXPECT_SLOT(OfxImageEffectSuiteV1, getPropertySet, 0);
  EXPECT_SLOT(OfxImageEffectSuiteV1, getParamSet, 1);
  EXPECT_SLOT(OfxImageEffectSuiteV1, clipDefine, 2);
  EXPECT_SLOT(OfxImageEffectSuiteV1, clipGetHandle, 3);
  EXPECT_SLOT(OfxImageEffectSuiteV1, clipGetPropertySet, 4);
  EXPECT_SLOT(OfxImageEffectSuiteV1, clipGetImage, 5);
  EXPECT_SLOT(OfxImageEffectSuiteV1, clipReleaseImage, 6);
  EXPECT_SLOT(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 7);
  EXPECT_SLOT(OfxImageEffectSuiteV1, abort, 8);
  EXPECT_SLOT(OfxImageEffectSuiteV1, imageMemoryAlloc, 9);
  EXPECT_SLOT(OfxImageEffectSuiteV1, imageMemoryFree, 10);
  EXPECT_SLOT(OfxImageEffectSuiteV1, imageMemoryLock, 11);
  EXPECT_SLOT(OfxImageEffectSuiteV1, imageMemoryUnlock, 12);
  // Thirteen slots. A member added after imageMemoryUnlock fails only here.
  EXPECT_EQ(sizeof(OfxImageEffectSuiteV1), 13 * kSlot);
}

TEST(OfxApiLayout, ParameterSuiteSlots) {
  EXPECT_SLOT(OfxParameterSuiteV1, paramDefine, 0);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetHandle, 1);
  EXPECT_SLOT(OfxParameterSuiteV1, paramSetGetPropertySet, 2);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetPropertySet, 3);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetValue, 4);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetValueAtTime, 5);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetDerivative, 6);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetIntegral, 7);
  EXPECT_SLOT(OfxParameterSuiteV1, paramSetValue, 8);
  EXPECT_SLOT(OfxParameterSuiteV1, paramSetValueAtTime, 9);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetNumKeys, 10);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetKeyTime, 11);
  EXPECT_SLOT(OfxParameterSuiteV1, paramGetKeyIndex, 12);
  EXPECT_SLOT(OfxParameterSuiteV1, paramDeleteKey, 13);
  EXPECT_SLOT(OfxParameterSuiteV1, paramDeleteAllKeys, 14);
  EXPECT_SLOT(OfxParameterSuiteV1, paramCopy, 15);
  EXPECT_SLOT(OfxParameterSuiteV1, paramEditBegin, 16);
  EXPECT_SLOT(OfxParameterSuiteV1, paramEditEnd, 17);
  EXPECT_EQ(sizeof(OfxParameterSuiteV1), 18 * kSlot);
}

TEST(OfxApiLayout, MemoryAndMessageSuiteSlots) {
  EXPECT_SLOT(OfxMemorySuiteV1, memoryAlloc, 0);
  EXPECT_SLOT(OfxMemorySuiteV1, memoryFree, 1);
  // Both small suites are pinned by count as well, so an inserted slot shows up even when the
  // offsets before it still match.
  EXPECT_EQ(sizeof(OfxMemorySuiteV1), 2 * kSlot);
  EXPECT_SLOT(OfxMessageSuiteV1, message, 0);
  EXPECT_EQ(sizeof(OfxMessageSuiteV1), 1 * kSlot);
}

TEST(OfxApiLayout, StatusCodesAndNames) {
  const int codes[] = {kOfxStatOK, kOfxStatFailed, kOfxStatErrFatal, kOfxStatErrUnknown,
                       kOfxStatErrMissingHostFeature, kOfxStatErrUnsupported, kOfxStatErrExists, kOfxStatErrFormat,
                       kOfxStatErrMemory, kOfxStatErrBadHandle, kOfxStatErrBadIndex, kOfxStatErrValue,
                       kOfxStatReplyYes, kOfxStatReplyNo, kOfxStatReplyDefault};
  // Each status code must equal its position in the list, so kOfxStatOK is 0 and
  // kOfxStatReplyDefault is 14. The bound 15 is the list's length.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(codes[i], i);
  // The name constants are compared by their text, because hosts and plug-ins match these strings,
  // not the pointers.
  EXPECT_STREQ(kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI");
  EXPECT_STREQ(kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext");
  EXPECT_STREQ(kOfxImageEffectPropMetalCommandQueue, "OfxImageEffectPropMetalCommandQueue");
  EXPECT_STREQ(kOfxParamPropPersistant, "OfxParamPropPersistant"); // the standard's spelling
}

} // namespace
