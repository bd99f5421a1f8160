// The kernel parameter block builder: field by field from catalogue defaults
// and from distinct values, read order and operations, failure mid-way,
// clamps, geometry fallbacks and the sRGB linearisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FakeParamReader.h"
#include "core/KalvKernelParamBuilder.h"

using kalvtest::FakeParamReader;
using kalvtest::ReadCall;
using kalvtest::ReadOp;

namespace {

// How a block field is derived from what the reader returned.
enum class Xf {
  // Slider derivations: AsReadF stores the float as is, Percent multiplies by 0.01, Tenth
  // multiplies by 0.1 and DegToRad converts degrees in float. Pow2Percent stores 2 raised to a
  // hundredth of the value, so 100 gives 2 and -100 gives 0.5.
  AsReadF, Percent, Tenth, DegToRad, Pow2Percent, // float fields, from readSlider
  // Unlike DegToRad, the reader itself converts here, so the block holds what readAngleRad wrote.
  Angle,                                          // float field, from readAngleRad
  R, G, B,                                        // one channel of readRGB
  // SpotSep maps 2 and above to 2 and everything else to 1. Minus1 turns a 1-based choice into a
  // 0-based one. SoftProof clamps to 1..6 before subtracting 1, so 9 gives 5 and -3 gives 0.
  AsReadI, SpotSep, Clamp1To6, Clamp2To4, Clamp1To3, Minus1, SoftProof, // int fields
  // Geometry comes from the layout and FrameTime from the reader's frame time. Zero words are
  // never written and must stay 0.
  Geometry, FrameTime, Zero,
};

// One row per 32-bit word of KalvotypeKernelParams_t, with offset in bytes. The name only labels
// failure messages, except in Geometry rows, where GeometryWord dispatches on it.
struct FieldSpec {
  const char* name;
  size_t offset;
  Xf xf;
  int owner; // KalvParamId the field is read from; -1 when none
};

// Expands to two initialisers: the member's name as a string and its byte offset.
#define FLD(field) #field, offsetof(KalvotypeKernelParams_t, field)
// Names one array lane through string literal concatenation, e.g. plateAngleRad[2] at the member's
// offset plus 8. This relies on 4-byte elements.
#define LN(field, lane) #field "[" #lane "]", offsetof(KalvotypeKernelParams_t, field) + 4 * (lane)

// Every word of the block except fillers, in layout order.
const FieldSpec kFields[] = {
  {FLD(width), Xf::Geometry, -1},
  {FLD(height), Xf::Geometry, -1},
  {FLD(srcPitch), Xf::Geometry, -1},
  {FLD(dstPitch), Xf::Geometry, -1},
  {FLD(in16f), Xf::Geometry, -1},
  {FLD(brightness), Xf::AsReadF, 0},
  {FLD(contrast), Xf::AsReadF, 1},
  {FLD(hueRad), Xf::Angle, 2},
  {FLD(saturation), Xf::AsReadF, 3},
  {FLD(valueDelta), Xf::AsReadF, 4},
  {FLD(gamma), Xf::AsReadF, 5},
  {FLD(enrichDarkTones), Xf::Percent, 6},
  {FLD(scale), Xf::AsReadF, 7},
  {FLD(dotShape), Xf::AsReadI, 8},
  {FLD(screenType), Xf::AsReadI, 9},
  {FLD(dotGain), Xf::AsReadF, 10},
  {LN(plateAngleRad, 0), Xf::Angle, 11},
  {LN(plateAngleRad, 1), Xf::Angle, 12},
  {LN(plateAngleRad, 2), Xf::Angle, 13},
  {LN(plateAngleRad, 3), Xf::Angle, 14},
  {FLD(halftoneIntensity), Xf::Percent, 15},
  {FLD(softness), Xf::Percent, 16},
  {FLD(distortion), Xf::Percent, 17},
  {FLD(halftoneAspect), Xf::Pow2Percent, 18},
  {FLD(dotSmoothness), Xf::Percent, 19},
  {LN(plateFactor, 0), Xf::Percent, 20},
  {LN(plateFactor, 1), Xf::Percent, 21},
  {LN(plateFactor, 2), Xf::Percent, 22},
  {LN(plateFactor, 3), Xf::Percent, 23},
  {FLD(drumAnimSpeed), Xf::Percent, 24},
  {FLD(frameTime), Xf::FrameTime, -1},
  {LN(plateOffsetX, 0), Xf::AsReadF, 25},
  {LN(plateOffsetX, 1), Xf::AsReadF, 27},
  {LN(plateOffsetX, 2), Xf::AsReadF, 29},
  {LN(plateOffsetX, 3), Xf::AsReadF, 31},
  {LN(plateOffsetY, 0), Xf::AsReadF, 26},
  {LN(plateOffsetY, 1), Xf::AsReadF, 28},
  {LN(plateOffsetY, 2), Xf::AsReadF, 30},
  {LN(plateOffsetY, 3), Xf::AsReadF, 32},
  {LN(plateRotRad, 0), Xf::Angle, 33},
  {LN(plateRotRad, 1), Xf::Angle, 34},
  {LN(plateRotRad, 2), Xf::Angle, 35},
  {LN(plateRotRad, 3), Xf::Angle, 36},
  {LN(plateSkew, 0), Xf::AsReadF, 37},
  {LN(plateSkew, 1), Xf::AsReadF, 38},
  {LN(plateSkew, 2), Xf::AsReadF, 39},
  {LN(plateSkew, 3), Xf::AsReadF, 40},
  {FLD(mixFactor), Xf::Percent, 41},
  {FLD(multiplyK), Xf::Percent, 46},
  {FLD(inkColorFactor), Xf::Percent, 47},
  {FLD(overprintMode), Xf::AsReadI, 48},
  {LN(inkC, 0), Xf::R, 42},
  {LN(inkC, 1), Xf::G, 42},
  {LN(inkC, 2), Xf::B, 42},
  {FLD(inkCOpacity), Xf::Percent, 49},
  {LN(inkM, 0), Xf::R, 43},
  {LN(inkM, 1), Xf::G, 43},
  {LN(inkM, 2), Xf::B, 43},
  {FLD(inkMOpacity), Xf::Percent, 50},
  {LN(inkY, 0), Xf::R, 44},
  {LN(inkY, 1), Xf::G, 44},
  {LN(inkY, 2), Xf::B, 44},
  {FLD(inkYOpacity), Xf::Percent, 51},
  {LN(inkK, 0), Xf::R, 45},
  {LN(inkK, 1), Xf::G, 45},
  {LN(inkK, 2), Xf::B, 45},
  {FLD(inkKOpacity), Xf::Percent, 52},
  {FLD(tacLimit), Xf::Percent, 53},
  {FLD(inkPool), Xf::Percent, 54},
  {FLD(haloRadius), Xf::AsReadF, 55},
  {FLD(haloIntensity), Xf::Percent, 56},
  {FLD(colorMode), Xf::AsReadI, 57},
  {FLD(plateCount), Xf::Clamp2To4, 62},
  {LN(ghost, 0), Xf::AsReadF, 63},
  {LN(ghost, 1), Xf::AsReadF, 64},
  {LN(ghost, 2), Xf::Percent, 65},
  {LN(ghost, 3), Xf::Zero, -1},
  {FLD(reticulation), Xf::Percent, 66},
  {FLD(reticulationScale), Xf::AsReadF, 67},
  {FLD(showThrough), Xf::Zero, -1},
  {LN(paperColor, 0), Xf::R, 69},
  {LN(paperColor, 1), Xf::G, 69},
  {LN(paperColor, 2), Xf::B, 69},
  {FLD(paperStructure), Xf::Percent, 70},
  {LN(paperTone, 0), Xf::R, 74},
  {LN(paperTone, 1), Xf::G, 74},
  {LN(paperTone, 2), Xf::B, 74},
  {FLD(paperToneAmount), Xf::Percent, 73},
  {FLD(paperScale), Xf::AsReadF, 71},
  {FLD(paperCrumpling), Xf::Percent, 72},
  {FLD(inkFade), Xf::Percent, 75},
  {FLD(fadeDirRad), Xf::Angle, 76},
  {FLD(colorIncon), Xf::Percent, 77},
  {FLD(specksAmt), Xf::Percent, 78},
  {FLD(specksSize), Xf::AsReadF, 79},
  {FLD(darkSpecks), Xf::Percent, 80},
  {FLD(rollerAmount), Xf::Percent, 81},
  {FLD(rollerFreq), Xf::AsReadF, 82},
  {FLD(rollerAngleRad), Xf::Angle, 83},
  {FLD(lightIntensity), Xf::Percent, 84},
  {FLD(lightAngleRad), Xf::Angle, 85},
  {FLD(lightElevation), Xf::DegToRad, 86},
  {FLD(ambientLight), Xf::Percent, 87},
  {FLD(threePointLight), Xf::Percent, 88},
  {FLD(outputGamma), Xf::AsReadF, 89},
  {FLD(colorSpaceMode), Xf::AsReadI, 90},
  {FLD(qualityMaster), Xf::Tenth, 91},
  {FLD(quality), Xf::Minus1, 92},
  {FLD(magZoom), Xf::AsReadF, 93},
  {LN(magCenter, 0), Xf::Percent, 94},
  {LN(magCenter, 1), Xf::Percent, 95},
  {LN(plateVisible, 0), Xf::AsReadI, 96},
  {LN(plateVisible, 1), Xf::AsReadI, 97},
  {LN(plateVisible, 2), Xf::AsReadI, 98},
  {LN(plateVisible, 3), Xf::AsReadI, 99},
  {FLD(_reserved0), Xf::Zero, -1},
  {FLD(proofMode), Xf::AsReadI, 100},
  {FLD(paperType), Xf::AsReadI, 101},
  {FLD(inkCurveC), Xf::AsReadF, 103},
  {FLD(inkCurveM), Xf::AsReadF, 104},
  {FLD(inkCurveY), Xf::AsReadF, 105},
  {FLD(inkCurveK), Xf::AsReadF, 106},
  {FLD(impressions), Xf::Clamp1To3, 107},
  {FLD(impressionJitter), Xf::Percent, 108},
  {FLD(cbSim), Xf::Zero, -1},
  {FLD(softProof), Xf::SoftProof, 110},
  {FLD(negativeOutput), Xf::AsReadI, 111},
  {FLD(reversePrint), Xf::AsReadI, 112},
  {FLD(inkDrift), Xf::Percent, 113},
  {FLD(backgroundMode), Xf::AsReadI, 102},
  {FLD(spotSeparationMode), Xf::SpotSep, 58},
  {FLD(lineArtPlate), Xf::Clamp1To6, 59},
  {FLD(lineArtThreshold), Xf::Percent, 60},
  {FLD(lineArtStrength), Xf::Percent, 61},
  {FLD(hostPixelLayout), Xf::Geometry, -1},
  {FLD(fullWidth), Xf::Geometry, -1},
  {FLD(fullHeight), Xf::Geometry, -1},
  {FLD(outputOriginX), Xf::Geometry, -1},
  {FLD(outputOriginY), Xf::Geometry, -1},
  {FLD(srcBasePixel), Xf::Geometry, -1},
  {FLD(dstBasePixel), Xf::Geometry, -1},
};
#undef FLD
#undef LN

// Reader operation per kernel id, from the read table; everything not
// listed is a slider. Ids 68 and 109 are never read.
const std::set<int> kAngleIds = {2, 11, 12, 13, 14, 33, 34, 35, 36, 76, 83, 85};
const std::set<int> kPopupIds = {8, 9, 48, 57, 58, 59, 90, 92, 100, 101, 102, 110};
const std::set<int> kIntIds = {62, 107};
const std::set<int> kBoolIds = {96, 97, 98, 99, 111, 112};
const std::set<int> kRgbIds = {42, 43, 44, 45, 69, 74};
const std::set<int> kSkippedIds = {68, 109};

// Checks the sets in a fixed order and defaults to Slider. Ids in no set, including 68, 109 and
// anything above 113, therefore come back as Slider.
ReadOp OpOf(int id) {
  if (kAngleIds.count(id)) return ReadOp::AngleRad;
  if (kPopupIds.count(id)) return ReadOp::Popup;
  if (kIntIds.count(id)) return ReadOp::Int;
  if (kBoolIds.count(id)) return ReadOp::Bool;
  if (kRgbIds.count(id)) return ReadOp::RGB;
  return ReadOp::Slider;
}

// A plain cast with no range check; callers keep to ids 0..113.
KalvParamId Id(int id) { return static_cast<KalvParamId>(id); }

// Reads the raw 4 bytes at a byte offset through memcpy, so float and int words compare alike and
// bit for bit: 0.0f and -0.0f differ, as do two different NaN patterns.
uint32_t WordAt(const KalvotypeKernelParams_t& p, size_t offset) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&p) + offset, 4);
  return w;
}
// Raw bits of a float, so expected and stored floats must match exactly, not within a tolerance.
uint32_t Bits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}
// Two's complement view of an int, so -1 becomes 0xFFFFFFFF and matches a stored -1.
uint32_t Bits(int i) { return static_cast<uint32_t>(i); }
// Used for readable failure messages and for the exact float comparisons of the scaling cases.
float AsFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Inclusive bounds: Clamp(0, 1, 3) is 1 and Clamp(9, 1, 6) is 6.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Distinct values, so a geometry word copied from the wrong layout member shows. As the defaults
// test expects, it yields hostPixelLayout 2 and fullWidth 512, the pass-through sides of both
// fallbacks.
const KalvImageLayout kLayout = {256, 144, 0, 2, 260, 270, 512, 288, 128, 72, 5, 7};
// Non-zero, so a frame time that is never written (left at 0) is caught.
constexpr float kFrameTime = 2.5f;

