// The shuffle: seed-1 values, write order, draw structure, the integer draw's
// rejection limit, ranges, and the two colour channel orders.

#include "RecordingWriter.h"

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "core/KalvRandomize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Order = KalvColorDrawOrder;

// Words from a script, then a fixed filler; counts every word handed out.
class ScriptedWords : public IKalvRandomWords {
 public:
  // Words come from script in order; once it runs out, every further call returns filler, which
  // defaults to 5.
  explicit ScriptedWords(std::vector<uint32_t> script, uint32_t filler = 5) : script_(std::move(script)), filler_(filler) {}
  uint32_t next() override {
    // drawn doubles as the read position in the script: with script {a, b}, the third call returns
    // filler.
    const uint32_t y = drawn < script_.size() ? script_[drawn] : filler_;
    // The count grows for filler words too, so drawn is the total number of words handed out.
    ++drawn;
    return y;
  }
  // Public, so tests can read how many words a draw or a whole shuffle took.
  size_t drawn = 0;

 private:
  std::vector<uint32_t> script_;
  uint32_t filler_;
};

// MT19937 words, counted.
class CountingMt : public IKalvRandomWords {
 public:
  // Seeded straight into std::mt19937, so its words match KalvMt19937Words only if that class also
  // yields the plain mt19937 sequence; the tests here use this class only to count draws.
  explicit CountingMt(uint32_t seed) : gen_(seed) {}
  uint32_t next() override {
    ++drawn;
    // std::mt19937 returns 32-bit results, so the cast to uint32_t loses nothing.
    return static_cast<uint32_t>(gen_());
  }
  size_t drawn = 0;

 private:
  std::mt19937 gen_;
};

// Largest word a RandInt(n) accepts: words 0..limit number 2^32 - (2^32 mod n), a multiple of n,
// so limit % n has no bias. For n = 12, 2^32 mod 12 = 4 and the limit is 0xFFFFFFFB. For a
// power-of-two n the limit is 0xFFFFFFFF.
uint32_t RejectionLimit(uint32_t n) { return static_cast<uint32_t>(0xFFFFFFFFull - (0x100000000ull % n)); }

// One step of the shuffle: the slot, the operation and the range drawn from
// (uniform: [lo, hi); choices and the plate count: the allowed values).
struct Step {
  PresetSlot slot;
  WriteOp op;
  // Color steps carry 0, 0 here; their channel ranges are in kColorLimits.
  float lo, hi;
};

