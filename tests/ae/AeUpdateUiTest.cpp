// The parameter UI update: dependency rules, retired parameters in both hosts,
// the AEGP round trips of After Effects and the render-status name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ae/KalvEffectMain.h"
#include "ae/KalvRenderStatus.h"
#include "tests/ae/KalvAeTestHost.h"

using namespace KalvTest;
using KalvAeHost::Host;
using KalvAeHost::HostApp;

namespace {

std::vector<int> Disabled(const Host& host) {
  std::vector<int> out;
  for (size_t i = 1; i < host.params().size(); ++i)
    if (host.param(int(i)).def.ui_flags & PF_PUI_DISABLED) out.push_back(int(i));
  return out;
}

bool IsRetired(int i) { return i == 3 || (i >= 5 && i <= 16) || i == 142 || i == 160; }

// With every default, the rules disable these (parameter 4 is disabled by its flags).
const std::vector<int> kDisabledByDefault = {4,  20, 21, 46, 48, 49, 50, 56, 57, 58, 59, 63, 64,
                                             65, 66, 70, 129, 135, 136, 137, 138, 141, 144, 150, 151, 152, 153};

}  // namespace

TEST(AeUpdateUi, FirstUpdateWithDefaultsThenNothing) {
  for (HostApp app : {HostApp::AfterEffects, HostApp::Premiere}) {
    SCOPED_TRACE(app == HostApp::Premiere ? "Premiere" : "After Effects");
    auto host = StartedHost(app);
    host->trace().clear();
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_EQ(host->TraceMatching("PF_UpdateParamUI").size(), 26u);
    EXPECT_EQ(Disabled(*host), kDisabledByDefault);
    host->trace().clear();
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_TRUE(host->TraceMatching("PF_UpdateParamUI").empty()) << "an unchanged state is redrawn";
    EXPECT_TRUE(host->imbalances().empty());
  }
}

// Each rule's driver at and past its threshold (or choice), with the
// parameters it governs.
TEST(AeUpdateUi, RuleThresholds) {
  struct Case {
    int driver;
    double value;
    std::vector<int> targets;
    bool disabled;
  };
  const Case cases[] = {
      {69, 0.0001, {70}, true},          {69, 0.00011, {70}, false},
      {134, 0.0001, {135, 136}, true},   {134, 5, {135, 136}, false},
      {19, 1.0001, {20, 21}, true},      {19, 1.0002, {20, 21}, false},
      {143, 1, {144}, true},             {143, 2, {144}, false},
      {131, 0, {132}, true},             {131, 10, {132}, false},
      {149, 0.0001, {150, 151, 152, 153}, true}, {149, 0.001, {150, 151, 152, 153}, false},
      {45, 1, {46, 50, 56, 57, 58, 59}, true},   {45, 2, {46, 50, 56, 57, 58, 59}, false},
      {47, 1, {48, 49}, true},           {47, 3, {48, 49}, false},
      {62, 1, {63, 64, 65, 66}, true},   {62, 2, {63, 64, 65, 66}, false},
      {140, 0, {141}, true},             {128, 1, {129}, false},
      {139, 0.5, {137, 138}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.driver) + "=" + std::to_string(c.value));
    auto host = StartedHost(HostApp::Premiere);
    ASSERT_EQ(host->Edit(c.driver, c.value), PF_Err_NONE);
    for (int target : c.targets)
      EXPECT_EQ((host->param(target).def.ui_flags & PF_PUI_DISABLED) != 0, c.disabled) << target;
    EXPECT_EQ(host->param(33).def.ui_flags & PF_PUI_DISABLED, 0) << "Spot Ink Kit stays enabled";
  }
}

// Premiere: the invisible UI flag follows retirement, both ways.
TEST(AeUpdateUi, PremiereInvisibleFlag) {
  auto host = StartedHost(HostApp::Premiere);
  host->params()[3].def.ui_flags &= ~PF_PUI_INVISIBLE;  // a retired one shown
  host->params()[37].def.ui_flags |= PF_PUI_INVISIBLE;  // a live one hidden
  ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
  for (int i = 1; i <= 162; ++i) EXPECT_EQ((host->param(i).def.ui_flags & PF_PUI_INVISIBLE) != 0, IsRetired(i)) << i;
  EXPECT_TRUE(host->TraceMatching("AEGP").empty());
  const std::vector<std::string> calls = host->TraceMatching("PF_UpdateParamUI");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "PF_UpdateParamUI 3"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "PF_UpdateParamUI 37"), 1);
}

// A project saved with these ids reloads with every value in place, the
// retired ones included, and the UI update keeps those hidden and untouched.
TEST(AeUpdateUi, ReloadedProjectKeepsRetiredValues) {
  const std::pair<int, double> saved[] = {{3, 1}, {6, 4}, {7, 55}, {15, 12.5}, {142, 30}, {160, 3}, {78, 640}};
  for (HostApp app : {HostApp::AfterEffects, HostApp::Premiere}) {
    auto host = StartedHost(app);
    for (const auto& v : saved) host->SetValue(v.first, v.second);
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    for (const auto& v : saved) EXPECT_DOUBLE_EQ(host->Value(v.first), v.second) << v.first;
    for (int index : {3, 6, 7, 15, 142, 160}) {
      const bool hidden = app == HostApp::Premiere ? (host->param(index).def.ui_flags & PF_PUI_INVISIBLE) != 0
                                                   : host->param(index).aegpHidden;
      EXPECT_TRUE(hidden) << index;
    }
    EXPECT_TRUE(host->writeBacks().empty()) << "the UI update wrote a value";
    EXPECT_TRUE(host->imbalances().empty());
  }
}