// Pixel layout 2 stays 2 and any other value becomes 1. A full width or height of 0 or less falls
// back to the width or height. An unknown name fails the test and yields 0.
uint32_t GeometryWord(const FieldSpec& f, const KalvImageLayout& l) {
  const std::string n = f.name;
  if (n == "width") return Bits(l.width);
  if (n == "height") return Bits(l.height);
  if (n == "srcPitch") return Bits(l.srcPitch);
  if (n == "dstPitch") return Bits(l.dstPitch);
  if (n == "in16f") return Bits(l.in16f);
  if (n == "hostPixelLayout") return Bits(l.pixelLayout == 2 ? 2 : 1);
  if (n == "fullWidth") return Bits(l.fullWidth > 0 ? l.fullWidth : l.width);
  if (n == "fullHeight") return Bits(l.fullHeight > 0 ? l.fullHeight : l.height);
  if (n == "outputOriginX") return Bits(l.outputOriginX);
  if (n == "outputOriginY") return Bits(l.outputOriginY);
  if (n == "srcBasePixel") return Bits(l.srcBasePixel);
  if (n == "dstBasePixel") return Bits(l.dstBasePixel);
  ADD_FAILURE() << "unknown geometry field " << n;
  return 0;
}

// The word the block must hold for `f`, given what the reader serves.
uint32_t ExpectedWord(const FieldSpec& f, const FakeParamReader& reader,
                      const KalvImageLayout& layout, float frameTime) {
  // Fields without an owner read as 0. iv truncates toward zero, so a popup set to 3.0 gives 3.
  const double v = f.owner >= 0 ? reader.valueOf(Id(f.owner)) : 0.0;
  const float fv = static_cast<float>(v);
  const int iv = static_cast<int>(v);
  switch (f.xf) {
  case Xf::AsReadF: return Bits(fv);
  // Words are compared bit for bit, so these formulas also pin the arithmetic. Float times 0.01f
  // can differ in the last bit from the value divided by 100 in double.
  case Xf::Percent: return Bits(fv * 0.01f);
  case Xf::Tenth: return Bits(fv * 0.1f);
  case Xf::DegToRad: return Bits(fv * static_cast<float>(3.14159265358979323846 / 180.0));
  case Xf::Pow2Percent: return Bits(std::pow(2.0f, fv * 0.01f));
  // Uses the fake's own conversion, since the builder stores what readAngleRad wrote.
  case Xf::Angle: return Bits(FakeParamReader::degreesToRadians(v));
  // Each colour lane is one channel of the reader's unpacked 0xRRGGBB value.
  case Xf::R: return Bits(FakeParamReader::unpack(v).r);
  case Xf::G: return Bits(FakeParamReader::unpack(v).g);
  case Xf::B: return Bits(FakeParamReader::unpack(v).b);
  case Xf::AsReadI: return Bits(iv);
  case Xf::SpotSep: return Bits(iv >= 2 ? 2 : 1);
  case Xf::Clamp1To6: return Bits(Clamp(iv, 1, 6));
  case Xf::Clamp2To4: return Bits(Clamp(iv, 2, 4));
  case Xf::Clamp1To3: return Bits(Clamp(iv, 1, 3));
  // 4 gives 3 and 1 gives 0.
  case Xf::Minus1: return Bits(iv - 1);
  case Xf::SoftProof: return Bits(Clamp(iv, 1, 6) - 1);
  case Xf::Geometry: return GeometryWord(f, layout);
  case Xf::FrameTime: return Bits(frameTime);
  case Xf::Zero: return 0;
  }
  // Reached only for a value outside the enum; it keeps every path returning a word.
  return 0;
}

