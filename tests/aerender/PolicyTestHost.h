// A small host for the smart-render policy tests: input and output records,
// the smart-render and pre-render callbacks, parameter check-out and
// check-in, the suite broker with the World Suite, and the interrupt
// question. Every check-out and acquisition is counted so the tests can
// assert the balance; each callback can be told to fail.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/aesdk/AeSdk.h"

namespace policytest {

// Only one Host is reachable at a time: the constructor stores itself in Current() and the
// destructor clears it. The static callbacks ignore the effect reference and act on Current(), so
// two hosts must never overlap.
struct Host {
  // Faults to inject (0 = succeed).
  PF_Err layerCheckoutError = 0;
  // Compared with the successful check-outs plus one. Once it fires it is set to 0, a value that
  // can never match, so only one check-out fails.
  int layerCheckoutFailsAt = 1;  // which layer check-out fails (1 = the first)
  PF_Err layerCheckinError = 0;
  PF_Err outputCheckoutError = 0;
  // Compared with the attempt count, failed attempts included. Since the count keeps rising, only
  // one attempt can match.
  int outputCheckoutFailsAt = 1;
  PF_Err paramCheckoutError = 0;
  // Counted over every requested index, failed ones included. With 11, for example, ten check-outs
  // succeed, the eleventh fails, and later ones succeed again.
  int paramCheckoutFailsAt = 1;
  PF_Err paramCheckinError = 0;
  // Returned by every abort question; a non-zero answer reports the user's interrupt.
  PF_Err abortAnswer = 0;
  bool withholdWorldSuite = false;
  SPErr worldSuiteReleaseError = 0;
  PF_Err preRenderCheckoutError = 0;
  // The rectangles that the pre-render layer check-out hands back when it succeeds.
  PF_LRect preRenderResult{};
  PF_LRect preRenderMaxResult{};

  // What happened.
  int layerCheckouts = 0, layerCheckins = 0, outputCheckouts = 0;
  int paramCheckouts = 0, paramCheckins = 0;
  // Each requested index, in order; the one whose check-out was made to fail is stored negated.
  std::vector<PF_ParamIndex> paramIndices;
  int abortQuestions = 0;
  // Per suite name, acquisitions minus releases. Releasing a name that was never acquired drives
  // its count below zero.
  std::map<std::string, int> suitesHeld;
  // A copy of the last request the effect passed to the pre-render layer check-out.
  PF_RenderRequest preRenderRequest{};
  int preRenderCheckouts = 0;

  PF_EffectWorld inputWorld{};
  PF_EffectWorld outputWorld{};
  PF_WorldSuite2 worldSuite{};
  SPBasicSuite basic{};
  PF_UtilCallbacks utils{};
  PF_InData in{};
  PF_OutData out{};
  PF_SmartRenderCallbacks smartCallbacks{};
  PF_SmartRenderInput smartInput{};
  PF_SmartRenderExtra smartExtra{};
  PF_PreRenderInput preInput{};
  PF_PreRenderOutput preOutput{};
  PF_PreRenderCallbacks preCallbacks{};
  PF_PreRenderExtra preExtra{};

  explicit Host(bool premiere) {
    Current() = this;
    in.appl_id = premiere ? PF_APPL_ID_PREMIERE : PF_APPL_ID_AFTER_EFFECTS;
    in.width = 64;
    in.height = 32;
    in.current_time = 48;
    in.time_step = 1;
    in.time_scale = 24;
    in.utils = &utils;
    in.pica_basicP = &basic;
    in.inter.checkout_param = &CheckoutParam;
    in.inter.checkin_param = &CheckinParam;
    in.inter.abort = &Abort;
    utils.ansi.sprintf = &HostSprintf;
    basic.AcquireSuite = &AcquireSuite;
    basic.ReleaseSuite = &ReleaseSuite;
    worldSuite.PF_GetPixelFormat = &GetPixelFormat;
    smartCallbacks.checkout_layer_pixels = &CheckoutLayerPixels;
    smartCallbacks.checkin_layer_pixels = &CheckinLayerPixels;
    smartCallbacks.checkout_output = &CheckoutOutput;
    smartExtra.input = &smartInput;
    smartExtra.cb = &smartCallbacks;
    preCallbacks.checkout_layer = &CheckoutLayer;
    preExtra.input = &preInput;
    preExtra.output = &preOutput;
    preExtra.cb = &preCallbacks;
    // A single static pixel backs both 1 by 1 float worlds of every Host, so its contents are
    // shared; rowbytes 16 is one ARGB float pixel.
    static float pixel[4];
    inputWorld.data = outputWorld.data = pixel;
    inputWorld.width = outputWorld.width = 1;
    inputWorld.height = outputWorld.height = 1;
    inputWorld.rowbytes = outputWorld.rowbytes = 16;
  }
  ~Host() { Current() = nullptr; }

