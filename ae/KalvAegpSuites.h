// The AEGP suite set: the suites of the parameter UI, global set-up and the
// OpenGL fallback, each acquired on first use and all released when the set
// goes away. A suite the host cannot supply throws host error 516.
#pragma once

#include <memory>

#include "ae/KalvAeSuite.h"
#include "platform/aesdk/AeSdkRecords.h"

class KalvAegpSuites {
 public:
  // Throws 516 when the host gives no suite access.
  explicit KalvAegpSuites(const SPBasicSuite* basic);
  ~KalvAegpSuites();
  KalvAegpSuites(const KalvAegpSuites&) = delete;
  KalvAegpSuites& operator=(const KalvAegpSuites&) = delete;

  const AEGP_UtilitySuite7& Utility7();
  const AEGP_PFInterfaceSuite1& PFInterface1();
  const AEGP_StreamSuite11& Stream11();
  const AEGP_DynamicStreamSuite5& DynamicStream5();
  const AEGP_EffectSuite5& Effect5();
  const PF_ParamUtilsSuite3& ParamUtils3();
  const PF_WorldSuite2& World2();
  const PF_iterateFloatSuite2& IterateFloat2();
  const PF_HandleSuite2& Handle2();

 private:
  template <class Suite>
  const Suite& Get(std::unique_ptr<KalvAeSuite<Suite>>& slot, const char* name, int32_t version);

  const SPBasicSuite* basic_;
  std::unique_ptr<KalvAeSuite<AEGP_UtilitySuite7>> utility_;
  std::unique_ptr<KalvAeSuite<AEGP_PFInterfaceSuite1>> pfInterface_;
  std::unique_ptr<KalvAeSuite<AEGP_StreamSuite11>> stream_;
  std::unique_ptr<KalvAeSuite<AEGP_DynamicStreamSuite5>> dynamicStream_;
  std::unique_ptr<KalvAeSuite<AEGP_EffectSuite5>> effect_;
  std::unique_ptr<KalvAeSuite<PF_ParamUtilsSuite3>> paramUtils_;
  std::unique_ptr<KalvAeSuite<PF_WorldSuite2>> world_;
  std::unique_ptr<KalvAeSuite<PF_iterateFloatSuite2>> iterateFloat_;
  std::unique_ptr<KalvAeSuite<PF_HandleSuite2>> handle_;
};