// The set drops repeats, so its size equals the table length only when no two rows share an
// offset.
std::set<size_t> ListedOffsets() {
  std::set<size_t> s;
  for (const FieldSpec& f : kFields) s.insert(f.offset);
  return s;
}

// Checks every listed field against the reader's values and every other word
// (fillers) against 0.
void ExpectBlockMatches(const KalvotypeKernelParams_t& block, const FakeParamReader& reader,
                        const KalvImageLayout& layout, float frameTime) {
  // The message prints both the float and the int view, because a word may be either.
  for (const FieldSpec& f : kFields) {
    const uint32_t want = ExpectedWord(f, reader, layout, frameTime);
    const uint32_t got = WordAt(block, f.offset);
    EXPECT_EQ(got, want) << f.name << " (id " << f.owner << "): got float " << AsFloat(got)
                         << " / int " << static_cast<int32_t>(got) << ", want float "
                         << AsFloat(want) << " / int " << static_cast<int32_t>(want);
  }
  const std::set<size_t> listed = ListedOffsets();
  // Every other 4-byte word counts as filler and must be 0. With the block prefilled by a non-zero
  // byte, this shows that the builder clears the whole block.
  for (size_t off = 0; off < sizeof block; off += 4) {
    if (!listed.count(off)) {
      EXPECT_EQ(WordAt(block, off), 0u) << "filler at offset " << off;
    }
  }
}

} // namespace

