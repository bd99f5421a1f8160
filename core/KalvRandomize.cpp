/*
 * Fills a fixed list of preset slots with random values drawn from a caller-supplied source of
 * 32-bit words, writing each value through an IParamWriter. KalvApplyRandomizeFrom runs a Shuffle
 * through one long sequence of calls. Each call takes words through KalvDrawUniform,
 * KalvDrawRandInt or KalvDrawLowBits, then writes the result at once. A given word stream
 * therefore yields the same preset only while the statement order and draw counts stay unchanged.
 * The template order parameter only changes which colour channel is drawn first.
 */
#include "core/KalvRandomize.h"

#include "core/KalvPresetSpec.h"

namespace {

// Scales the top 24 bits of a word into [0, 1). 24 bits fit exactly in a float mantissa, and the
// largest value, 0xFFFFFF times this, stays below 1.
constexpr float kTwoPowMinus24 = 1.0f / 16777216.0f;

// An integer channel: RandInt(count) + offset, uniform over offset..offset+count-1.
struct ChannelRange {
  std::uint32_t count;
  int offset;
};

struct ColorRange {
  ChannelRange r, g, b;
};

// Channel ranges of the drawn colours.
constexpr ColorRange kInkCRange{{71, 0}, {91, 110}, {86, 170}};
// Every channel stays within 0..255. For example, {36, 220} gives 220..255 and {86, 170} gives
// 170..255.
constexpr ColorRange kInkMRange{{86, 170}, {91, 0}, {91, 90}};
constexpr ColorRange kInkYRange{{36, 220}, {71, 170}, {91, 0}};
constexpr ColorRange kInkKRange{{51, 20}, {51, 20}, {51, 20}};
constexpr ColorRange kPaperColorRange{{36, 220}, {36, 215}, {46, 195}};
constexpr ColorRange kPaperToneColorRange{{111, 70}, {91, 40}, {91, 0}};

// Choices drawn with their own weights.
constexpr int kScreenTypeByDraw[12] = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 7};
// The array length must equal the count passed to KalvDrawRandInt at its call site. Here type 1
// gets 5 draws in 10, and types 2 to 6 get 1 in 10 each.
constexpr int kPaperTypeByDraw[10] = {1, 1, 1, 1, 1, 2, 3, 4, 5, 6};

// A count of 0 consumes no word and yields just the offset, because KalvDrawRandInt returns 0 for
// n == 0.
int DrawChannel(IKalvRandomWords& words, ChannelRange range) {
  return static_cast<int>(KalvDrawRandInt(words, range.count)) + range.offset;
}

// Each channel is its own draw, in a fixed order; the order decides which
// channel gets which word.
template <KalvColorDrawOrder Order>
KalvPresetColor DrawColor(IKalvRandomWords& words, const ColorRange& range) {
  KalvPresetColor c{};
  if constexpr (Order == KalvColorDrawOrder::RedGreenBlue) {
    c.r = DrawChannel(words, range.r);
    c.g = DrawChannel(words, range.g);
    c.b = DrawChannel(words, range.b);
  } else {
    c.b = DrawChannel(words, range.b);
    c.g = DrawChannel(words, range.g);
    c.r = DrawChannel(words, range.r);
  }
  return c;
}

// Each call draws its value, then writes it, so the statement order in
// KalvApplyRandomizeFrom is the draw order. A failed write never skips a later
// draw or write.
template <KalvColorDrawOrder Order>
class Shuffle {
 public:
  // Holds references only, so the writer and the word source must outlive the Shuffle.
  Shuffle(IParamWriter& writer, IKalvRandomWords& words) : w_(writer), words_(words) {}

  void slider(PresetSlot slot, float lo, float span) {
    const float v = KalvDrawUniform(words_, lo, span);
    // The write comes before && ok_, so it still runs after an earlier failure. With ok_ on the
    // left, short-circuiting would skip it.
    ok_ = w_.writeSlider(slot, v) && ok_;
  }
  void angle(PresetSlot slot, float lo, float span) {
    const float v = KalvDrawUniform(words_, lo, span);
    ok_ = w_.writeAngle(slot, v) && ok_;
  }
  // popup and integer draw nothing themselves. The caller draws the value in the argument before
  // the write.
  void popup(PresetSlot slot, int v) { ok_ = w_.writePopup(slot, v) && ok_; }
  void integer(PresetSlot slot, int v) { ok_ = w_.writeInt(slot, v) && ok_; }
  void color(PresetSlot slot, const ColorRange& range) {
    const KalvPresetColor c = DrawColor<Order>(words_, range);
    ok_ = w_.writeColor(slot, c.r, c.g, c.b) && ok_;
  }
  bool ok() const { return ok_; }

 private:
  IParamWriter& w_;
  IKalvRandomWords& words_;
  // Starts true and can only turn false. It stays false once any write fails.
  bool ok_ = true;
};

}  // namespace

