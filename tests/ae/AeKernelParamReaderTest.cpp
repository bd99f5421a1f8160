// The kernel parameter reader over the stand-in host's callbacks: the order
// and balance of check-outs in a frame, the unit conversions, and failures.
#include <gtest/gtest.h>

#include <algorithm>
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
  // The time 48 with step 2 at scale 24 should appear in every check-out line of the trace as
  // t=48/2/24.
  auto host = StartedHost(HostApp::AfterEffects);
  host->inData().current_time = 48;
  host->inData().time_step = 2;
  host->inData().time_scale = 24;
  // The trace is cleared so that only the builder's own calls are compared.
  host->trace().clear();
  AeKernelParamReader reader(&host->inData());
  KalvImageLayout layout{};
  layout.width = 16;
  layout.height = 8;
  KalvotypeKernelParams_t block;
  ASSERT_TRUE(KalvBuildKernelParams(reader, layout, &block));
  EXPECT_EQ(reader.lastError(), PF_Err_NONE);

  // The expected trace is built from the id-to-index map: a check-out followed by its check-in for
  // each id, in id order, skipping 68 and 109.
  std::vector<std::string> expected;
  for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
    if (id == 68 || id == 109) continue;
    const std::string index = std::to_string(kAeParamIndexById[id]);
    expected.push_back("checkout_param " + index + " t=48/2/24");
    expected.push_back("checkin_param " + index);
  }
  std::vector<std::string> calls;
  // rfind at position 0 tests for a prefix, so only check-out and check-in lines are kept.
  for (const std::string& line : host->trace())
    if (line.rfind("check", 0) == 0) calls.push_back(line);
  EXPECT_EQ(calls, expected);
  // 112 read ids give 224 lines; with two ids skipped, this also pins kKalvParamIdCount at 114.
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
  // Halves round up rather than to even: 2.5 becomes 3, 1.5 becomes 2, and 3.49 drops to 3.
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
  // Degrees times pi/180 whether the host keeps the value as a 16.16 angle (86, 150) or as a
  // slider (39, 111); 15 degrees gives 0.2617994 rad.
  for (const AngleCase& c : {AngleCase{KalvParamId::angleC, 86, 15, 0.2617994f},
                             AngleCase{KalvParamId::hue, 39, 0, 0.0f}, AngleCase{KalvParamId::hue, 39, -90, -1.5707964f},
                             AngleCase{KalvParamId::rotM, 111, 1.5, 0.02617994f},
                             AngleCase{KalvParamId::lightAngle, 150, 45.5, 0.7941248f}}) {
    host->SetValue(c.index, c.degrees);
    float out = -1;
    EXPECT_TRUE(reader.readAngleRad(c.id, out));
    EXPECT_NEAR(out, c.radians, 1e-6f) << c.index;
  }
  // The angle set to 15 degrees is stored as 15 * 65536 = 983040.
  EXPECT_EQ(host->param(86).def.u.ad.value, 983040);

  KalvFloat3_t rgb{};
  // Read from the default Cyan Ink 0,170,214: 170/255 is about 0.6667 and 214/255 is about 0.8392.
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
  // Writing 7 straight into the checkbox field shows that any non-zero value reads as 1.
  host->params()[22].def.u.bd.value = 7;
  EXPECT_TRUE(reader.readBool(KalvParamId::plateCVisible, flag));
  EXPECT_EQ(flag, 1);

  int item = -1;
  host->SetValue(18, 5);
  EXPECT_TRUE(reader.readPopup(KalvParamId::proofMode, item));
  EXPECT_EQ(item, 5);

  float slider = -1;
  // 333.25 can be held exactly in a float, so the value is compared for equality.
  host->SetValue(78, 333.25);
  EXPECT_TRUE(reader.readSlider(KalvParamId::scale, slider));
  EXPECT_FLOAT_EQ(slider, 333.25f);
  // No imbalance after all these reads means every check-out was matched by a check-in.
  EXPECT_TRUE(host->imbalances().empty());
}