  // Output check-outs are not part of the balance, because the host has no output check-in.
  bool Balanced() const {
    int held = 0;
    for (const auto& s : suitesHeld) held += s.second;
    return layerCheckouts == layerCheckins && paramCheckouts == paramCheckins && held == 0;
  }

  static Host*& Current() {
    static Host* host = nullptr;
    return host;
  }

 private:
  static PF_Err CheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* def) {
    Host& h = *Current();
    // Fails exactly the call whose position, counting from 1, equals paramCheckoutFailsAt, and
    // leaves def unwritten.
    if (h.paramCheckoutError != 0 && int(h.paramIndices.size()) + 1 == h.paramCheckoutFailsAt) {
      h.paramIndices.push_back(-index);
      return h.paramCheckoutError;
    }
    h.paramIndices.push_back(index);
    // Zeroes the definition and sets uu.id to the requested index, so a receiver can tell which
    // parameter a slot holds.
    std::memset(def, 0, sizeof *def);
    def->uu.id = index;
    ++h.paramCheckouts;
    return 0;
  }
  // The check-in is counted even when it reports an error, so an injected failure still leaves the
  // counts balanced.
  static PF_Err CheckinParam(PF_ProgPtr, PF_ParamDef*) {
    ++Current()->paramCheckins;
    return Current()->paramCheckinError;
  }
  static PF_Err Abort(PF_ProgPtr) {
    ++Current()->abortQuestions;
    return Current()->abortAnswer;
  }
  // Writes at most PF_MAX_EFFECT_MSG_LEN characters plus the terminator. Like vsnprintf, it
  // returns the length the full text would have had.
  static A_long HostSprintf(A_char* buffer, const A_char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
  }
  static SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
    Host& h = *Current();
    // A withheld or unknown suite is neither counted nor written to *suite.
    if (std::strcmp(name, kPFWorldSuite) == 0 && version == kPFWorldSuiteVersion2 && !h.withholdWorldSuite) {
      *suite = &h.worldSuite;
      ++h.suitesHeld[name];
      return 0;
    }
    return A_Err_MISSING_SUITE;
  }
  static SPErr ReleaseSuite(const char* name, int32_t) {
    // The count drops before any error is returned, so a failing release still counts as given
    // back.
    --Current()->suitesHeld[name];
    return std::strcmp(name, kPFWorldSuite) == 0 ? Current()->worldSuiteReleaseError : 0;
  }
  static PF_Err GetPixelFormat(const PF_EffectWorld*, PF_PixelFormat* format) {
    *format = PF_PixelFormat_ARGB128;
    return 0;
  }
  static PF_Err CheckoutLayerPixels(PF_ProgPtr, A_long, PF_EffectWorld** world) {
    Host& h = *Current();
    if (h.layerCheckoutError != 0 && h.layerCheckouts + 1 == h.layerCheckoutFailsAt) {
      h.layerCheckoutFailsAt = 0;
      return h.layerCheckoutError;
    }
    ++h.layerCheckouts;
    *world = &h.inputWorld;
    return 0;
  }
  static PF_Err CheckinLayerPixels(PF_ProgPtr, A_long) {
    ++Current()->layerCheckins;
    return Current()->layerCheckinError;
  }
  static PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** world) {
    Host& h = *Current();
    // The count rises before the fault check, so outputCheckoutFailsAt counts failed attempts too.
    ++h.outputCheckouts;
    if (h.outputCheckoutError != 0 && h.outputCheckouts == h.outputCheckoutFailsAt) return h.outputCheckoutError;
    *world = &h.outputWorld;
    return 0;
  }
  // Records the request and its count even when told to fail, so a test can inspect what was asked
  // either way.
  static PF_Err CheckoutLayer(PF_ProgPtr, PF_ParamIndex, A_long, const PF_RenderRequest* request, A_long, A_long,
                              A_u_long, PF_CheckoutResult* result) {
    Host& h = *Current();
    ++h.preRenderCheckouts;
    h.preRenderRequest = *request;
    if (h.preRenderCheckoutError != 0) return h.preRenderCheckoutError;
    result->result_rect = h.preRenderResult;
    result->max_result_rect = h.preRenderMaxResult;
    return 0;
  }
};

}  // namespace policytest