// Ids run 0 to 113. Every id except 68 and 109 must own at least one field, and those two must own
// none. RGB ids own three lanes each, which the set collapses into one entry.
TEST(KernelParamBuilder, FieldTableCoversEveryIdExceptTheRetiredOnes) {
  std::set<int> owners;
  for (const FieldSpec& f : kFields) {
    if (f.owner >= 0) owners.insert(f.owner);
  }
  for (int id = 0; id < 114; ++id) {
    EXPECT_EQ(owners.count(id) == 1, kSkippedIds.count(id) == 0) << "id " << id;
  }
  // Two rows sharing an offset would shrink the set below the table length.
  EXPECT_EQ(ListedOffsets().size(), sizeof(kFields) / sizeof(kFields[0])) << "duplicate offsets";
}

TEST(KernelParamBuilder, BlockFromCatalogueDefaultsFieldByField) {
  FakeParamReader reader(kFrameTime);
  KalvotypeKernelParams_t block;
  // Prefilling with 0xAB makes any word the builder leaves unwritten non-zero, so the field and
  // filler checks catch it.
  std::memset(&block, 0xAB, sizeof block);
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &block));
  ExpectBlockMatches(block, reader, kLayout, kFrameTime);
}

// The catalogue defaults through their scalings, worked out by hand rather
// than read back from the catalogue, so a changed default or scaling shows:
// TAC 300 % -> 3, press fidelity 10 -> 1 (tenths), dot stretch 0 -> 2^0,
// coverage 100 % -> 1, magnifier centre 50 % -> 0.5, light elevation 45 deg
// -> pi/4 rad, quality High (option 3) -> 2 and soft proof Off (option 1) -> 0
// (0-based), colours as bytes over 255; frame time and layout pass through.
TEST(KernelParamBuilder, DefaultsGiveTheseExactValuesThroughTheirScalings) {
  FakeParamReader reader(kFrameTime);
  KalvotypeKernelParams_t b;
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &b));
  EXPECT_EQ(b.tacLimit, 3.0f);
  EXPECT_EQ(b.qualityMaster, 1.0f);
  EXPECT_EQ(b.halftoneAspect, 1.0f);
  EXPECT_EQ(b.mixFactor, 1.0f);
  EXPECT_EQ(b.magCenter[0], 0.5f);
  // 0.7853982f parses to the float nearest pi/4, and the conversion must land on it exactly.
  EXPECT_EQ(b.lightElevation, 0.7853982f);
  EXPECT_EQ(b.quality, 2);   // High
  EXPECT_EQ(b.softProof, 0); // Off
  EXPECT_EQ(b.plateCount, 4);
  EXPECT_EQ(b.inkC[0], 0.0f);
  // Channels are bytes over 255 computed in float, here inkC's default bytes 0, 170 and 214.
  EXPECT_EQ(b.inkC[1], 170.0f / 255.0f);
  EXPECT_EQ(b.inkC[2], 214.0f / 255.0f);
  EXPECT_EQ(b.inkK[0], 35.0f / 255.0f);
  EXPECT_EQ(b.paperColor[1], 242.0f / 255.0f);
  EXPECT_EQ(b.paperTone[2], 17.0f / 255.0f);
  EXPECT_EQ(b.outputGamma, 1.3f);
  EXPECT_EQ(b.frameTime, kFrameTime);
  // Both come from kLayout: its pixel layout 2 is kept, and its positive full width passes
  // through.
  EXPECT_EQ(b.hostPixelLayout, 2);
  EXPECT_EQ(b.fullWidth, 512);
}