// The whole shuffle in write order, one entry per write. WritesEveryStepInOrder compares it index
// by index, so a reordered step fails. The six Color steps take three words each, so 80 other
// steps plus 18 channel words make the 98 draws of Spot mode. CMYK mode does not draw the plate
// count, which gives 97.
const Step kSteps[] = {
  {PresetSlot::brightness, WriteOp::Slider, -25, 25},
  {PresetSlot::contrast, WriteOp::Slider, -20, 45},
  {PresetSlot::hue, WriteOp::Slider, -180, 180},
  {PresetSlot::saturation, WriteOp::Slider, -30, 60},
  {PresetSlot::valueDelta, WriteOp::Slider, -15, 15},
  {PresetSlot::gamma, WriteOp::Slider, 0.7f, 1.6f},
  {PresetSlot::scale, WriteOp::Slider, 80, 400},
  {PresetSlot::screenType, WriteOp::Popup, 1, 7},
  {PresetSlot::dotShape, WriteOp::Popup, 1, 4},
  {PresetSlot::angleC, WriteOp::Angle, 0, 180},
  {PresetSlot::angleM, WriteOp::Angle, 0, 180},
  {PresetSlot::angleY, WriteOp::Angle, 0, 180},
  {PresetSlot::angleK, WriteOp::Angle, 0, 180},
  {PresetSlot::halftoneIntensity, WriteOp::Slider, 85, 180},
  {PresetSlot::softness, WriteOp::Slider, 0, 50},
  {PresetSlot::distortion, WriteOp::Slider, 0, 35},
  {PresetSlot::halftoneAspect, WriteOp::Slider, -25, 25},
  {PresetSlot::dotSmoothness, WriteOp::Slider, 10, 60},
  {PresetSlot::cFactor, WriteOp::Slider, 90, 145},
  {PresetSlot::mFactor, WriteOp::Slider, 90, 145},
  {PresetSlot::yFactor, WriteOp::Slider, 90, 145},
  {PresetSlot::kFactor, WriteOp::Slider, 90, 145},
  {PresetSlot::enrichDarkTones, WriteOp::Slider, 0, 55},
  {PresetSlot::offsetCX, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetCY, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetMX, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetMY, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetYX, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetYY, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetKX, WriteOp::Slider, -12, 12},
  {PresetSlot::offsetKY, WriteOp::Slider, -12, 12},
  {PresetSlot::rotC, WriteOp::Slider, -1, 1},
  {PresetSlot::rotM, WriteOp::Slider, -1, 1},
  {PresetSlot::rotY, WriteOp::Slider, -1, 1},
  {PresetSlot::rotK, WriteOp::Slider, -0.5f, 0.5f},
  {PresetSlot::skewC, WriteOp::Slider, -0.02f, 0.02f},
  {PresetSlot::skewM, WriteOp::Slider, -0.02f, 0.02f},
  {PresetSlot::skewY, WriteOp::Slider, -0.02f, 0.02f},
  {PresetSlot::skewK, WriteOp::Slider, -0.01f, 0.01f},
  {PresetSlot::mixFactor, WriteOp::Slider, 70, 100},
  {PresetSlot::colorMode, WriteOp::Popup, 1, 2},
  {PresetSlot::plateCount, WriteOp::Int, 2, 4},
  {PresetSlot::overprintMode, WriteOp::Popup, 1, 2},
  {PresetSlot::inkC, WriteOp::Color, 0, 0},
  {PresetSlot::inkM, WriteOp::Color, 0, 0},
  {PresetSlot::inkY, WriteOp::Color, 0, 0},
  {PresetSlot::inkK, WriteOp::Color, 0, 0},
  {PresetSlot::multiplyK, WriteOp::Slider, 80, 200},
  {PresetSlot::inkColorFactor, WriteOp::Slider, 0, 60},
  {PresetSlot::inkCOpacity, WriteOp::Slider, 70, 95},
  {PresetSlot::inkMOpacity, WriteOp::Slider, 70, 95},
  {PresetSlot::inkYOpacity, WriteOp::Slider, 60, 85},
  {PresetSlot::inkKOpacity, WriteOp::Slider, 85, 100},
  {PresetSlot::tacLimit, WriteOp::Slider, 240, 300},
  {PresetSlot::inkPool, WriteOp::Slider, 0, 30},
  {PresetSlot::haloRadius, WriteOp::Slider, 0, 8},
  {PresetSlot::haloIntensity, WriteOp::Slider, 0, 60},
  {PresetSlot::ghostOffsetX, WriteOp::Slider, -3, 3},
  {PresetSlot::ghostOffsetY, WriteOp::Slider, -3, 3},
  {PresetSlot::ghostOpacity, WriteOp::Slider, 0, 25},
  {PresetSlot::reticulation, WriteOp::Slider, 0, 25},
  {PresetSlot::reticulationScale, WriteOp::Slider, 40, 120},
  {PresetSlot::paperColor, WriteOp::Color, 0, 0},
  {PresetSlot::paperStructure, WriteOp::Slider, 5, 40},
  {PresetSlot::paperScale, WriteOp::Slider, 30, 80},
  {PresetSlot::paperCrumpling, WriteOp::Slider, 0, 35},
  {PresetSlot::paperTone, WriteOp::Slider, 0, 45},
  {PresetSlot::paperToneColor, WriteOp::Color, 0, 0},
  {PresetSlot::paperType, WriteOp::Popup, 1, 6},
  {PresetSlot::inkFade, WriteOp::Slider, 0, 25},
  {PresetSlot::fadeDirection, WriteOp::Angle, 0, 360},
  {PresetSlot::colorIncon, WriteOp::Slider, 0, 30},
  {PresetSlot::specksAmount, WriteOp::Slider, 0, 30},
  {PresetSlot::specksSize, WriteOp::Slider, 25, 80},
  {PresetSlot::darkSpecks, WriteOp::Slider, 0, 20},
  {PresetSlot::rollerAmount, WriteOp::Slider, 0, 45},
  {PresetSlot::rollerFreq, WriteOp::Slider, 8, 24},
  {PresetSlot::rollerAngle, WriteOp::Angle, 80, 100},
  {PresetSlot::lightIntensity, WriteOp::Slider, 0, 35},
  {PresetSlot::lightAngle, WriteOp::Angle, 0, 360},
  {PresetSlot::lightElevation, WriteOp::Slider, 20, 80},
  {PresetSlot::ambientLight, WriteOp::Slider, 30, 70},
  {PresetSlot::threePointLighting, WriteOp::Slider, 10, 65},
  {PresetSlot::outputGamma, WriteOp::Slider, 1, 1.6f},
  {PresetSlot::qualityMaster, WriteOp::Slider, 6, 10},
  {PresetSlot::dotGain, WriteOp::Slider, 1, 1.8f},
};

