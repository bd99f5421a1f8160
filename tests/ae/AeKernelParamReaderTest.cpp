// The kernel parameter reader over the stand-in host's callbacks: the order
// and balance of check-outs in a frame, the unit conversions, and failures.
#include <gtest/gtest.h>

#include <cmath>

#include "ae/KalvAeKernelParamReader.h"
#include "ae/KalvAeParamTable.h"
#include "core/KalvKernelParamBuilder.h"
#include "tests/ae/KalvAeTestHost.h"

using namespace KalvTest;
using KalvAeHost::HostApp;
using Kalvotype_PrGPU::AeKernelParamReader;

// A whole block: one check-out/check-in pair per id the builder reads, in id
// order, at the frame's time. Ids 68 (showThrough) and 109 (cbSim) are not
// read.
TEST(AeKernelParamReader, FrameReadsEveryKernelParameterOnce) {
  auto host = StartedHost(HostApp::AfterEffects);
  host->inData().current_time = 48;
  host->inData().time_step = 2;
  host->inData().time_scale = 24;
  host->trace().clear();
  AeKernelParamReader reader(&host->inData());
  KalvImageLayout layout{};
  layout.width = 16;
  layout.height = 8;
  KalvotypeKernelParams_t block;
  ASSERT_TRUE(KalvBuildKernelParams(reader, layout, &block));
  EXPECT_EQ(reader.lastError(), PF_Err_NONE);

  std::vector<std::string> expected;
  for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
    if (id == 68 || id == 109) continue;
    const std::string index = std::to_string(kAeParamIndexById[id]);
    expected.push_back("checkout_param " + index + " t=48/2/24");
    expected.push_back("checkin_param " + index);
  }
  std::vector<std::string> calls;
  for (const std::string& line : host->trace())
    if (line.rfind("check", 0) == 0) calls.push_back(line);
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(expected.size(), 2u * 112u);
  EXPECT_TRUE(host->imbalances().empty());
}

TEST(AeKernelParamReader, Conversions) {
  auto host = StartedHost(HostApp::AfterEffects);
  AeKernelParamReader reader(&host->inData());
  struct IntCase {
    KalvParamId id;
    int index;
    double stored;
    int expected;
  };
  for (const IntCase& c : {IntCase{KalvParamId::plateCount, 50, 2.5, 3}, IntCase{KalvParamId::plateCount, 50, 3.49, 3},
                           IntCase{KalvParamId::impressions, 143, 1.5, 2}}) {
    host->SetValue(c.index, c.stored);
    int out = -1;
    EXPECT_TRUE(reader.readInt(c.id, out));
    EXPECT_EQ(out, c.expected) << c.stored;
  }
  struct AngleCase {
    KalvParamId id;
    int index;
    double degrees;  // stored as the host keeps it (angle or slider)
    float radians;
  };
  for (const AngleCase& c : {AngleCase{KalvParamId::angleC, 86, 15, 0.2617994f},
                             AngleCase{KalvParamId::hue, 39, 0, 0.0f}, AngleCase{KalvParamId::hue, 39, -90, -1.5707964f},
                             AngleCase{KalvParamId::rotM, 111, 1.5, 0.02617994f},
                             AngleCase{KalvParamId::lightAngle, 150, 45.5, 0.7941248f}}) {
    host->SetValue(c.index, c.degrees);
    float out = -1;
    EXPECT_TRUE(reader.readAngleRad(c.id, out));
    EXPECT_NEAR(out, c.radians, 1e-6f) << c.index;
  }
  EXPECT_EQ(host->param(86).def.u.ad.value, 983040);

  KalvFloat3_t rgb{};
  EXPECT_TRUE(reader.readRGB(KalvParamId::inkC, rgb));
  EXPECT_FLOAT_EQ(rgb.r, 0.0f);
  EXPECT_NEAR(rgb.g, 0.6667f, 1e-4f);
  EXPECT_NEAR(rgb.b, 0.8392f, 1e-4f);

  int flag = -1;
  EXPECT_TRUE(reader.readBool(KalvParamId::plateCVisible, flag));
  EXPECT_EQ(flag, 1);
  host->SetValue(22, 0);
  EXPECT_TRUE(reader.readBool(KalvParamId::plateCVisible, flag));
  EXPECT_EQ(flag, 0);
  host->params()[22].def.u.bd.value = 7;
  EXPECT_TRUE(reader.readBool(KalvParamId::plateCVisible, flag));
  EXPECT_EQ(flag, 1);

  int item = -1;
  host->SetValue(18, 5);
  EXPECT_TRUE(reader.readPopup(KalvParamId::proofMode, item));
  EXPECT_EQ(item, 5);

  float slider = -1;
  host->SetValue(78, 333.25);
  EXPECT_TRUE(reader.readSlider(KalvParamId::scale, slider));
  EXPECT_FLOAT_EQ(slider, 333.25f);
  EXPECT_TRUE(host->imbalances().empty());
}