// Distinct values for every id, in range of every clamp, so a value that
// lands in the wrong field shows.
TEST(KernelParamBuilder, EveryIdLandsInItsOwnFieldWithItsScaling) {
  // Frame time 7.25 differs from kFrameTime, so the check below must take the reader's value.
  FakeParamReader reader(7.25f);
  for (int id = 0; id < 114; ++id) {
    switch (OpOf(id)) {
    // Slider values 3 + 1.25·id are distinct and exact in float. For example, id 10 serves 15.5,
    // and its Percent field becomes 0.155f.
    case ReadOp::Slider: reader.set(Id(id), 3.0 + id * 1.25); break;
    // Angles are in degrees, -40 + id, so id 2 serves -38 degrees before conversion.
    case ReadOp::AngleRad: reader.set(Id(id), -40.0 + id); break;
    // Packed colours are multiples 1 to 7 of 0x102030. The largest, 0x70E150, still fits in
    // 0xRRGGBB.
    case ReadOp::RGB: reader.set(Id(id), 0x102030 * (id % 7 + 1)); break;
    default: break;
    }
  }
  // Distinct in-range integer choices: plateCount 3, impressions 2 and lineArtPlate 4. quality 4
  // is stored as 3, and softProof 4 is stored as 3 as well.
  const std::vector<std::pair<int, int>> ints = {
      {8, 3}, {9, 5}, {48, 2}, {57, 2}, {58, 2}, {59, 4}, {62, 3}, {90, 1}, {92, 4},
      {96, 1}, {97, 0}, {98, 1}, {99, 0}, {100, 6}, {101, 5}, {102, 3}, {107, 2},
      {110, 4}, {111, 1}, {112, 1}};
  for (const auto& [id, v] : ints) reader.set(Id(id), v);
  KalvotypeKernelParams_t block;
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &block));
  ExpectBlockMatches(block, reader, kLayout, 7.25f);
}

TEST(KernelParamBuilder, ReadsEveryIdInOrderWithItsOperationAndOneFrameTimeCall) {
  // The default frame time 0 is enough here, since only the calls are checked.
  FakeParamReader reader;
  KalvotypeKernelParams_t block;
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &block));

  // Expected sequence: ids in ascending order without 68 and 109, each with its operation. The
  // frame-time query comes right after id 24 and is recorded with id brightness because it has no
  // id of its own.
  std::vector<ReadCall> want;
  for (int id = 0; id < 114; ++id) {
    if (kSkippedIds.count(id)) continue;
    want.push_back({OpOf(id), Id(id)});
    if (id == 24) want.push_back({ReadOp::FrameTime, KalvParamId::brightness});
  }
  const std::vector<ReadCall>& got = reader.calls();
  // Asserting the length first keeps the index loop below in bounds.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(got[i] == want[i]) << "call " << i << ": got op " << static_cast<int>(got[i].op)
                                   << " id " << KalvIndex(got[i].id) << ", want op "
                                   << static_cast<int>(want[i].op) << " id "
                                   << KalvIndex(want[i].id);
  }
  EXPECT_EQ(reader.frameTimeCalls, 1);
}

TEST(KernelParamBuilder, NullBlockReadsNothing) {
  FakeParamReader reader;
  // A null block fails before any reader call, the frame time included.
  EXPECT_FALSE(KalvBuildKernelParams(reader, kLayout, nullptr));
  EXPECT_TRUE(reader.calls().empty());
  EXPECT_EQ(reader.frameTimeCalls, 0);
}

// A read failing at `failId` ends the build: earlier fields are set, that
// field and every later one is 0, nothing further is read and the colours are
// not linearised.
class FailingRead : public testing::TestWithParam<int> {};

TEST_P(FailingRead, StopsAtTheFirstFailureAndLeavesLaterFieldsZero) {
  const int failId = GetParam();
  FakeParamReader reader(kFrameTime);
  reader.set(KalvParamId::colorSpace, 2); // linearisation would change the colours
  // The failing read returns false without writing its output.
  reader.failOn(Id(failId));
  KalvotypeKernelParams_t block;
  // Prefilled with 0xCD so that unwritten words are non-zero. The expectations below require
  // zeros, so the block is cleared even when the build fails.
  std::memset(&block, 0xCD, sizeof block);
  EXPECT_FALSE(KalvBuildKernelParams(reader, kLayout, &block));

  ASSERT_FALSE(reader.calls().empty());
  // The last recorded call is the failing id, so no read follows a failure.
  EXPECT_EQ(KalvIndex(reader.calls().back().id), static_cast<uint32_t>(failId));
  // The frame time is queried after id 24's read, so only failures past 24 see it; a failure at 24
  // stops first.
  EXPECT_EQ(reader.frameTimeCalls, failId > 24 ? 1 : 0);

  for (const FieldSpec& f : kFields) {
    uint32_t want = 0;
    // Geometry words hold the layout values whatever the failure point.
    if (f.xf == Xf::Geometry) {
      want = GeometryWord(f, kLayout);
    } else if (f.xf == Xf::FrameTime) {
      want = failId > 24 ? Bits(kFrameTime) : 0u;
    } else if (f.owner >= 0 && f.owner < failId) {
      want = ExpectedWord(f, reader, kLayout, kFrameTime); // as read, never linearised
    }
    EXPECT_EQ(WordAt(block, f.offset), want) << f.name << " with a failure at id " << failId;
  }
}