// Produces lo up to about lo + span. For example, lo -25 and span 50 with y = 0x80000000 gives u =
// 0.5 and a result of 0.
float KalvDrawUniform(IKalvRandomWords& words, float lo, float span) {
  const std::uint32_t y = words.next();
  const float u = static_cast<float>(y >> 8) * kTwoPowMinus24;
  return u * span + lo;
}

std::uint32_t KalvDrawRandInt(IKalvRandomWords& words, std::uint32_t n) {
  if (n == 0) return 0;
  // Rejection sampling. Words 0..limit number 2^32 - remainder, which is a multiple of n, so y % n
  // is uniform. For n = 3 the remainder is 1 and only 0xFFFFFFFF is redrawn. The n == 0 guard also
  // avoids a modulo by zero.
  const std::uint64_t remainder = (std::uint64_t{1} << 32) % n;
  const std::uint32_t limit = static_cast<std::uint32_t>(0xFFFFFFFFull - remainder);
  // The number of words consumed varies with rejections, which shifts every later draw.
  std::uint32_t y = words.next();
  while (y > limit) y = words.next();
  return y % n;
}

// Yields 0..3 uniformly from one word. 4 divides 2^32, so no rejection is needed.
std::uint32_t KalvDrawLowBits(IKalvRandomWords& words) { return words.next() % 4u; }