TEST(AeKernelParamReader, FrameTime) {
  PF_InData in{};
  in.current_time = 48;
  in.time_scale = 24;
  EXPECT_FLOAT_EQ(AeKernelParamReader(&in).frameTimeSeconds(), 2.0f);
  in.current_time = -12;
  EXPECT_FLOAT_EQ(AeKernelParamReader(&in).frameTimeSeconds(), -0.5f);
  in.time_scale = 0;
  EXPECT_FLOAT_EQ(AeKernelParamReader(&in).frameTimeSeconds(), 0.0f);
  EXPECT_FLOAT_EQ(AeKernelParamReader(nullptr).frameTimeSeconds(), 0.0f);
}

// Unknown ids and missing records fail with 516 before any host call; a
// failed check-out leaves the output alone; a failed check-in fails the read
// with its own code although the value is already stored.
TEST(AeKernelParamReader, Failures) {
  auto host = StartedHost(HostApp::AfterEffects);
  {
    AeKernelParamReader reader(&host->inData());
    host->trace().clear();
    float out = 7.0f;
    EXPECT_FALSE(reader.readSlider(KalvParamId(114), out));
    EXPECT_EQ(reader.lastError(), 516);
    EXPECT_EQ(out, 7.0f);
    AeKernelParamReader noRecord(nullptr);
    EXPECT_FALSE(noRecord.readSlider(KalvParamId::scale, out));
    EXPECT_EQ(noRecord.lastError(), 516);
    EXPECT_TRUE(host->trace().empty());
  }
  {
    host->faults().checkout = {0, 78, 513, KalvAeHost::Throw::Nothing};
    AeKernelParamReader reader(&host->inData());
    host->trace().clear();
    float out = 7.0f;
    EXPECT_FALSE(reader.readSlider(KalvParamId::scale, out));
    EXPECT_EQ(reader.lastError(), 513);
    EXPECT_EQ(out, 7.0f);
    EXPECT_TRUE(host->TraceMatching("checkin").empty());
    int plates = 9;
    EXPECT_TRUE(reader.readInt(KalvParamId::plateCount, plates)) << "a later read starts afresh";
    EXPECT_EQ(reader.lastError(), PF_Err_NONE);
    EXPECT_EQ(plates, 4);
    host->faults().checkout = {};
  }
  {
    host->faults().checkin = {0, 78, 515, KalvAeHost::Throw::Nothing};
    AeKernelParamReader reader(&host->inData());
    float out = 7.0f;
    EXPECT_FALSE(reader.readSlider(KalvParamId::scale, out));
    EXPECT_EQ(reader.lastError(), 515);
    EXPECT_FLOAT_EQ(out, 200.0f);
    int plates = 9;
    host->faults().checkin = {0, 50, 515, KalvAeHost::Throw::Nothing};
    EXPECT_FALSE(reader.readInt(KalvParamId::plateCount, plates));
    EXPECT_EQ(plates, 9) << "readInt stores nothing when its slider read fails";
    host->faults().checkin = {};
  }
  // The block builder stops at the first failed read.
  {
    host->faults().checkout = {0, kAeParamIndexById[20], 4, KalvAeHost::Throw::Nothing};
    AeKernelParamReader reader(&host->inData());
    host->trace().clear();
    KalvImageLayout layout{};
    layout.width = layout.height = 4;
    KalvotypeKernelParams_t block;
    EXPECT_FALSE(KalvBuildKernelParams(reader, layout, &block));
    EXPECT_EQ(reader.lastError(), 4);
    EXPECT_EQ(host->TraceMatching("checkout_param").size(), 21u);
    EXPECT_EQ(host->TraceMatching("checkin_param").size(), 20u);
  }
  EXPECT_TRUE(host->imbalances().empty());
}