// Failure points cover the first and last ids and the frame-time boundary at 24 and 25. They also
// cover each reader kind: angle 2, colour 42 and 69, popup 57, 90, 92 and 110, and int 62.
INSTANTIATE_TEST_SUITE_P(KernelParamBuilder, FailingRead,
                         testing::Values(0, 2, 24, 25, 42, 57, 62, 69, 90, 92, 110, 113));

TEST(KernelParamBuilder, SuccessWithoutOutputLeavesTheFieldZero) {
  FakeParamReader reader;
  for (KalvParamId id : {KalvParamId::gamma, KalvParamId::hue, KalvParamId::plateCount,
                         KalvParamId::dotShape, KalvParamId::plateCVisible, KalvParamId::inkM}) {
    // Silent reads report success but leave the output untouched.
    reader.silentOn(id);
  }
  KalvotypeKernelParams_t b;
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &b));
  // Silent fields of every reader kind (slider, angle, popup, bool and colour) come out 0.
  EXPECT_EQ(b.gamma, 0.0f);
  EXPECT_EQ(b.hueRad, 0.0f);
  EXPECT_EQ(b.plateCount, 2); // a cleared temporary (0) is then clamped
  EXPECT_EQ(b.dotShape, 0);
  EXPECT_EQ(b.plateVisible[0], 0);
  EXPECT_EQ(b.inkM[0], 0.0f);
  EXPECT_EQ(b.inkM[2], 0.0f);
  EXPECT_EQ(b.outputGamma, 1.3f); // neighbours unaffected
}

struct ClampCase {
  KalvParamId id;
  double read;
  size_t offset;
  int stored;
};

TEST(KernelParamBuilder, ClampsAndChoiceConversions) {
  // Each clamp is tried below, above and inside its range. quality only subtracts 1, so 4 gives 3
  // and 1 gives 0.
  const ClampCase cases[] = {
      {KalvParamId::lineArtPlate, 0, offsetof(KalvotypeKernelParams_t, lineArtPlate), 1},
      {KalvParamId::lineArtPlate, 9, offsetof(KalvotypeKernelParams_t, lineArtPlate), 6},
      {KalvParamId::lineArtPlate, 4, offsetof(KalvotypeKernelParams_t, lineArtPlate), 4},
      {KalvParamId::plateCount, 1, offsetof(KalvotypeKernelParams_t, plateCount), 2},
      {KalvParamId::plateCount, 5, offsetof(KalvotypeKernelParams_t, plateCount), 4},
      {KalvParamId::plateCount, 3, offsetof(KalvotypeKernelParams_t, plateCount), 3},
      {KalvParamId::impressions, 0, offsetof(KalvotypeKernelParams_t, impressions), 1},
      {KalvParamId::impressions, 7, offsetof(KalvotypeKernelParams_t, impressions), 3},
      {KalvParamId::impressions, 2, offsetof(KalvotypeKernelParams_t, impressions), 2},
      {KalvParamId::softProof, 1, offsetof(KalvotypeKernelParams_t, softProof), 0},
      {KalvParamId::softProof, 6, offsetof(KalvotypeKernelParams_t, softProof), 5},
      {KalvParamId::softProof, 9, offsetof(KalvotypeKernelParams_t, softProof), 5},
      {KalvParamId::softProof, -3, offsetof(KalvotypeKernelParams_t, softProof), 0},
      {KalvParamId::spotSeparation, 3, offsetof(KalvotypeKernelParams_t, spotSeparationMode), 2},
      {KalvParamId::spotSeparation, 0, offsetof(KalvotypeKernelParams_t, spotSeparationMode), 1},
      {KalvParamId::spotSeparation, 2, offsetof(KalvotypeKernelParams_t, spotSeparationMode), 2},
      {KalvParamId::quality, 4, offsetof(KalvotypeKernelParams_t, quality), 3},
      {KalvParamId::quality, 1, offsetof(KalvotypeKernelParams_t, quality), 0},
      // choices without a clamp are stored as read, even out of range
      {KalvParamId::screenType, 12, offsetof(KalvotypeKernelParams_t, screenType), 12},
      {KalvParamId::colorMode, 0, offsetof(KalvotypeKernelParams_t, colorMode), 0},
  };
  // A fresh reader per case, so only the one id differs from the defaults. The word is viewed as
  // int32 to compare as a signed value.
  for (const ClampCase& c : cases) {
    FakeParamReader reader;
    reader.set(c.id, c.read);
    KalvotypeKernelParams_t b;
    ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &b));
    EXPECT_EQ(static_cast<int32_t>(WordAt(b, c.offset)), c.stored)
        << "id " << KalvIndex(c.id) << " read as " << c.read;
  }
}