// Inclusive channel ranges of the drawn colours, r, g, b.
struct ColorLimits {
  PresetSlot slot;
  int lo[3], hi[3];
};
// Each channel is drawn as word % (hi - lo + 1) + lo; inkC red, for example, is word % 71, which
// gives 0..70.
const ColorLimits kColorLimits[] = {
  {PresetSlot::inkC, {0, 110, 170}, {70, 200, 255}},
  {PresetSlot::inkM, {170, 0, 90}, {255, 90, 180}},
  {PresetSlot::inkY, {220, 170, 0}, {255, 240, 90}},
  {PresetSlot::inkK, {20, 20, 20}, {70, 70, 70}},
  {PresetSlot::paperColor, {220, 215, 195}, {255, 250, 240}},
  {PresetSlot::paperToneColor, {70, 40, 0}, {180, 130, 90}},
};

// Runs the real shuffle on KalvMt19937Words seeded with seed and returns its writes; the
// expectation fails if any write is refused.
std::vector<Write> Shuffle(uint32_t seed, Order order = Order::RedGreenBlue) {
  RecordingWriter w;
  KalvMt19937Words words(seed);
  // The channel order is a template argument, so this runtime branch only chooses which
  // instantiation to call.
  if (order == Order::RedGreenBlue) {
    EXPECT_TRUE(KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words));
  } else {
    EXPECT_TRUE(KalvApplyRandomizeFrom<Order::BlueGreenRed>(w, words));
  }
  return w.writes;
}

// Returns the first write to slot, or nullptr; tests dereference the result directly only for
// slots every shuffle writes.
const Write* Find(const std::vector<Write>& writes, PresetSlot slot) {
  for (const Write& w : writes) {
    if (w.slot == slot) return &w;
  }
  return nullptr;
}

TEST(Randomize, SeedOneFirstNineValues) {
  const std::vector<Write> w = Shuffle(1);
  // Seed 1 writes all 86 steps, as every shuffle does.
  ASSERT_EQ(w.size(), 86u);
  // std::mt19937 seeded with 1 gives 1791095845, 4282876139, 3093770124,
  // 4005303368, 491263, 550290313, 1298508491 first; through the ranges of
  // brightness, contrast, hue, saturation, value, gamma and scale these are
  // the values below, written to six significant figures, so each draw must
  // lie within half a unit of its last digit.
  const float expected[7] = {-4.14890f, 44.8170f, 79.3168f, 53.9302f, -14.9966f, 0.815312f, 176.746f};
  // Half a unit of each expected value's last written digit; for example, 176.746 gives 5e-4.
  const float halfUnit[7] = {5e-6f, 5e-5f, 5e-5f, 5e-5f, 5e-5f, 5e-7f, 5e-4f};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(w[i].op, WriteOp::Slider);
    // The first seven slots have indexes 0..6, in the same order as the first seven kSteps.
    EXPECT_EQ(KalvIndex(w[i].slot), static_cast<uint32_t>(i));
    EXPECT_NEAR(w[i].value, expected[i], halfUnit[i]) << i;
  }
  // The eighth and ninth words of seed 1 choose the second screen type and the fourth dot shape.
  EXPECT_EQ(w[7], Write::Popup(PresetSlot::screenType, 2));
  EXPECT_EQ(w[8], Write::Popup(PresetSlot::dotShape, 4));
}

