// A minimal host for render threads: every parameter at its default, one
// float ARGB world pair per thread, and callbacks that reach their own
// thread's host through the effect reference, so threads share nothing.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "ae/KalvAeParamDefaults.h"
#include "ae/KalvAeParamTable.h"
#include "platform/aesdk/AeSdk.h"

namespace kalvthreads {

// Every host parameter at its default, read-only once built.
inline const std::vector<PF_ParamDef>& Defaults() {
  // Built once, on the first call; C++ makes the initialisation of a function-local static run
  // once even when render threads call it together. Slot 0 is left zeroed, and any row type other
  // than the five letters also leaves its definition zeroed.
  static const std::vector<PF_ParamDef> defs = [] {
    std::vector<PF_ParamDef> d(kAeParamCount);
    for (int i = 1; i < kAeParamCount; ++i) {
      const KalvAeParamRow& row = *AeParamRow(i);
      PF_ParamDef& def = d[i];
      switch (row.type) {
        case 'F': def.param_type = PF_Param_FLOAT_SLIDER; def.u.fs_d.value = AeParamDefault(row); break;
        case 'P': def.param_type = PF_Param_POPUP; def.u.pd.value = A_long(AeParamDefault(row)); break;
        case 'C': def.param_type = PF_Param_CHECKBOX; def.u.bd.value = A_long(AeParamDefault(row)); break;
        case 'K': def.param_type = PF_Param_COLOR; def.u.cd.value = AeColorDefault(row); break;
        case 'A':
          def.param_type = PF_Param_ANGLE;
          // Angles are stored as 16.16 fixed point and rounded to the nearest step: a default of
          // 45 becomes 45 × 65536 = 2949120.
          def.u.ad.value = PF_Fixed(std::lround(AeParamDefault(row) * 65536.0));
          break;
        default: break;
      }
    }
    return d;
  }();
  return defs;
}

// One render thread's host: its records, worlds and callbacks. The effect
// reference points back here, so the callbacks share nothing between threads.
struct ThreadHost {
  PF_InData in{};
  PF_OutData out{};
  PF_UtilCallbacks utils{};
  SPBasicSuite basic{};
  PF_SmartRenderCallbacks callbacks{};
  PF_SmartRenderInput smartInput{};
  PF_SmartRenderExtra extra{};
  PF_EffectWorld input{}, output{};
  std::vector<float> inputPixels, outputPixels;
  // Input layers checked out and not yet checked in; it returns to 0 when the effect gives back
  // every layer it took.
  int layersOut = 0;

  // Both pixel buffers hold four floats per pixel. The output buffer starts out zeroed.
  ThreadHost(bool premiere, int w, int h) : inputPixels(size_t(w) * h * 4), outputPixels(inputPixels.size()) {
    // The static callbacks receive only this reference, and Of turns it back into the ThreadHost,
    // so each thread's calls land on its own records.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.appl_id = premiere ? PF_APPL_ID_PREMIERE : PF_APPL_ID_AFTER_EFFECTS;
    in.width = w;
    in.height = h;
    in.time_step = 1;
    in.time_scale = 24;
    in.downsample_x = in.downsample_y = {1, 1};
    in.inter.checkout_param = &CheckoutParam;
    in.inter.checkin_param = &CheckinParam;
    in.utils = &utils;
    in.pica_basicP = &basic;
    basic.AcquireSuite = &AcquireSuite;
    basic.ReleaseSuite = &ReleaseSuite;
    callbacks = {&CheckoutLayerPixels, &CheckinLayerPixels, &CheckoutOutput};
    extra = {&smartInput, &callbacks};
    // A fixed pattern that differs by host, with offset 7 for Premiere and 3 for After Effects.
    // Values at index i % 4 == 3 keep the full 0..1 range, and the others are scaled by 0.9. For
    // example, at i = 0 in After Effects the value is 3 / 96 × 0.9.
    for (size_t i = 0; i < inputPixels.size(); ++i)
      inputPixels[i] = float((i * 31 + (premiere ? 7 : 3)) % 97) / 96.0f * (i % 4 == 3 ? 1.0f : 0.9f);
    for (PF_EffectWorld* world : {&input, &output}) {
      world->width = w;
      world->height = h;
      // Four 4-byte floats per pixel with no padding, so a row is exactly w × 16 bytes.
      world->rowbytes = w * 16;
    }
    input.data = inputPixels.data();
    output.data = outputPixels.data();
  }

  static ThreadHost& Of(PF_ProgPtr ref) { return *reinterpret_cast<ThreadHost*>(ref); }
  // Hands back a copy of the default and ignores the time arguments; an index outside 1 to
  // kAeParamCount - 1 is refused.
  static PF_Err CheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* def) {
    if (index < 1 || index >= kAeParamCount) return PF_Err_BAD_CALLBACK_PARAM;
    *def = Defaults()[index];
    return 0;
  }
  static PF_Err CheckinParam(PF_ProgPtr, PF_ParamDef*) { return 0; }
  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    // The only suite offered is World Suite 2, and only its pixel-format entry is filled; that
    // entry always answers ARGB128. Any other name or version is reported missing.
    static const PF_WorldSuite2 world = {nullptr, nullptr, [](const PF_EffectWorld*, PF_PixelFormat* format) {
                                           *format = PF_PixelFormat_ARGB128;
                                           return PF_Err(0);
                                         }};
    if (std::strcmp(name, kPFWorldSuite) != 0 || version != kPFWorldSuiteVersion2) return A_Err_MISSING_SUITE;
    *suite = &world;
    return 0;
  }
  static SPErr ReleaseSuite(const char*, int32_t) { return 0; }
  // Every check-out hands out the same input world and raises the count; check-in lowers it again.
  static PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long, PF_EffectWorld** world) {
    ++Of(ref).layersOut;
    *world = &Of(ref).input;
    return 0;
  }
  static PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long) {
    --Of(ref).layersOut;
    return 0;
  }
  // The output world is handed out without being counted, since there is no check-in for it.
  static PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** world) {
    *world = &Of(ref).output;
    return 0;
  }
};

}  // namespace kalvthreads