struct ScaleCase {
  KalvParamId id;
  double read;
  size_t offset;
  float stored; // exact
};

TEST(KernelParamBuilder, ScalingsGiveExactValues) {
  // 2^1 = 2 and 2^-1 = 0.5 are exact. ghost + 8 is lane 2, the Percent-scaled ghost opacity.
  // 1.5707964f and 0.7853982f are the floats nearest pi/2 and pi/4.
  const ScaleCase cases[] = {
      {KalvParamId::halftoneAspect, 100, offsetof(KalvotypeKernelParams_t, halftoneAspect), 2.0f},
      {KalvParamId::halftoneAspect, -100, offsetof(KalvotypeKernelParams_t, halftoneAspect), 0.5f},
      {KalvParamId::halftoneAspect, 0, offsetof(KalvotypeKernelParams_t, halftoneAspect), 1.0f},
      {KalvParamId::qualityMaster, 10, offsetof(KalvotypeKernelParams_t, qualityMaster), 1.0f},
      {KalvParamId::qualityMaster, 0, offsetof(KalvotypeKernelParams_t, qualityMaster), 0.0f},
      {KalvParamId::tacLimit, 300, offsetof(KalvotypeKernelParams_t, tacLimit), 3.0f},
      {KalvParamId::lightElevation, 90, offsetof(KalvotypeKernelParams_t, lightElevation), 1.5707964f},
      {KalvParamId::lightElevation, 45, offsetof(KalvotypeKernelParams_t, lightElevation), 0.7853982f},
      {KalvParamId::ghostOpacity, 50, offsetof(KalvotypeKernelParams_t, ghost) + 8, 0.5f},
      // values outside the catalogue range are scaled, not clamped
      {KalvParamId::mixFactor, 250, offsetof(KalvotypeKernelParams_t, mixFactor), 250.0f * 0.01f},
      {KalvParamId::scale, -7, offsetof(KalvotypeKernelParams_t, scale), -7.0f},
  };
  // Compared as floats with ==, so the builder must produce each listed value exactly.
  for (const ScaleCase& c : cases) {
    FakeParamReader reader;
    reader.set(c.id, c.read);
    KalvotypeKernelParams_t b;
    ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &b));
    EXPECT_EQ(AsFloat(WordAt(b, c.offset)), c.stored)
        << "id " << KalvIndex(c.id) << " read as " << c.read;
  }
}

struct GeometryCase {
  KalvImageLayout layout;
  int hostPixelLayout;
  int fullWidth;
  int fullHeight;
};

TEST(KernelParamBuilder, GeometryCopiesAndFallbacks) {
  // Pixel layouts 2, 1, 3 and 0 give 2, 1, 1 and 1. Full sizes of 0, -1 or -5 fall back to 64 and
  // 32, while 128 by 96 and 200 by 100 pass through. All other members are copied unchanged.
  const GeometryCase cases[] = {
      {{64, 32, 0, 2, 70, 80, 0, -1, 3, 4, 11, 12}, 2, 64, 32},
      {{64, 32, 1, 1, 70, 80, 128, 96, 3, 4, 11, 12}, 1, 128, 96},
      {{64, 32, 0, 3, 70, 80, -5, 0, 0, 0, 0, 0}, 1, 64, 32},
      {{64, 32, 0, 0, 64, 64, 200, 100, 136, 68, 0, 0}, 1, 200, 100},
  };
  for (const GeometryCase& c : cases) {
    FakeParamReader reader;
    KalvotypeKernelParams_t b;
    ASSERT_TRUE(KalvBuildKernelParams(reader, c.layout, &b));
    EXPECT_EQ(b.hostPixelLayout, c.hostPixelLayout) << "pixelLayout " << c.layout.pixelLayout;
    EXPECT_EQ(b.fullWidth, c.fullWidth);
    EXPECT_EQ(b.fullHeight, c.fullHeight);
    EXPECT_EQ(b.width, c.layout.width);
    EXPECT_EQ(b.height, c.layout.height);
    EXPECT_EQ(b.in16f, c.layout.in16f);
    EXPECT_EQ(b.srcPitch, c.layout.srcPitch);
    EXPECT_EQ(b.dstPitch, c.layout.dstPitch);
    EXPECT_EQ(b.outputOriginX, c.layout.outputOriginX);
    EXPECT_EQ(b.outputOriginY, c.layout.outputOriginY);
    EXPECT_EQ(b.srcBasePixel, c.layout.srcBasePixel);
    EXPECT_EQ(b.dstBasePixel, c.layout.dstBasePixel);
  }
}

// ---- linearisation ----