// The second argument is the span, not the upper bound: (-25, 50) draws over [-25, 25). 0x80000000
// >> 8 = 2^23, which is half of 2^24, giving -25 + 25 = 0. 0x100 >> 8 = 1, giving 1 * 2^-24 * 2^24
// = 1.
TEST(Randomize, UniformDrawsUseTheTop24BitsInSinglePrecision) {
  // Worked out from the formula: (y >> 8) * 2^-24 * span + lo.
  ScriptedWords words({0x00000000u, 0x80000000u, 0x000000FFu, 0x00000100u, 0xFFFFFFFFu});
  EXPECT_EQ(KalvDrawUniform(words, -25.0f, 50.0f), -25.0f);
  EXPECT_EQ(KalvDrawUniform(words, -25.0f, 50.0f), 0.0f);
  EXPECT_EQ(KalvDrawUniform(words, 10.0f, 50.0f), 10.0f);  // the low 8 bits are dropped
  EXPECT_EQ(KalvDrawUniform(words, 0.0f, 16777216.0f), 1.0f);
  const float top = KalvDrawUniform(words, 0.0f, 1.0f);
  EXPECT_EQ(top, 16777215.0f / 16777216.0f);
}

// Rounding lo + fraction * span in single precision could land on hi for the largest word; this
// holds each draw below hi, yet within span * 1e-5 of it.
TEST(Randomize, LargestDrawsStayBelowTheirUpperBounds) {
  struct Bound {
    float lo, span, hi;
  };
  for (const Bound& b : {Bound{80.0f, 320.0f, 400.0f}, Bound{0.7f, 0.9f, 1.6f}, Bound{-0.5f, 1.0f, 0.5f},
                         Bound{1.0f, 0.6f, 1.6f}, Bound{0.0f, 360.0f, 360.0f}, Bound{-0.01f, 0.02f, 0.01f}}) {
    ScriptedWords words({0xFFFFFFFFu});
    const float v = KalvDrawUniform(words, b.lo, b.span);
    EXPECT_LT(v, b.hi) << b.lo;
    EXPECT_GT(v, b.hi - b.span * 1e-5f) << b.lo;
  }
}

TEST(Randomize, RandIntRedrawsExactlyAboveItsRejectionLimit) {
  for (uint32_t n : {3u, 10u, 12u, 36u, 46u, 51u, 71u, 86u, 91u, 111u}) {
    SCOPED_TRACE(n);
    const uint32_t limit = RejectionLimit(n);
    // Keeps limit + 1 in the next block from wrapping to 0; this would happen if n were a power of
    // two.
    ASSERT_LT(limit, 0xFFFFFFFFu);
    {  // the limit itself is accepted
      ScriptedWords words({limit});
      // The limit itself passes on the first word, so exactly one word is used.
      EXPECT_EQ(KalvDrawRandInt(words, n), limit % n);
      EXPECT_EQ(words.drawn, 1u);
    }
    {  // one past it is drawn again, as is the largest word
      // limit + 1 and 0xFFFFFFFF are both rejected, and 7 is the third word, so three words are
      // drawn and the result is 7 % n.
      ScriptedWords words({limit + 1, 0xFFFFFFFFu, 7u});
      EXPECT_EQ(KalvDrawRandInt(words, n), 7u % n);
      EXPECT_EQ(words.drawn, 3u);
    }
  }
  // 2^32 mod 12 = 4: 0xFFFFFFFB is the last accepted word.
  ScriptedWords words({0xFFFFFFFCu, 0xFFFFFFFBu});
  EXPECT_EQ(KalvDrawRandInt(words, 12), 0xFFFFFFFBu % 12u);
  EXPECT_EQ(words.drawn, 2u);
}

// Returns the two lowest bits of one word: 0xFFFFFFFF gives 3 and 0xFFFFFFFC gives 0. Even the
// all-ones word, rejected by RandInt, is used here without a redraw.
TEST(Randomize, LowBitsAreNeverRedrawn) {
  ScriptedWords words({0xFFFFFFFFu, 0xFFFFFFFCu});
  EXPECT_EQ(KalvDrawLowBits(words), 3u);
  EXPECT_EQ(KalvDrawLowBits(words), 0u);
  EXPECT_EQ(words.drawn, 2u);
}

