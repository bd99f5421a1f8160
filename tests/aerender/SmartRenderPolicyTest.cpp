// Smart render's policy over a small host, with the staged renderer and the
// OpenGL fallback substituted so each of their outcomes can be chosen: what
// runs, what the host is told, what is logged, and that every check-out and
// suite is given back on every path.
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeHandlers.h"
#include "ae/KalvOpenGLFallback.h"
#include "ae/KalvRenderStatus.h"
#include "ae/gpu/StagedCudaRenderer.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "ae/opengl/KalvOpenGLPfErr.h"
#include "tests/aerender/PolicyTestHost.h"
#include "tests/cuda/CudaTestSupport.h"

namespace {

const cudatest::LogInScratch kLogInScratch;

// Each value except Succeed makes Raise throw one kind of exception: a KalvOpenGLPfErr object, a
// bare PF_Err, an OpenGL fault, bad_alloc or a runtime_error.
enum class Outcome { Succeed, PfErrObject, Integer, OpenGLFault, BadAlloc, Other };

// What the substitutes do and saw.
struct Script {
  // Returned by both staged substitutes when they do not throw; 514 is the code the After Effects
  // policy treats as a decline.
  PF_Err staged = 0;
  // Raised before staged is returned, so a throw wins over any return code.
  Outcome stagedThrows = Outcome::Succeed;
  Outcome fallback = Outcome::Succeed;
  int stagedCalls = 0;
  std::string stagedLabel;
  int fallbackCalls = 0;
  // How many slots the fallback found checked out, added up over its calls.
  int fallbackSnapshotSlotsHeld = 0;
  bool fallbackHadWorldSuite = false;
} g_script;

void Raise(Outcome outcome) {
  switch (outcome) {
    case Outcome::Succeed: return;
    case Outcome::PfErrObject: throw KalvOpenGLPfErr{"UploadTexture", 7};
    case Outcome::Integer: throw PF_Err(9);
    case Outcome::OpenGLFault: throw AESDK_OpenGL::AESDK_OpenGL_Fault(AESDK_OpenGL::AESDK_OpenGL_ShaderInit_Err);
    case Outcome::BadAlloc: throw std::bad_alloc();
    case Outcome::Other: throw std::runtime_error("other");
  }
}

}  // namespace

// The substitutes, linked in place of the staged renderer and the OpenGL renderer.
PF_Err RenderStagedGpu(PF_InData*, PF_OutData*, PF_EffectWorld* source, PF_EffectWorld* output, const char* label) {
  // A null label is stored as an empty string, so the table can compare labels when the staged
  // renderer was never called as well.
  ++g_script.stagedCalls;
  g_script.stagedLabel = label ? label : "";
  EXPECT_NE(source, nullptr);
  EXPECT_NE(output, nullptr);
  Raise(g_script.stagedThrows);
  return g_script.staged;
}
// The Premiere legacy substitute never throws and records a fixed label.
PF_Err RenderPremiereLegacyStaged(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) {
  ++g_script.stagedCalls;
  g_script.stagedLabel = "Premiere legacy staged";
  return g_script.staged;
}
void RenderOpenGLFallback(PF_InData*, PF_OutData*, KalvAegpSuites&, PF_EffectWorld* input, PF_EffectWorld* output,
                          const PF_WorldSuite2* world_suite, const ParamSnapshot& snapshot) {
  ++g_script.fallbackCalls;
  EXPECT_NE(input, nullptr);
  EXPECT_NE(output, nullptr);
  g_script.fallbackHadWorldSuite = world_suite != nullptr;
  // Counts only the checked-out slots. Each must hold its own index, which the policy host wrote
  // into uu.id at check-out.
  for (int slot = 0; slot < kParamSnapshotSlots; ++slot) {
    if (!snapshot.checkedOut[slot]) continue;
    ++g_script.fallbackSnapshotSlotsHeld;
    EXPECT_EQ(snapshot.defs[slot].uu.id, kParamSnapshotIndex[slot]) << slot;  // the slot's own parameter
  }
  Raise(g_script.fallback);
}