template <KalvColorDrawOrder Order>
bool KalvApplyRandomizeFrom(IParamWriter& writer, IKalvRandomWords& words) {
  // Statement order is draw order, so reordering or inserting calls changes every value that
  // follows.
  Shuffle<Order> s(writer, words);
  // Tone and screen density.
  s.slider(PresetSlot::brightness, -25.0f, 50.0f);
  s.slider(PresetSlot::contrast, -20.0f, 65.0f);
  s.slider(PresetSlot::hue, -180.0f, 360.0f);
  s.slider(PresetSlot::saturation, -30.0f, 90.0f);
  s.slider(PresetSlot::valueDelta, -15.0f, 30.0f);
  // Gives a gamma from 0.7 up to 1.6.
  s.slider(PresetSlot::gamma, 0.7f, 0.9f);
  s.slider(PresetSlot::scale, 80.0f, 320.0f);
  // Screen type: Voronoi 5 in 12, Floyd-Steinberg 2 in 12, the others 1 in 12.
  s.popup(PresetSlot::screenType, kScreenTypeByDraw[KalvDrawRandInt(words, 12)]);
  // Picks shapes 1..4 with equal chance.
  s.popup(PresetSlot::dotShape, static_cast<int>(KalvDrawLowBits(words)) + 1);
  s.angle(PresetSlot::angleC, 0.0f, 180.0f);
  s.angle(PresetSlot::angleM, 0.0f, 180.0f);
  s.angle(PresetSlot::angleY, 0.0f, 180.0f);
  s.angle(PresetSlot::angleK, 0.0f, 180.0f);
  s.slider(PresetSlot::halftoneIntensity, 85.0f, 95.0f);
  s.slider(PresetSlot::softness, 0.0f, 50.0f);
  s.slider(PresetSlot::distortion, 0.0f, 35.0f);
  s.slider(PresetSlot::halftoneAspect, -25.0f, 50.0f);
  s.slider(PresetSlot::dotSmoothness, 10.0f, 50.0f);
  // Each factor runs from 90 up to 145.
  s.slider(PresetSlot::cFactor, 90.0f, 55.0f);
  s.slider(PresetSlot::mFactor, 90.0f, 55.0f);
  s.slider(PresetSlot::yFactor, 90.0f, 55.0f);
  s.slider(PresetSlot::kFactor, 90.0f, 55.0f);
  s.slider(PresetSlot::enrichDarkTones, 0.0f, 55.0f);
  // Registration: offsets, rotations, skews.
  s.slider(PresetSlot::offsetCX, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetCY, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetMX, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetMY, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetYX, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetYY, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetKX, -12.0f, 24.0f);
  s.slider(PresetSlot::offsetKY, -12.0f, 24.0f);
  s.slider(PresetSlot::rotC, -1.0f, 2.0f);
  s.slider(PresetSlot::rotM, -1.0f, 2.0f);
  s.slider(PresetSlot::rotY, -1.0f, 2.0f);
  s.slider(PresetSlot::rotK, -0.5f, 1.0f);
  s.slider(PresetSlot::skewC, -0.02f, 0.04f);
  s.slider(PresetSlot::skewM, -0.02f, 0.04f);
  s.slider(PresetSlot::skewY, -0.02f, 0.04f);
  s.slider(PresetSlot::skewK, -0.01f, 0.02f);
  s.slider(PresetSlot::mixFactor, 70.0f, 30.0f);
  // Separation: Spot 1 in 4; only Spot draws a plate count.
  const bool spot = KalvDrawLowBits(words) == 0;
  s.popup(PresetSlot::colorMode, spot ? 2 : 1);
  // Only the Spot branch draws, giving 2..4 plates. Otherwise 4 is written and one word fewer is
  // consumed.
  s.integer(PresetSlot::plateCount, spot ? static_cast<int>(KalvDrawRandInt(words, 3)) + 2 : 4);
  // Overprint mode 1 has 1 chance in 3, and mode 2 gets the rest.
  s.popup(PresetSlot::overprintMode, KalvDrawRandInt(words, 3) == 0 ? 1 : 2);
  // Inks.
  s.color(PresetSlot::inkC, kInkCRange);
  s.color(PresetSlot::inkM, kInkMRange);
  s.color(PresetSlot::inkY, kInkYRange);
  s.color(PresetSlot::inkK, kInkKRange);
  s.slider(PresetSlot::multiplyK, 80.0f, 120.0f);
  s.slider(PresetSlot::inkColorFactor, 0.0f, 60.0f);
  s.slider(PresetSlot::inkCOpacity, 70.0f, 25.0f);
  s.slider(PresetSlot::inkMOpacity, 70.0f, 25.0f);
  s.slider(PresetSlot::inkYOpacity, 60.0f, 25.0f);
  s.slider(PresetSlot::inkKOpacity, 85.0f, 15.0f);
  s.slider(PresetSlot::tacLimit, 240.0f, 60.0f);
  s.slider(PresetSlot::inkPool, 0.0f, 30.0f);
  s.slider(PresetSlot::haloRadius, 0.0f, 8.0f);
  s.slider(PresetSlot::haloIntensity, 0.0f, 60.0f);
  s.slider(PresetSlot::ghostOffsetX, -3.0f, 6.0f);
  s.slider(PresetSlot::ghostOffsetY, -3.0f, 6.0f);
  s.slider(PresetSlot::ghostOpacity, 0.0f, 25.0f);
  s.slider(PresetSlot::reticulation, 0.0f, 25.0f);
  s.slider(PresetSlot::reticulationScale, 40.0f, 80.0f);
  // Paper.
  s.color(PresetSlot::paperColor, kPaperColorRange);
  s.slider(PresetSlot::paperStructure, 5.0f, 35.0f);
  s.slider(PresetSlot::paperScale, 30.0f, 50.0f);
  s.slider(PresetSlot::paperCrumpling, 0.0f, 35.0f);
  s.slider(PresetSlot::paperTone, 0.0f, 45.0f);
  s.color(PresetSlot::paperToneColor, kPaperToneColorRange);
  // Uses the 10-entry table, so paper type 1 comes up half the time.
  s.popup(PresetSlot::paperType, kPaperTypeByDraw[KalvDrawRandInt(words, 10)]);
  // Wear.
  s.slider(PresetSlot::inkFade, 0.0f, 25.0f);
  s.angle(PresetSlot::fadeDirection, 0.0f, 360.0f);
  s.slider(PresetSlot::colorIncon, 0.0f, 30.0f);
  s.slider(PresetSlot::specksAmount, 0.0f, 30.0f);
  s.slider(PresetSlot::specksSize, 25.0f, 55.0f);
  s.slider(PresetSlot::darkSpecks, 0.0f, 20.0f);
  s.slider(PresetSlot::rollerAmount, 0.0f, 45.0f);
  s.slider(PresetSlot::rollerFreq, 8.0f, 16.0f);
  // Keeps the roller angle between 80 and 100.
  s.angle(PresetSlot::rollerAngle, 80.0f, 20.0f);
  // Light and output.
  s.slider(PresetSlot::lightIntensity, 0.0f, 35.0f);
  s.angle(PresetSlot::lightAngle, 0.0f, 360.0f);
  s.slider(PresetSlot::lightElevation, 20.0f, 60.0f);
  s.slider(PresetSlot::ambientLight, 30.0f, 40.0f);
  s.slider(PresetSlot::threePointLighting, 10.0f, 55.0f);
  // Output gamma runs from 1.0 to 1.6, quality from 6 to 10, and dot gain from 1.0 to 1.8.
  s.slider(PresetSlot::outputGamma, 1.0f, 0.6f);
  s.slider(PresetSlot::qualityMaster, 6.0f, 4.0f);
  s.slider(PresetSlot::dotGain, 1.0f, 0.8f);
  // Returns false if any write failed, yet every draw and write has still run.
  return s.ok();
}

// The template is defined only in this file, so these two instantiations are the only orders other
// units can link against.
template bool KalvApplyRandomizeFrom<KalvColorDrawOrder::RedGreenBlue>(IParamWriter&, IKalvRandomWords&);
template bool KalvApplyRandomizeFrom<KalvColorDrawOrder::BlueGreenRed>(IParamWriter&, IKalvRandomWords&);