// Write order and operations for a CMYK and a Spot draw.
TEST(Randomize, WritesEveryStepInOrder) {
  // With an empty script every word is filler, so the filler alone decides the colour mode and
  // every other draw.
  for (uint32_t filler : {5u, 4u}) {  // 5 mod 4 = 1: CMYK; 4 mod 4 = 0: Spot
    SCOPED_TRACE(filler);
    RecordingWriter w;
    ScriptedWords words({}, filler);
    EXPECT_TRUE(KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words));
    ASSERT_EQ(w.writes.size(), std::size(kSteps));
    for (size_t i = 0; i < std::size(kSteps); ++i) {
      EXPECT_EQ(w.writes[i].slot, kSteps[i].slot) << i;
      EXPECT_EQ(w.writes[i].op, kSteps[i].op) << i;
    }
    const bool spot = filler % 4 == 0;
    // The colour mode popup writes 2 for Spot and 1 for CMYK.
    EXPECT_EQ(*Find(w.writes, PresetSlot::colorMode), Write::Popup(PresetSlot::colorMode, spot ? 2 : 1));
    // Spot draws RandInt(3) + 2 from the filler: 4 % 3 + 2 = 3.
    EXPECT_EQ(*Find(w.writes, PresetSlot::plateCount), Write::Int(PresetSlot::plateCount, spot ? 3 : 4));
    // Spot mode draws one more word than CMYK: its plate-count word.
    EXPECT_EQ(words.drawn, spot ? 98u : 97u);
  }
}

// 97 draws in CMYK mode, 98 in Spot mode (plus rejected draws, which these
// seeds do not hit).
TEST(Randomize, DrawCountFollowsTheColourMode) {
  int spotSeeds = 0;
  for (uint32_t seed = 0; seed < 400; ++seed) {
    RecordingWriter w;
    CountingMt words(seed);
    ASSERT_TRUE(KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words));
    // Colour mode option 2 is Spot.
    const bool spot = Find(w.writes, PresetSlot::colorMode)->value == 2.0f;
    spotSeeds += spot ? 1 : 0;
    EXPECT_EQ(words.drawn, spot ? 98u : 97u) << seed;
    if (!spot) {
      // CMYK writes four plates without drawing them.
      EXPECT_EQ(Find(w.writes, PresetSlot::plateCount)->value, 4.0f);
    }
  }
  // Spot is one in four.
  EXPECT_GT(spotSeeds, 60);
  EXPECT_LT(spotSeeds, 140);
}

// A rejected word shifts every later draw by one and costs one extra draw.
TEST(Randomize, RejectedIntegerDrawCostsOneMoreWord) {
  // Seven words of 5 feed the seven sliders before the screen type is drawn.
  std::vector<uint32_t> script(7, 5u);
  script.push_back(0xFFFFFFFFu);  // screen type: rejected
  script.push_back(6u);           // redrawn: 6 gives Blue Noise
  RecordingWriter w;
  ScriptedWords words(script);
  EXPECT_TRUE(KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words));
  EXPECT_EQ(words.drawn, 98u);  // CMYK (filler 5) plus the rejection
  // 6 is accepted, and the weight table below maps RandInt(12) = 6 to screen type 3.
  EXPECT_EQ(w.writes[7], Write::Popup(PresetSlot::screenType, 3));
  // The dot shape takes the next word, a filler 5, so 5 % 4 + 1 = 2.
  EXPECT_EQ(w.writes[8], Write::Popup(PresetSlot::dotShape, 5 % 4 + 1));
}