// Every id the reader serves, each with a value of its own away from the
// default (and from zero), read in the unit of its host parameter: every
// slider row as its value; every angle, the four plate rotations and Hue
// (sliders here) as well as the host angles (16.16 fixed point), in radians;
// every popup, checkbox and colour.
TEST(AeKernelParamReader, EveryParameterRowReadsInItsUnit) {
  auto host = StartedHost(HostApp::AfterEffects);
  AeKernelParamReader reader(&host->inData());
  constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  // Ids whose host parameter is a slider holding degrees, read both as a slider and as radians.
  const std::vector<uint32_t> sliderAngles = {2, 33, 34, 35, 36};  // hue, rotC, rotM, rotY, rotK
  // Ids whose host parameter is a real angle, kept in 16.16 fixed point.
  const std::vector<uint32_t> hostAngles = {11, 12, 13, 14, 76, 83, 85};
  int angles = 0, sliders = 0;
  for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
    const int index = kAeParamIndexById[id];
    const KalvAeParamRow& row = *AeParamRow(index);
    const KalvParamId kid = static_cast<KalvParamId>(id);
    SCOPED_TRACE(testing::Message() << "id " << id << " host parameter " << index << " " << row.name);
    const bool sliderAngle = std::count(sliderAngles.begin(), sliderAngles.end(), id) != 0;
    const bool hostAngle = std::count(hostAngles.begin(), hostAngles.end(), id) != 0;
    switch (row.type) {
      case 'F': {
        ASSERT_FALSE(hostAngle);
        // A fraction of the range that differs per id and is never an end.
        const double t = 0.23 + 0.0043 * id;
        const double value = double(row.validMin) + t * (double(row.validMax) - double(row.validMin));
        ASSERT_NE(value, 0.0);
        host->SetValue(index, value);
        float slider = 0.0f;
        EXPECT_TRUE(reader.readSlider(kid, slider));
        // Exact equality: the slider read must return the stored double narrowed to float and
        // nothing else.
        EXPECT_EQ(slider, float(value));
        if (sliderAngle) {
          float radians = 0.0f;
          EXPECT_TRUE(reader.readAngleRad(kid, radians));
          // The tolerance grows with the size of the value but is never less than 1e-6.
          EXPECT_NEAR(radians, value * kRadiansPerDegree, 1e-6 * std::max(1.0, std::fabs(value)));
          ++angles;
        }
        ++sliders;
        break;
      }
      case 'A': {
        ASSERT_TRUE(hostAngle);
        // 17.25 + id is always a multiple of 1/4, so degrees * 65536 is a whole number that 16.16
        // holds exactly; the sign flips for odd ids.
        const double degrees = (id % 2 ? -1.0 : 1.0) * (17.25 + id);  // exact in 16.16
        host->SetValue(index, degrees);
        EXPECT_EQ(host->param(index).def.u.ad.value, PF_Fixed(degrees * 65536.0));
        float radians = 0.0f;
        EXPECT_TRUE(reader.readAngleRad(kid, radians));
        EXPECT_NEAR(radians, degrees * kRadiansPerDegree, 1e-6 * std::fabs(degrees));
        ++angles;
        break;
      }
      case 'P': {
        const int last = host->param(index).def.u.pd.num_choices;
        ASSERT_GE(last, 2);
        // The last item, num_choices, is the top of the 1-based item range.
        host->SetValue(index, last);
        int item = 0;
        EXPECT_TRUE(reader.readPopup(kid, item));
        EXPECT_EQ(item, last);
        break;
      }
      case 'C': {
        for (int checked : {0, 1}) {
          host->SetValue(index, checked);
          int flag = -1;
          EXPECT_TRUE(reader.readBool(kid, flag));
          EXPECT_EQ(flag, checked);
        }
        break;
      }
      case 'K': {
        // Channels derived from the id so each one differs, for example id 20 gives 140, 235, 41.
        // For ids below 114 every value fits in a byte (at most 227 and at least 142).
        const int r = int(id * 7 % 256), g = int(255 - id), b = int(id * 2 + 1);
        // PF_Pixel is laid out alpha, red, green, blue; alpha is fully opaque.
        host->params()[index].def.u.cd.value = {255, A_u_char(r), A_u_char(g), A_u_char(b)};
        KalvFloat3_t rgb{};
        EXPECT_TRUE(reader.readRGB(kid, rgb));
        EXPECT_NEAR(rgb.r, r / 255.0, 1e-7);
        EXPECT_NEAR(rgb.g, g / 255.0, 1e-7);
        EXPECT_NEAR(rgb.b, b / 255.0, 1e-7);
        break;
      }
      default: ADD_FAILURE() << "a kernel parameter of type " << row.type;
    }
  }
  // 12 = 5 slider angles + 7 host angles, each counted once.
  EXPECT_EQ(angles, 12);
  EXPECT_GT(sliders, 50);
  EXPECT_TRUE(host->imbalances().empty());
}

TEST(AeKernelParamReader, FrameTime) {
  PF_InData in{};
  in.current_time = 48;
  in.time_scale = 24;
  // current_time / time_scale: 48/24 = 2 s and -12/24 = -0.5 s. A scale of zero and a null in-data
  // record both give 0.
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
    // Id 114 is one past the last id, so the read fails with 516 and the trace stays empty,
    // showing no host call was made.
    EXPECT_FALSE(reader.readSlider(KalvParamId(114), out));
    EXPECT_EQ(reader.lastError(), 516);
    EXPECT_EQ(out, 7.0f);
    AeKernelParamReader noRecord(nullptr);
    EXPECT_FALSE(noRecord.readSlider(KalvParamId::scale, out));
    EXPECT_EQ(noRecord.lastError(), 516);
    EXPECT_TRUE(host->trace().empty());
  }
  {
    // The check-out of host parameter 78, the one behind scale, is made to fail with 513.
    host->faults().checkout = {0, 78, 513, KalvAeHost::Throw::Nothing};
    AeKernelParamReader reader(&host->inData());
    host->trace().clear();
    float out = 7.0f;
    EXPECT_FALSE(reader.readSlider(KalvParamId::scale, out));
    EXPECT_EQ(reader.lastError(), 513);
    EXPECT_EQ(out, 7.0f);
    // No check-in may follow a check-out that failed.
    EXPECT_TRUE(host->TraceMatching("checkin").empty());
    int plates = 9;
    // The error is reset for each read, and plateCount comes back as its default of 4.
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
    // The failing check-in returns 515 after the Screen Density default of 200 has already been
    // written to out.
    EXPECT_FLOAT_EQ(out, 200.0f);
    int plates = 9;
    host->faults().checkin = {0, 50, 515, KalvAeHost::Throw::Nothing};
    EXPECT_FALSE(reader.readInt(KalvParamId::plateCount, plates));
    // Here the check-in of parameter 50 fails, and readInt leaves its output untouched, unlike
    // readSlider above.
    EXPECT_EQ(plates, 9) << "readInt stores nothing when its slider read fails";
    host->faults().checkin = {};
  }
  // The block builder stops at the first failed read.
  {
    // The check-out for id 20 fails. Ids 0..19 are read in full before it, giving 21 check-outs
    // against 20 check-ins, and the builder returns the host's code 4.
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
  // None of the failure paths left a check-out open.
  EXPECT_TRUE(host->imbalances().empty());
}
