/*
 * Acquires each host suite on its first request and holds it until the KalvAegpSuites object is
 * destroyed. Every accessor goes through Get. Get builds a KalvAeSuite holder in its slot on first
 * use, hands back the same suite on later calls, and throws 516 when the host cannot supply one.
 */
#include "ae/KalvAegpSuites.h"

KalvAegpSuites::KalvAegpSuites(const SPBasicSuite* basic) : basic_(basic) {
  // A null basic suite fails here, so every accessor can rely on basic_ being set.
  if (!basic_) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
}

// Members release in reverse order of declaration; each held suite once.
KalvAegpSuites::~KalvAegpSuites() = default;

template <class Suite>
const Suite& KalvAegpSuites::Get(std::unique_ptr<KalvAeSuite<Suite>>& slot, const char* name, int32_t version) {
  // A holder kept from an earlier call is reused, so each suite is acquired at most once per
  // object while it succeeds.
  if (!slot) slot = std::make_unique<KalvAeSuite<Suite>>(basic_, name, version);
  if (!*slot) {
    slot.reset();  // a granted null suite goes back at once; the next use asks again
    throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
  }
  return *slot->get();
}

const AEGP_UtilitySuite7& KalvAegpSuites::Utility7() {
  return Get(utility_, kAEGPUtilitySuite, kAEGPUtilitySuiteVersion7);
}
const AEGP_PFInterfaceSuite1& KalvAegpSuites::PFInterface1() {
  return Get(pfInterface_, kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1);
}
const AEGP_StreamSuite11& KalvAegpSuites::Stream11() {
  return Get(stream_, kAEGPStreamSuite, kAEGPStreamSuiteVersion11);
}
const AEGP_DynamicStreamSuite5& KalvAegpSuites::DynamicStream5() {
  return Get(dynamicStream_, kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5);
}
const AEGP_EffectSuite5& KalvAegpSuites::Effect5() {
  return Get(effect_, kAEGPEffectSuite, kAEGPEffectSuiteVersion5);
}
const PF_ParamUtilsSuite3& KalvAegpSuites::ParamUtils3() {
  return Get(paramUtils_, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
}
const PF_WorldSuite2& KalvAegpSuites::World2() { return Get(world_, kPFWorldSuite, kPFWorldSuiteVersion2); }
const PF_iterateFloatSuite2& KalvAegpSuites::IterateFloat2() {
  return Get(iterateFloat_, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2);
}
const PF_HandleSuite2& KalvAegpSuites::Handle2() { return Get(handle_, kPFHandleSuite, kPFHandleSuiteVersion2); }