namespace {

// Reference curve in float: clamp to [0, 1], then c / 12.92 below 0.04045 and ((c + 0.055) /
// 1.055)^2.4 from there up. For example, 0.04 gives about 0.0030960.
float SrgbToLinear(float v) {
  const float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Every word of a block set to a distinct non-zero pattern.
KalvotypeKernelParams_t PatternBlock() {
  // The word at offset off holds 0.001 × (off + 4), e.g. 0.004 at 0 and 0.008 at 4. The words are
  // non-zero, so a cleared word shows, and distinct, so a moved word shows.
  KalvotypeKernelParams_t b;
  for (size_t off = 0; off < sizeof b; off += 4) {
    const float v = 0.001f * static_cast<float>(off + 4);
    std::memcpy(reinterpret_cast<unsigned char*>(&b) + off, &v, 4);
  }
  return b;
}

// Base offsets of the six three-lane colours, in the order the channel list below fills them.
const size_t kColorOffsets[] = {
    offsetof(KalvotypeKernelParams_t, inkC), offsetof(KalvotypeKernelParams_t, inkM),
    offsetof(KalvotypeKernelParams_t, inkY), offsetof(KalvotypeKernelParams_t, inkK),
    offsetof(KalvotypeKernelParams_t, paperColor), offsetof(KalvotypeKernelParams_t, paperTone)};

} // namespace

TEST(Linearize, ConvertsExactlyTheSixColoursWhenLinearSpaceIsChosen) {
  KalvotypeKernelParams_t b = PatternBlock();
  // Mode 2 is the one that converts; the next test shows 0, 1 and 3 leaving the block alone.
  b.colorSpaceMode = 2;
  // Eighteen channels, three per colour, including values at and near the 0.04045 branch point and
  // values outside [0, 1].
  const float channels[] = {0.04045f, 0.04f, 1.5f, -0.2f, 0.5f, 1.0f, 0.0f, 0.2f, 0.9f,
                            0.7f, 0.04044f, 0.3f, 0.1f, 0.6f, 0.8f, 0.25f, 0.75f, 0.95f};
  std::set<size_t> colorWords;
  int k = 0;
  for (size_t base : kColorOffsets) {
    for (int lane = 0; lane < 3; ++lane) {
      std::memcpy(reinterpret_cast<unsigned char*>(&b) + base + 4 * lane, &channels[k++], 4);
      colorWords.insert(base + 4 * lane);
    }
  }
  // Kept to check that every non-colour word stays bit for bit as it was.
  const KalvotypeKernelParams_t before = b;
  KalvLinearizeKernelColorsIfNeeded(b);

  k = 0;
  for (size_t base : kColorOffsets) {
    for (int lane = 0; lane < 3; ++lane, ++k) {
      // Exact equality, so the linearisation must match the float reference in every bit.
      EXPECT_EQ(AsFloat(WordAt(b, base + 4 * lane)), SrgbToLinear(channels[k]))
          << "colour at offset " << base << " lane " << lane;
    }
  }
  for (size_t off = 0; off < sizeof b; off += 4) {
    if (!colorWords.count(off)) {
      EXPECT_EQ(WordAt(b, off), WordAt(before, off)) << "offset " << off;
    }
  }
  // Around the sRGB curve's branch point: 0.04045 takes the power segment and
  // lands on 0.0031308, where the inverse curve's linear segment ends; 0.04,
  // just below, takes the linear segment (c / 12.92); 1.5 and -0.2 are clamped
  // to 1 and 0 first.
  EXPECT_EQ(b.inkC[0], std::pow((0.04045f + 0.055f) / 1.055f, 2.4f));
  EXPECT_NEAR(b.inkC[0], 0.0031308f, 1e-7f);
  EXPECT_EQ(b.inkC[1], 0.04f / 12.92f);
  EXPECT_EQ(b.inkC[2], 1.0f);
  // inkM lane 0 received -0.2, which is clamped to 0.
  EXPECT_EQ(b.inkM[0], 0.0f);
}

TEST(Linearize, LeavesTheBlockUntouchedOtherwise) {
  // Any mode other than 2 leaves the whole block byte for byte unchanged.
  for (int mode : {1, 0, 3}) {
    KalvotypeKernelParams_t b = PatternBlock();
    b.colorSpaceMode = mode;
    const KalvotypeKernelParams_t before = b;
    KalvLinearizeKernelColorsIfNeeded(b);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "colorSpaceMode " << mode;
  }
}

TEST(Linearize, BuilderLinearisesTheColoursAsItsLastStep) {
  FakeParamReader reader;
  reader.set(KalvParamId::colorSpace, 2);
  // setRgb bypasses packing, so channels outside [0, 1] such as 1.25 reach the builder and
  // exercise the clamp.
  reader.setRgb(KalvParamId::inkY, KalvFloat3_t{0.04045f, 0.04f, 1.25f});
  KalvotypeKernelParams_t b;
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &b));
  EXPECT_EQ(b.inkY[0], SrgbToLinear(0.04045f));
  EXPECT_EQ(b.inkY[1], 0.04f / 12.92f);
  EXPECT_EQ(b.inkY[2], 1.0f);
  // Catalogue-default colours are converted as well, e.g. inkC green 170/255 and paperTone red
  // 120/255.
  EXPECT_EQ(b.inkC[1], SrgbToLinear(170.0f / 255.0f));
  EXPECT_EQ(b.paperTone[0], SrgbToLinear(120.0f / 255.0f));
  // A Percent-scaled opacity of 85 sits among the colour words but is left as scaled.
  EXPECT_EQ(b.inkCOpacity, 85.0f * 0.01f); // not a colour

  FakeParamReader passthrough;
  passthrough.setRgb(KalvParamId::inkY, KalvFloat3_t{0.04045f, 0.04f, 1.25f});
  // Rebuilding into the same block overwrites the linearised values. The default colour space
  // skips the conversion, and with it the clamp.
  ASSERT_TRUE(KalvBuildKernelParams(passthrough, kLayout, &b));
  EXPECT_EQ(b.inkY[2], 1.25f); // stored exactly as read
  EXPECT_EQ(b.inkC[1], 170.0f / 255.0f);
}