TEST(Randomize, ScreenAndPaperTypeWeights) {
  // Maps RandInt(12) results to screen types: 0..4, five results in twelve, give type 1; 10 and 11
  // give type 7; every other result gives one type.
  const int screen[12] = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 7};
  for (uint32_t r = 0; r < 12; ++r) {
    std::vector<uint32_t> script(7, 5u);
    // Adding 12 * 1000 keeps the result r mod 12, far below the rejection limit.
    script.push_back(r + 12 * 1000);
    RecordingWriter w;
    ScriptedWords words(script);
    KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words);
    EXPECT_EQ(w.writes[7], Write::Popup(PresetSlot::screenType, screen[r])) << r;
  }
  // Paper type is draw 80 in CMYK mode (index 79).
  const int paper[10] = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6};
  for (uint32_t r = 0; r < 10; ++r) {
    std::vector<uint32_t> script(79, 5u);
    // 10 * 77 keeps the result r mod 10, well inside the accepted words.
    script.push_back(r + 10 * 77);
    RecordingWriter w;
    ScriptedWords words(script);
    KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words);
    EXPECT_EQ(*Find(w.writes, PresetSlot::paperType), Write::Popup(PresetSlot::paperType, paper[r])) << r;
  }
  // Overprint: RandInt(3) = 0 is Multiply.
  for (uint32_t r = 0; r < 3; ++r) {
    // Words at indexes 0..40 are 5, so the colour mode word (index 40) gives 5 % 4 = 1, CMYK. With
    // no plate-count draw, index 41 is the overprint word.
    std::vector<uint32_t> script(41, 5u);  // draw 41: colour mode CMYK
    script.push_back(r);
    RecordingWriter w;
    ScriptedWords words(script);
    KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words);
    EXPECT_EQ(*Find(w.writes, PresetSlot::overprintMode), Write::Popup(PresetSlot::overprintMode, r == 0 ? 1 : 2));
  }
}

// Across 300 seeds, each value stays inside the kSteps range and inside the catalogue range, and
// each colour channel stays inside kColorLimits.
TEST(Randomize, ValuesStayInTheirRangesAndInTheCatalogue) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    const std::vector<Write> w = Shuffle(seed);
    ASSERT_EQ(w.size(), std::size(kSteps));
    for (size_t i = 0; i < w.size(); ++i) {
      const Step& s = kSteps[i];
      const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(KalvOfx::kKalvOfxParamBySlot[KalvIndex(s.slot)]);
      ASSERT_NE(spec, nullptr);
      // Colours have no single value; their channels are checked against kColorLimits below.
      if (s.op == WriteOp::Color) continue;
      // Uniform draws are half-open, [lo, hi). Choices and the plate count are inclusive and must
      // be whole numbers.
      if (s.op == WriteOp::Slider || s.op == WriteOp::Angle) {
        EXPECT_GE(w[i].value, s.lo) << spec->name;
        EXPECT_LT(w[i].value, s.hi) << spec->name;
      } else {
        EXPECT_GE(w[i].value, s.lo) << spec->name;
        EXPECT_LE(w[i].value, s.hi) << spec->name;
        EXPECT_EQ(w[i].value, std::floor(w[i].value)) << spec->name;
      }
      // Only the fade direction is spared the catalogue check.
      if (s.slot != PresetSlot::fadeDirection) {  // drawn in [0, 360), written as drawn
        EXPECT_GE(w[i].value, spec->minValue) << spec->name;
        EXPECT_LE(w[i].value, spec->maxValue) << spec->name;
      }
    }
    for (const ColorLimits& c : kColorLimits) {
      const Write* color = Find(w, c.slot);
      ASSERT_NE(color, nullptr);
      const int ch[3] = {color->r, color->g, color->b};
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(ch[k], c.lo[k]);
        EXPECT_LE(ch[k], c.hi[k]);
      }
    }
  }
}

// The same seed gives identical writes, and a neighbouring seed gives different ones.
TEST(Randomize, SameSeedSameWritesAndSeedZeroIsValid) {
  EXPECT_EQ(Shuffle(12345), Shuffle(12345));
  EXPECT_NE(Shuffle(12345), Shuffle(12346));
  RecordingWriter w;
  // Seed 0 goes through ApplyRandomize and writes all 86 steps.
  EXPECT_TRUE(ApplyRandomize(w, 0));
  EXPECT_EQ(w.writes.size(), 86u);
  for (const Write& write : w.writes) {
    // The shuffle never writes the drum animation speed or the show-through amount.
    EXPECT_NE(write.slot, PresetSlot::drumAnimSpeed);
    EXPECT_NE(write.slot, PresetSlot::showThrough);
  }
}

TEST(Randomize, RefusedColoursChangeNoDrawAndMissNoWrite) {
  const std::vector<Write> expected = Shuffle(77);
  RecordingWriter w;
  // Refusing colours makes the shuffle return false, yet every draw and write, refused ones
  // included, matches the unrefused run.
  w.refuseOp(WriteOp::Color);
  KalvMt19937Words words(77);
  EXPECT_FALSE(KalvApplyRandomizeFrom<Order::RedGreenBlue>(w, words));
  EXPECT_EQ(w.writes, expected);
  RecordingWriter last;
  // Refusing only the final write, index 85, still returns false; all 86 writes are recorded.
  last.refuseIndex = 85;
  EXPECT_FALSE(ApplyRandomize(last, 77));
  EXPECT_EQ(last.writes.size(), 86u);
}