// After Effects: 99 AEGP round trips per update; retired streams hidden, the
// listed ones shown, the rest left as they are; flags set only when they
// differ.
TEST(AeUpdateUi, AfterEffectsHiddenStreams) {
  auto host = StartedHost(HostApp::AfterEffects);
  host->params()[39].aegpHidden = true;  // listed as shown: made visible again
  host->params()[37].aegpHidden = true;  // not listed: left hidden
  host->trace().clear();
  ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
  EXPECT_EQ(host->TraceMatching("AEGP_GetNewEffectForEffect").size(), 99u);
  EXPECT_EQ(host->TraceMatching("AEGP_DisposeEffect").size(), 99u);
  EXPECT_EQ(host->TraceMatching("AEGP_DisposeStream").size(), 99u);
  EXPECT_EQ(host->TraceMatching("AEGP_SetDynamicStreamFlag").size(), 16u);  // 15 retired + 39
  for (int i = 1; i <= 162; ++i) {
    if (i == 37) continue;
    EXPECT_EQ(host->param(i).aegpHidden, IsRetired(i)) << i;
  }
  EXPECT_TRUE(host->param(37).aegpHidden);
  host->trace().clear();
  ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
  EXPECT_EQ(host->TraceMatching("AEGP_GetNewEffectForEffect").size(), 99u);
  EXPECT_TRUE(host->TraceMatching("AEGP_SetDynamicStreamFlag").empty());
  EXPECT_TRUE(host->imbalances().empty());
}

// AEGP failures: a refused registration at global set-up is retried lazily
// by every round trip until it succeeds; a failing call leaves that
// parameter alone and the update goes on; a missing AEGP suite throws 516
// before the rules.
TEST(AeUpdateUi, AegpFailures) {
  {
    auto host = LoadedHost(HostApp::AfterEffects);
    host->faults().aegp["AEGP_RegisterWithAEGP"] = 3;
    ASSERT_EQ(host->Start(), PF_Err_NONE);
    host->trace().clear();
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_EQ(host->TraceMatching("AEGP_RegisterWithAEGP").size(), 99u);
    EXPECT_TRUE(host->TraceMatching("AEGP_GetNewEffectForEffect").empty());
    EXPECT_EQ(host->TraceMatching("PF_UpdateParamUI").size(), 26u) << "the rules still ran";
    host->faults().aegp.clear();
    host->trace().clear();
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_EQ(host->TraceMatching("AEGP_RegisterWithAEGP").size(), 1u);
    EXPECT_TRUE(host->param(3).aegpHidden);
    EXPECT_TRUE(host->imbalances().empty());
  }
  {
    auto host = StartedHost(HostApp::AfterEffects);
    host->faults().aegp["AEGP_GetNewEffectStreamByIndex"] = 7;
    ASSERT_EQ(host->UpdateParamsUI(), PF_Err_NONE);
    EXPECT_FALSE(host->param(3).aegpHidden);
    EXPECT_EQ(host->TraceMatching("AEGP_DisposeEffect").size(), 99u) << "every effect handle is given back";
    EXPECT_TRUE(host->imbalances().empty());
  }
  for (const char* suite : {"AEGP Stream Suite", "AEGP Effect Suite", "AEGP Dynamic Stream Suite"}) {
    SCOPED_TRACE(suite);
    auto host = StartedHost(HostApp::AfterEffects);
    host->faults().withheldSuites[suite] = 2;
    host->trace().clear();
    EXPECT_EQ(host->UpdateParamsUI(), 516);
    EXPECT_TRUE(host->TraceMatching("PF_UpdateParamUI").empty()) << "the rules ran after the failure";
    EXPECT_TRUE(host->TraceMatching("AEGP_GetNewEffectForEffect").empty()) << "a handle was taken before the suites";
    EXPECT_TRUE(host->imbalances().empty());
  }
}

// The render-status line as parameter 4's name: cut to 31 characters, redrawn
// only when it changes. Driven in this process so the test can set the status.
TEST(AeUpdateUi, RenderStatusName) {
  SetRenderStatusText("Render", "waiting");  // as at load, whatever ran before in this process
  Host host(HostApp::Premiere);
  host.Attach(KalvPluginDataEntry, KalvEffectMain);
  ASSERT_EQ(host.Start(), PF_Err_NONE);
  ASSERT_EQ(host.UpdateParamsUI(), PF_Err_NONE);
  EXPECT_STREQ(host.param(4).def.name, "Render: waiting");

  SetRenderStatusText("CUDA", "0123456789012345678901234567890123456789");
  host.trace().clear();
  ASSERT_EQ(host.UpdateParamsUI(), PF_Err_NONE);
  EXPECT_STREQ(host.param(4).def.name, "CUDA: 0123456789012345678901234");
  EXPECT_EQ(host.TraceMatching("PF_UpdateParamUI"), std::vector<std::string>{"PF_UpdateParamUI 4"});

  host.trace().clear();
  ASSERT_EQ(host.UpdateParamsUI(), PF_Err_NONE);
  EXPECT_TRUE(host.TraceMatching("PF_UpdateParamUI").empty());

  // Bytes after the terminator in the host's record do not count as a change.
  char* name = host.params()[4].def.name;
  std::memset(name + std::strlen(name) + 1, 'x', sizeof host.params()[4].def.name - std::strlen(name) - 1);
  SetRenderStatusText("Premiere", nullptr);
  ASSERT_EQ(host.UpdateParamsUI(), PF_Err_NONE);
  EXPECT_STREQ(host.param(4).def.name, "Premiere");
  EXPECT_EQ(host.param(4).def.name[31], 0);
  EXPECT_TRUE(host.imbalances().empty());
}