namespace {

using policytest::Host;

struct Case {
  const char* name;
  bool premiere;
  std::function<void(Host&)> setup;
  PF_Err result;
  const char* message;  // nullptr: the host's error text stays untouched
  std::vector<std::string> log;
  int stagedCalls;
  int fallbackCalls;
  // How many times the host was asked whether the user interrupted.
  int abortQuestions;
  int paramCheckouts;
};

constexpr const char* kAeDecline =
    "After Effects SMART_RENDER staged GPU does not support this world; using host fallback.";

// The table shows that with After Effects, staged 514 falls back to OpenGL, while other staged
// errors such as 4 or 512 fail the frame. Premiere fails on 514 as well. Abort is asked once only
// where the fallback returns without throwing, and paramCheckouts of 122 is the full snapshot.
// Fails-at 2 lets the staged check-out succeed and fails the fallback's own. Fails-at 11 stops the
// snapshot after ten slots.
const Case kCases[] = {
    {"AE staged success", false, [](Host&) {}, 0, nullptr, {}, 1, 0, 0, 0},
    {"AE decline, fallback renders", false, [](Host&) { g_script.staged = 514; }, 0, nullptr, {kAeDecline}, 1, 1,
     1, 122},
    {"AE decline, fallback raises a host error", false,
     [](Host&) { g_script.staged = 514; g_script.fallback = Outcome::PfErrObject; }, 7,
     "Kalvotype AE error in UploadTexture (7). See diagnostic log.", {kAeDecline, "UploadTexture: PF_Err 7"}, 1, 1,
     0, 122},
    {"AE decline, fallback throws an integer", false,
     [](Host&) { g_script.staged = 514; g_script.fallback = Outcome::Integer; }, 9,
     "Kalvotype AE error in SmartRender (9). See diagnostic log.", {kAeDecline, "SmartRender: PF_Err 9"}, 1, 1, 0, 122},
    {"AE decline, fallback OpenGL fault", false,
     [](Host&) { g_script.staged = 514; g_script.fallback = Outcome::OpenGLFault; }, 512,
     "Kalvotype OpenGL error in SmartRender: Shader Error!",
     {kAeDecline, "SmartRender: AESDK_OpenGL_Fault 6 (Shader Error!)"}, 1, 1, 0, 122},
    {"AE decline, fallback out of memory", false,
     [](Host&) { g_script.staged = 514; g_script.fallback = Outcome::BadAlloc; }, 4,
     "Kalvotype ran out of memory in SmartRender.", {kAeDecline, "SmartRender: std::bad_alloc thrown"}, 1, 1, 0, 122},
    {"AE decline, fallback other exception", false,
     [](Host&) { g_script.staged = 514; g_script.fallback = Outcome::Other; }, 512,
     "Kalvotype internal error in SmartRender. See diagnostic log.",
     {kAeDecline, "SmartRender: unknown exception thrown"}, 1, 1, 0, 122},
    {"AE decline, user interrupts", false, [](Host& h) { g_script.staged = 514; h.abortAnswer = 517; }, 517,
     nullptr, {kAeDecline}, 1, 1, 1, 122},
    {"AE decline, snapshot fails at slot 10", false,
     [](Host& h) { g_script.staged = 514; h.paramCheckoutError = 5; h.paramCheckoutFailsAt = 11; }, 5, nullptr,
     {kAeDecline}, 1, 0, 0, 10},
    {"AE decline, fallback layer check-out fails", false,
     [](Host& h) { g_script.staged = 514; h.layerCheckoutError = 7; h.layerCheckoutFailsAt = 2; }, 7, nullptr,
     {kAeDecline}, 1, 0, 0, 122},
    {"AE decline, fallback output check-out fails", false,
     [](Host& h) { g_script.staged = 514; h.outputCheckoutError = 8; h.outputCheckoutFailsAt = 2; }, 8, nullptr,
     {kAeDecline}, 1, 0, 0, 122},
    {"AE decline, World Suite withheld", false,
     [](Host& h) { g_script.staged = 514; h.withholdWorldSuite = true; }, 516, "Couldn't load suite.", {kAeDecline},
     1, 0, 0, 122},
    {"AE decline, World Suite release fails", false,
     [](Host& h) { g_script.staged = 514; h.worldSuiteReleaseError = 3; }, 516, "Couldn't release suite.",
     {kAeDecline}, 1, 1, 1, 122},
    {"AE decline, parameter check-in fails", false,
     [](Host& h) { g_script.staged = 514; h.paramCheckinError = 6; }, 6, nullptr, {kAeDecline}, 1, 1, 1, 122},
    {"AE staged out of memory: no fallback", false, [](Host&) { g_script.staged = 4; }, 4,
     "Kalvotype After Effects SmartRender requires the staged GPU path. Render failed (PF_Err=4).",
     {"After Effects SMART_RENDER staged GPU returned PF_Err=4; refusing passthrough."}, 1, 0, 0, 0},
    {"AE layer check-out error 7", false, [](Host& h) { h.layerCheckoutError = 7; }, 7, nullptr, {}, 0, 0, 0, 0},
    {"AE output check-out error", false, [](Host& h) { h.outputCheckoutError = 11; }, 11, nullptr, {}, 0, 0, 0, 0},
    {"AE check-in error after success", false, [](Host& h) { h.layerCheckinError = 12; }, 12, nullptr, {}, 1, 0, 0, 0},
    {"AE check-in error after a failed render", false,
     [](Host& h) { g_script.staged = 512; h.layerCheckinError = 12; }, 512,
     "Kalvotype After Effects SmartRender requires the staged GPU path. Render failed (PF_Err=512).",
     {"After Effects SMART_RENDER staged GPU returned PF_Err=512; refusing passthrough."}, 1, 0, 0, 0},
    {"Premiere staged success", true, [](Host&) {}, 0, nullptr, {}, 1, 0, 0, 0},
    {"Premiere decline fails the frame", true, [](Host&) { g_script.staged = 514; }, 514,
     "Kalvotype Premiere SmartRender requires the staged GPU path. Render failed (PF_Err=514).",
     {"Premiere SMART_RENDER staged GPU returned PF_Err=514; refusing passthrough."}, 1, 0, 0, 0},
};

TEST(SmartRenderPolicy, FailureTableInBothHosts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    g_script = Script{};
    Host host(c.premiere);
    // Fills every byte but the last with 'x'. The last stays zero from Host's
    // value-initialisation, so the text remains terminated, and an untouched message can be told
    // apart from one that was written.
    std::memset(host.out.return_msg, 'x', sizeof host.out.return_msg - 1);
    c.setup(host);
    // Reset for each case, so the check at the end shows whether SmartRender changed the status.
    SetRenderStatusText("Render", "waiting");
    cudatest::LogReader log;
    EXPECT_EQ(SmartRender(&host.in, &host.out, &host.smartExtra), c.result);
    EXPECT_EQ(g_script.stagedCalls, c.stagedCalls);
    // The label reflects which host the case uses, whenever the staged substitute was called.
    EXPECT_EQ(g_script.stagedLabel, g_script.stagedCalls == 0 ? ""
                                    : c.premiere                ? "Premiere SmartRender staged"
                                                                : "AE staged compatibility");
    EXPECT_EQ(g_script.fallbackCalls, c.fallbackCalls);
    if (c.fallbackCalls) {
      // Whenever the fallback ran, it had every snapshot slot checked out and a World Suite in
      // hand.
      EXPECT_EQ(g_script.fallbackSnapshotSlotsHeld, kParamSnapshotSlots);
      EXPECT_TRUE(g_script.fallbackHadWorldSuite);
    }
    EXPECT_EQ(host.abortQuestions, c.abortQuestions);
    EXPECT_EQ(host.paramCheckouts, c.paramCheckouts);
    EXPECT_TRUE(host.Balanced()) << "layers " << host.layerCheckouts << "/" << host.layerCheckins << ", params "
                                 << host.paramCheckouts << "/" << host.paramCheckins;
    if (c.message) {
      EXPECT_STREQ(host.out.return_msg, c.message);
      EXPECT_TRUE(host.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    } else {
      EXPECT_EQ(host.out.return_msg[0], 'x');
      EXPECT_FALSE(host.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    }
    EXPECT_EQ(log.NewLines(), c.log);
    const std::string status = GetRenderStatusText();
    // The failed status is expected only in the cases whose single log line refuses passthrough.
    // Otherwise After Effects keeps the reset text, and Premiere is expected to show "Premiere:
    // SmartRender".
    if (c.log.size() == 1 && c.log[0].find("refusing passthrough") != std::string::npos)
      EXPECT_EQ(status, c.premiere ? "Premiere: staged GPU failed" : "After Effects: staged GPU failed");
    else
      EXPECT_EQ(status, c.premiere ? "Premiere: SmartRender" : "Render: waiting");
  }
}

// The snapshot takes the parameters in its own slot order.
TEST(SmartRenderPolicy, SnapshotChecksOutItsSlotsInOrder) {
  g_script = Script{};
  // A 514 makes After Effects fall back. Only the fallback's snapshot checks out parameters; the
  // staged path has paramCheckouts 0 in the table.
  g_script.staged = 514;
  Host host(false);
  ASSERT_EQ(SmartRender(&host.in, &host.out, &host.smartExtra), 0);
  ASSERT_EQ(host.paramIndices.size(), 122u);
  EXPECT_EQ(std::vector<PF_ParamIndex>(host.paramIndices.begin(), host.paramIndices.begin() + 8),
            (std::vector<PF_ParamIndex>{37, 38, 39, 40, 41, 42, 78, 79}));
  EXPECT_EQ(std::vector<PF_ParamIndex>(host.paramIndices.end() - 4, host.paramIndices.end()),
            (std::vector<PF_ParamIndex>{56, 57, 58, 59}));
  EXPECT_EQ(std::vector<PF_ParamIndex>(host.paramIndices.begin(), host.paramIndices.end()),
            std::vector<PF_ParamIndex>(kParamSnapshotIndex, kParamSnapshotIndex + kParamSnapshotSlots));
}

// An exception from the staged attempt leaves with the layer checked in; a
// failing check-in on that path is logged.
TEST(SmartRenderPolicy, ExceptionsLeaveWithTheLayerCheckedIn) {
  // The staged substitute throws bad_alloc, which must leave SmartRender unchanged, with the layer
  // checked back in. When that check-in fails with 13, one log line records it.
  for (PF_Err checkinError : {0, 13}) {
    SCOPED_TRACE(checkinError);
    g_script = Script{};
    g_script.stagedThrows = Outcome::BadAlloc;
    Host host(false);
    host.layerCheckinError = checkinError;
    cudatest::LogReader log;
    EXPECT_THROW(SmartRender(&host.in, &host.out, &host.smartExtra), std::bad_alloc);
    EXPECT_TRUE(host.Balanced());
    EXPECT_EQ(log.NewLines(), checkinError ? std::vector<std::string>{"After Effects SMART_RENDER checkin after "
                                                                      "exception returned PF_Err=13."}
                                           : std::vector<std::string>{});
  }
  // No suite access for the fallback: 516 thrown, the staged layer given back.
  g_script = Script{};
  g_script.staged = 514;
  Host host(false);
  // With no suite broker the fallback cannot get the World Suite. SmartRender throws 516 instead
  // of returning it, after checking the staged layer back in.
  host.in.pica_basicP = nullptr;
  try {
    SmartRender(&host.in, &host.out, &host.smartExtra);
    ADD_FAILURE() << "no exception";
  } catch (PF_Err e) {
    EXPECT_EQ(e, 516);
  }
  EXPECT_TRUE(host.Balanced());
  EXPECT_EQ(g_script.fallbackCalls, 0);
}

TEST(SmartRenderPolicy, PremiereLegacyRenderAndCommand31) {
  g_script = Script{};
  Host host(true);
  PF_ParamDef layer{};
  PF_ParamDef* params[] = {&layer};
  std::memset(host.out.return_msg, 'x', sizeof host.out.return_msg - 1);
  // A missing output, or on the next call missing parameters, gives 516 without a message and
  // without calling the staged renderer. The status already reads "legacy render" at that point.
  EXPECT_EQ(PremiereLegacyRender(&host.in, &host.out, params, nullptr), 516);  // no output layer
  EXPECT_EQ(host.out.return_msg[0], 'x');
  EXPECT_STREQ(GetRenderStatusText(), "Premiere: legacy render");
  EXPECT_EQ(PremiereLegacyRender(&host.in, &host.out, nullptr, &host.outputWorld), 516);
  EXPECT_EQ(g_script.stagedCalls, 0);

  EXPECT_EQ(PremiereLegacyRender(&host.in, &host.out, params, &host.outputWorld), 0);
  EXPECT_EQ(g_script.stagedCalls, 1);

  g_script.staged = 514;
  cudatest::LogReader log;
  EXPECT_EQ(PremiereLegacyRender(&host.in, &host.out, params, &host.outputWorld), 514);
  EXPECT_STREQ(host.out.return_msg,
               "Kalvotype Premiere legacy render requires the staged GPU path. Render failed (PF_Err=514).");
  EXPECT_STREQ(GetRenderStatusText(), "Premiere: staged GPU failed");
  EXPECT_EQ(log.NewLines(),
            std::vector<std::string>{"Premiere legacy RENDER staged GPU returned PF_Err=514; refusing passthrough."});

  // Clears the flags and marks the log, so the refusal's display flag and log line are seen on
  // their own.
  host.out.out_flags = 0;
  log.Mark();
  EXPECT_EQ(RefuseSmartRenderGpuInPremiere(&host.in, &host.out), 516);
  EXPECT_STREQ(host.out.return_msg, "Kalvotype Premiere GPU support requires native xGPUFilterEntry.");
  EXPECT_TRUE(host.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  EXPECT_EQ(log.NewLines(), std::vector<std::string>{
                                "Premiere SMART_RENDER_GPU ignored: AE PrGPU path is unsupported in Premiere."});
}

// Pre-render asks for the whole layer, from (0, 0) to in.width by in.height, whatever single pixel
// the output request names. It unites the checked-out result with the output's existing rectangle,
// and an all-zero rectangle counts as empty. For example, {10,10,20,20} united with {2,3,15,30}
// gives {2,3,20,30}.
TEST(SmartRenderPolicy, PreRenderAsksForTheWholeLayerAndUnitesResults) {
  struct PreCase {
    PF_LRect outputBefore, checkout, want;
  };
  const PreCase cases[] = {
      {{0, 0, 0, 0}, {2, 3, 40, 30}, {2, 3, 40, 30}},         // empty takes the other
      {{10, 10, 20, 20}, {2, 3, 15, 30}, {2, 3, 20, 30}},     // union
      {{10, 10, 20, 20}, {0, 0, 0, 0}, {10, 10, 20, 20}},     // nothing to add
  };
  for (const PreCase& c : cases) {
    Host host(false);
    host.preInput.output_request.rect = {5, 5, 6, 6};
    host.preInput.output_request.channel_mask = 0xF;
    host.preOutput.result_rect = host.preOutput.max_result_rect = c.outputBefore;
    host.preRenderResult = host.preRenderMaxResult = c.checkout;
    ASSERT_EQ(SmartPreRender(&host.in, &host.out, &host.preExtra), 0);
    EXPECT_EQ(host.preRenderRequest.rect.right, 64);
    EXPECT_EQ(host.preRenderRequest.rect.bottom, 32);
    EXPECT_EQ(host.preRenderRequest.rect.left, 0);
    EXPECT_EQ(host.preRenderRequest.channel_mask, 0xFu);
    EXPECT_EQ(host.preOutput.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS, 1);
    EXPECT_EQ(host.preOutput.pre_render_data, nullptr);
    const PF_LRect& r = host.preOutput.result_rect;
    EXPECT_EQ((std::vector<A_long>{r.left, r.top, r.right, r.bottom}),
              (std::vector<A_long>{c.want.left, c.want.top, c.want.right, c.want.bottom}));
    const PF_LRect& m = host.preOutput.max_result_rect;
    EXPECT_EQ((std::vector<A_long>{m.left, m.top, m.right, m.bottom}),
              (std::vector<A_long>{c.want.left, c.want.top, c.want.right, c.want.bottom}));
  }
  // A pre-render layer check-out error is returned unchanged.
  Host host(false);
  host.preRenderCheckoutError = 21;
  EXPECT_EQ(SmartPreRender(&host.in, &host.out, &host.preExtra), 21);
}

}  // namespace