// Colour channels are separate draws: red, green, blue in one order, blue,
// green, red in the other, each channel keeping its own range.
TEST(Randomize, ChannelOrderDecidesWhichWordFeedsWhichChannel) {
  std::vector<uint32_t> script;
  // 1000003 * i + 1 stays below 1.2e8, far under the rejection limit of any RandInt the shuffle
  // makes.
  for (uint32_t i = 0; i < 120; ++i) script.push_back(1000003u * i + 1u);  // never rejected
  // script[40] = 40000121, which is 1 mod 4, so the colour mode is CMYK. Overprint takes word 41,
  // and inkC takes words 42..44.
  ASSERT_NE(script[40] % 4, 0u);  // CMYK: no plate-count draw; inkC takes words 42..44
  RecordingWriter rgb, bgr;
  ScriptedWords a(script), b(script);
  KalvApplyRandomizeFrom<Order::RedGreenBlue>(rgb, a);
  KalvApplyRandomizeFrom<Order::BlueGreenRed>(bgr, b);
  const Write* c1 = Find(rgb.writes, PresetSlot::inkC);
  // In red, green, blue order, word 42 feeds red (0..70), 43 green (110..200) and 44 blue
  // (170..255).
  EXPECT_EQ(c1->r, static_cast<int>(script[42] % 71));
  EXPECT_EQ(c1->g, static_cast<int>(script[43] % 91 + 110));
  EXPECT_EQ(c1->b, static_cast<int>(script[44] % 86 + 170));
  const Write* c2 = Find(bgr.writes, PresetSlot::inkC);
  // In blue, green, red order, the same word 42 feeds blue, still with blue's range; green keeps
  // word 43.
  EXPECT_EQ(c2->b, static_cast<int>(script[42] % 86 + 170));
  EXPECT_EQ(c2->g, static_cast<int>(script[43] % 91 + 110));
  EXPECT_EQ(c2->r, static_cast<int>(script[44] % 71));
  // The aging colour: words 76..78 in CMYK mode.
  const Write* t1 = Find(rgb.writes, PresetSlot::paperToneColor);
  const Write* t2 = Find(bgr.writes, PresetSlot::paperToneColor);
  // The paper tone's red is 70..180 and its blue 0..90, matching kColorLimits for paperToneColor.
  EXPECT_EQ(t1->r, static_cast<int>(script[76] % 111 + 70));
  EXPECT_EQ(t1->b, static_cast<int>(script[78] % 91));
  EXPECT_EQ(t2->b, static_cast<int>(script[76] % 91));
  EXPECT_EQ(t2->r, static_cast<int>(script[78] % 111 + 70));
}

TEST(Randomize, ChannelOrdersDifferOnlyInColours) {
  for (uint32_t seed : {1u, 2u, 99u, 4242u}) {
    const std::vector<Write> rgb = Shuffle(seed, Order::RedGreenBlue);
    const std::vector<Write> bgr = Shuffle(seed, Order::BlueGreenRed);
    ASSERT_EQ(rgb.size(), bgr.size());
    int differing = 0;
    for (size_t i = 0; i < rgb.size(); ++i) {
      if (rgb[i].op == WriteOp::Color) {
        // The two orders make six colour writes each; at least five of them must differ for every
        // seed tried.
        differing += rgb[i] == bgr[i] ? 0 : 1;
      } else {
        EXPECT_EQ(rgb[i], bgr[i]) << i;
      }
    }
    EXPECT_GE(differing, 5) << seed;
  }
}

// Without KALV_RANDOMIZE_COLOR_BGR, ApplyRandomize uses the red, green, blue order, so it matches
// Shuffle with that order.
TEST(Randomize, BuildDefaultIsRedGreenBlueHere) {
  EXPECT_EQ(kKalvBuildColorDrawOrder, Order::RedGreenBlue);
  RecordingWriter w;
  ApplyRandomize(w, 31337);
  EXPECT_EQ(w.writes, Shuffle(31337, Order::RedGreenBlue));
}

}  // namespace
