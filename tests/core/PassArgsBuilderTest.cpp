// The pass argument builders: every member's source in the block, the derived
// values (spot inks, hue in degrees, print-fidelity loss, drum phase, plate
// masks, window and full-frame fields) and Pass 3's pitch wiring.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "core/KalvPassArgs.h"

namespace {

using P = KalvotypeKernelParams_t;

// Reads four raw bytes through memcpy, so int and float members are compared by bit pattern
// without aliasing or alignment trouble. At this level 0.0f and -0.0f differ.
uint32_t WordAt(const void* record, size_t offset) {
  uint32_t w;
  std::memcpy(&w, static_cast<const unsigned char*>(record) + offset, 4);
  return w;
}

// A block whose every word is distinct, with plausible geometry and choices.
P DistinctBlock() {
  P b;
  // Each word first gets 0.25 + 0.125 × its index, so word 0 is 0.25 and word 1 is 0.375. These
  // values are exact in float and all different, so a member copied from the wrong float word
  // shows a different value. The fields set after the loop replace the pattern with integer
  // choices and geometry.
  for (size_t off = 0; off < sizeof b; off += 4) {
    const float v = 0.25f + 0.125f * static_cast<float>(off / 4);
    std::memcpy(reinterpret_cast<unsigned char*>(&b) + off, &v, 4);
  }
  b.width = 256;
  b.height = 144;
  b.srcPitch = 300;
  b.dstPitch = 310;
  b.in16f = 0;
  b.dotShape = 3;
  b.screenType = 4;
  b.overprintMode = 2;
  b.colorMode = 2;
  b.plateCount = 3;
  b.colorSpaceMode = 2;
  b.quality = 1;
  b.plateVisible[0] = 1;
  b.plateVisible[1] = 0;
  b.plateVisible[2] = 7;
  b.plateVisible[3] = 0;
  // _reserved0, cbSim and showThrough are zeroed here, and the Pass 3 test checks those members
  // for zero directly.
  b._reserved0 = 0;
  b.proofMode = 5;
  b.paperType = 4;
  b.impressions = 2;
  b.cbSim = 0;
  b.showThrough = 0.0f;
  b.softProof = 3;
  b.negativeOutput = 1;
  b.reversePrint = 0;
  b.backgroundMode = 3;
  b.spotSeparationMode = 2;
  b.lineArtPlate = 5;
  b.hostPixelLayout = 2;
  b.fullWidth = 1024;
  b.fullHeight = 576;
  b.outputOriginX = 384;
  b.outputOriginY = 216;
  b.srcBasePixel = 41;
  b.dstBasePixel = 43;
  b.qualityMaster = 1.0f;
  return b;
}

// One copied member: its name for failure messages, its offset in a pass record, and the offset of
// the block word it must equal.
struct Copy {
  const char* name;
  size_t argOffset;
  size_t blockOffset;
};

// Each macro pairs a pass-record member with a block field through offsetof, so a table row keeps
// pointing at the right bytes if either layout moves.
#define C1(member, field) {#member, offsetof(KalvPass1Args, member), offsetof(P, field)}
#define C2(member, field) {#member, offsetof(KalvPass2Args, member), offsetof(P, field)}
#define C3(member, field) {#member, offsetof(KalvPass3Args, member), offsetof(P, field)}

// Members that are straight copies of a block word.
const Copy kPass1Copies[] = {
    C1(in16f, in16f), C1(brightness, brightness), C1(contrast, contrast),
    C1(saturation, saturation), C1(valueDelta, valueDelta), C1(gamma, gamma),
    C1(enrichDarkTones, enrichDarkTones), C1(colorMode, colorMode),
    C1(spotPlateCount, plateCount), C1(magZoom, magZoom), C1(magCenterX, magCenter[0]),
    C1(magCenterY, magCenter[1]), C1(colorSpaceMode, colorSpaceMode),
    C1(spotSeparationMode, spotSeparationMode), C1(lineArtPlate, lineArtPlate),
    C1(lineArtThreshold, lineArtThreshold), C1(lineArtStrength, lineArtStrength),
    C1(hostPixelLayout, hostPixelLayout), C1(inFullWidth, fullWidth),
    C1(inFullHeight, fullHeight), C1(inOutputOriginX, outputOriginX),
    C1(inOutputOriginY, outputOriginY), C1(inSrcBasePixel, srcBasePixel),
};

// Plate angles, rotations, skews and factors map block lanes 0 to 3 onto the C, M, Y and K members
// in that order.
const Copy kPass2Copies[] = {
    C2(in16f, in16f), C2(scale, scale), C2(dotShape, dotShape),
    C2(halftoneIntensity, halftoneIntensity), C2(softness, softness),
    C2(halftoneAspect, halftoneAspect), C2(dotSmoothness, dotSmoothness),
    C2(screenType, screenType), C2(specksSize, specksSize), C2(quality, quality),
    C2(angleC, plateAngleRad[0]), C2(angleM, plateAngleRad[1]), C2(angleY, plateAngleRad[2]),
    C2(angleK, plateAngleRad[3]), C2(rotC, plateRotRad[0]), C2(rotM, plateRotRad[1]),
    C2(rotY, plateRotRad[2]), C2(rotK, plateRotRad[3]), C2(skewC, plateSkew[0]),
    C2(skewM, plateSkew[1]), C2(skewY, plateSkew[2]), C2(skewK, plateSkew[3]),
    C2(factorC, plateFactor[0]), C2(factorM, plateFactor[1]), C2(factorY, plateFactor[2]),
    C2(factorK, plateFactor[3]), C2(magZoom, magZoom), C2(magCenterX, magCenter[0]),
    C2(magCenterY, magCenter[1]), C2(inFullWidth, fullWidth), C2(inFullHeight, fullHeight),
    C2(inOutputOriginX, outputOriginX), C2(inOutputOriginY, outputOriginY),
};

// Both the inOutputOrigin and the inInputOrigin members are expected to come from the block's
// output origin, and inOrigBasePixel from srcBasePixel.
const Copy kPass3Copies[] = {
    C3(in16f, in16f), C3(inkCx, inkC[0]), C3(inkCy, inkC[1]), C3(inkCz, inkC[2]),
    C3(inkMx, inkM[0]), C3(inkMy, inkM[1]), C3(inkMz, inkM[2]), C3(inkYx, inkY[0]),
    C3(inkYy, inkY[1]), C3(inkYz, inkY[2]), C3(inkKx, inkK[0]), C3(inkKy, inkK[1]),
    C3(inkKz, inkK[2]), C3(inkIntensity, mixFactor), C3(multiplyK, multiplyK),
    C3(inkColorFactor, inkColorFactor), C3(paperColorX, paperColor[0]),
    C3(paperColorY, paperColor[1]), C3(paperColorZ, paperColor[2]),
    C3(paperStructure, paperStructure), C3(paperScale, paperScale),
    C3(paperCrumpling, paperCrumpling), C3(paperTone, paperToneAmount),
    C3(paperToneR, paperTone[0]), C3(paperToneG, paperTone[1]), C3(paperToneB, paperTone[2]),
    C3(inkFade, inkFade), C3(fadeDirRad, fadeDirRad), C3(colorInconsistency, colorIncon),
    C3(specksSize, specksSize), C3(darkSpecks, darkSpecks), C3(dotGain, dotGain),
    C3(rollerAmount, rollerAmount), C3(rollerFreq, rollerFreq),
    C3(rollerAngleRad, rollerAngleRad), C3(overprintMode, overprintMode),
    C3(inkOpacityC, inkCOpacity), C3(inkOpacityM, inkMOpacity), C3(inkOpacityY, inkYOpacity),
    C3(inkOpacityK, inkKOpacity), C3(tacLimit, tacLimit), C3(inkPool, inkPool),
    C3(haloRadius, haloRadius), C3(haloIntensity, haloIntensity),
    C3(ghostOffsetX, ghost[0]), C3(ghostOffsetY, ghost[1]), C3(ghostOpacity, ghost[2]),
    C3(reticulation, reticulation), C3(reticulationScale, reticulationScale),
    C3(showThrough, showThrough), C3(lightIntensity, lightIntensity),
    C3(lightAngleRad, lightAngleRad), C3(lightElevation, lightElevation),
    C3(ambientLight, ambientLight), C3(threePointLighting, threePointLight),
    C3(outputGamma, outputGamma), C3(quality, quality), C3(magZoom, magZoom),
    C3(magCenterX, magCenter[0]), C3(magCenterY, magCenter[1]), C3(proofMode, proofMode),
    C3(paperType, paperType), C3(colorSpaceMode, colorSpaceMode), C3(inkCurveC, inkCurveC),
    C3(inkCurveM, inkCurveM), C3(inkCurveY, inkCurveY), C3(inkCurveK, inkCurveK),
    C3(impressions, impressions), C3(impressionJitter, impressionJitter), C3(cbSim, cbSim),
    C3(softProof, softProof), C3(negativeOutput, negativeOutput),
    C3(reversePrint, reversePrint), C3(inkDrift, inkDrift), C3(frameTimeSec, frameTime),
    C3(backgroundMode, backgroundMode), C3(reserved0, _reserved0),
    C3(hostPixelLayout, hostPixelLayout), C3(inFullWidth, fullWidth),
    C3(inFullHeight, fullHeight), C3(inOutputOriginX, outputOriginX),
    C3(inOutputOriginY, outputOriginY), C3(inOrigBasePixel, srcBasePixel),
    C3(inDstBasePixel, dstBasePixel), C3(inInputOriginX, outputOriginX),
    C3(inInputOriginY, outputOriginY),
};
#undef C1
#undef C2
#undef C3

// Compares the word of each listed member with its block word, and tags any failure with the pass
// and member name.
template <size_t N>
void ExpectCopies(const void* args, const P& block, const Copy (&copies)[N], const char* pass) {
  for (const Copy& c : copies) {
    EXPECT_EQ(WordAt(args, c.argOffset), WordAt(&block, c.blockOffset)) << pass << " " << c.name;
  }
}

constexpr unsigned kW = 200;
constexpr unsigned kH = 120;

} // namespace

TEST(Pass1Args, MembersComeFromTheBlockAndTheCall) {
  const P b = DistinctBlock();
  KalvPass1Args a;
  // Filled with 0xEE first, so a member the builder skips cannot match its block word by chance.
  std::memset(&a, 0xEE, sizeof a);
  KalvBuildPass1Args(&b, 512, 264, kW, kH, &a);
  ExpectCopies(&a, b, kPass1Copies, "pass 1");
  // Each spot ink takes the three channels of the matching ink colour plus a fixed fourth lane of
  // 1.
  const float* spots[4] = {a.spotInk0, a.spotInk1, a.spotInk2, a.spotInk3};
  const float* inks[4] = {b.inkC, b.inkM, b.inkY, b.inkK};
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(spots[i][c], inks[i][c]) << "spot ink " << i;
    EXPECT_EQ(spots[i][3], 1.0f) << "spot ink " << i;
  }
  // Exact float equality: the result must match hueRad times this single-precision constant.
  EXPECT_EQ(a.hueDeg, b.hueRad * 57.2957763671875f);
  // Pitches and grid size come from the call, not from the block.
  EXPECT_EQ(a.inSrcPitch, 512);
  EXPECT_EQ(a.inDstPitch, 264);
  EXPECT_EQ(a.inWidth, kW);
  EXPECT_EQ(a.inHeight, kH);
}

TEST(Pass1Args, HueIsConvertedWithTheFloatNearestTo180OverPi) {
  P b = DistinctBlock();
  b.hueRad = 3.14159274f; // float(pi)
  KalvPass1Args a;
  KalvBuildPass1Args(&b, 1, 1, 1, 1, &a);
  EXPECT_EQ(a.hueDeg, 3.14159274f * 57.2957763671875f);
  // With float(pi), the product lands within 1e-4 of 180 degrees.
  EXPECT_NEAR(a.hueDeg, 180.0f, 1e-4f);
}

TEST(Pass2Args, FullFidelityPassesDistortionSpecksAndOffsetsThrough) {
  P b = DistinctBlock();
  // A qualityMaster of 1 means no print-fidelity loss, so distortion, specks and offsets pass
  // through unchanged.
  b.qualityMaster = 1.0f;
  b.distortion = 0.4f;
  b.specksAmt = 0.3f;
  KalvPass2Args a;
  std::memset(&a, 0xEE, sizeof a);
  KalvBuildPass2Args(&b, 256, 258, kW, kH, &a);
  ExpectCopies(&a, b, kPass2Copies, "pass 2");
  EXPECT_EQ(a.distortion, b.distortion);
  EXPECT_EQ(a.specksAmount, b.specksAmt);
  // Offsets interleave x and y per plate: block lane i feeds the member pair for C, M, Y and K in
  // turn.
  const float offs[8] = {a.offCX, a.offCY, a.offMX, a.offMY, a.offYX, a.offYY, a.offKX, a.offKY};
  const float want[8] = {b.plateOffsetX[0], b.plateOffsetY[0], b.plateOffsetX[1],
                         b.plateOffsetY[1], b.plateOffsetX[2], b.plateOffsetY[2],
                         b.plateOffsetX[3], b.plateOffsetY[3]};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(offs[i], want[i]) << "offset member " << i;
  // The drum phase is drumAnimSpeed times frameTime.
  EXPECT_EQ(a.drumAnimW, b.drumAnimSpeed * b.frameTime);
  EXPECT_EQ(a.inSrcPitch, 256);
  EXPECT_EQ(a.inDstPitch, 258);
  EXPECT_EQ(a.inWidth, kW);
  EXPECT_EQ(a.inHeight, kH);
}

// One set of fidelity inputs, with the distortion, specks and eight offset members it must
// produce.
struct FidelityCase {
  float qualityMaster;
  float distortion;
  float specksAmt;
  float offset; // every plate offset, x and y
  float wantDistortion;
  float wantSpecks;
  float wantOffsets[8]; // C x, C y, M x, M y, Y x, Y y, K x, K y
};

TEST(Pass2Args, PrintFidelityLossDegradesTheScreen) {
  // The cases encode a loss L = 1 − clamp(qualityMaster, 0, 1), giving distortion (1 + L)·d +
  // 0.3·L and specks s + 0.35·L, each capped at 1. For qualityMaster 0 and d 0.2 this is 0.4 + 0.3
  // = 0.7. At 1.5 the clamp gives L = 0, so the offset of 2 stays 2. In the capped case, 0.5·2 +
  // 0.3 = 1.3 becomes 1.
  const FidelityCase cases[] = {
      // no fidelity, zero offsets: only the full-loss shifts remain, 15 pixels
      // times each member's factor (C -1, 0.55; M 0.85, -0.45; Y -0.6, -0.9;
      // K 0.95, 0.7), pulling the four plates out of register four ways
      {0.0f, 0.2f, 0.1f, 0.0f, 0.2f * 2.0f + 0.3f, 0.35f + 0.1f,
       {-15.0f, 8.25f, 12.75f, -6.75f, -9.0f, -13.5f, 14.25f, 10.5f}},
      // out-of-range fidelity is clamped before the loss is formed
      {-0.2f, 0.2f, 0.1f, 0.0f, 0.2f * 2.0f + 0.3f, 0.35f + 0.1f,
       {-15.0f, 8.25f, 12.75f, -6.75f, -9.0f, -13.5f, 14.25f, 10.5f}},
      {1.5f, 0.2f, 0.1f, 2.0f, 0.2f, 0.1f, {2, 2, 2, 2, 2, 2, 2, 2}},
      // half fidelity: (1 + L) d + 0.3 L; offsets o (1 + 2L) + 15 L k
      {0.5f, 0.5f, 0.0f, 1.0f, 0.9f, 0.35f * 0.5f,
       {2.0f - 7.5f, 2.0f + 7.5f * 0.55f, 2.0f + 7.5f * 0.85f, 2.0f - 7.5f * 0.45f,
        2.0f - 7.5f * 0.6f, 2.0f - 7.5f * 0.9f, 2.0f + 7.5f * 0.95f, 2.0f + 7.5f * 0.7f}},
      // capped at 1
      {0.0f, 0.5f, 0.9f, -1.0f, 1.0f, 1.0f,
       {-3.0f - 15.0f, -3.0f + 8.25f, -3.0f + 12.75f, -3.0f - 6.75f, -3.0f - 9.0f,
        -3.0f - 13.5f, -3.0f + 14.25f, -3.0f + 10.5f}},
  };
  for (const FidelityCase& c : cases) {
    P b = DistinctBlock();
    b.qualityMaster = c.qualityMaster;
    b.distortion = c.distortion;
    b.specksAmt = c.specksAmt;
    // One offset is used for all eight lanes, so the expected offsets differ only by each member's
    // factor.
    for (int i = 0; i < 4; ++i) b.plateOffsetX[i] = b.plateOffsetY[i] = c.offset;
    KalvPass2Args a;
    KalvBuildPass2Args(&b, 1, 1, kW, kH, &a);
    // EXPECT_FLOAT_EQ allows a few ulps, since sums such as 0.2·2 + 0.3 need not round the same
    // way.
    EXPECT_FLOAT_EQ(a.distortion, c.wantDistortion) << "qualityMaster " << c.qualityMaster;
    EXPECT_FLOAT_EQ(a.specksAmount, c.wantSpecks) << "qualityMaster " << c.qualityMaster;
    const float offs[8] = {a.offCX, a.offCY, a.offMX, a.offMY, a.offYX, a.offYY, a.offKX, a.offKY};
    for (int i = 0; i < 8; ++i) {
      EXPECT_FLOAT_EQ(offs[i], c.wantOffsets[i])
          << "qualityMaster " << c.qualityMaster << " offset member " << i;
    }
  }
}

TEST(Pass2Args, ZeroFidelityShiftsAreExactInSinglePrecision) {
  P b = DistinctBlock();
  b.qualityMaster = 0.0f;
  for (int i = 0; i < 4; ++i) b.plateOffsetX[i] = b.plateOffsetY[i] = 0.0f;
  KalvPass2Args a;
  KalvBuildPass2Args(&b, 1, 1, kW, kH, &a);
  // With zero offsets and full loss, each shift is 15 times its factor, for example 15 × 0.55 =
  // 8.25. These values are exactly representable in float, and plain equality requires them to the
  // bit.
  EXPECT_EQ(a.offCX, -15.0f);
  EXPECT_EQ(a.offCY, 8.25f);
  EXPECT_EQ(a.offMX, 12.75f);
  EXPECT_EQ(a.offMY, -6.75f);
  EXPECT_EQ(a.offYX, -9.0f);
  EXPECT_EQ(a.offYY, -13.5f);
  EXPECT_EQ(a.offKX, 14.25f);
  EXPECT_EQ(a.offKY, 10.5f);
}

TEST(Pass3Args, MembersComeFromTheBlockAndPitchesAreWiredInOrder) {
  const P b = DistinctBlock();
  KalvPass3Args a;
  std::memset(&a, 0xEE, sizeof a);
  // Four distinct pitches reveal the order the builder takes them in: halftone, source frame,
  // halo, destination.
  KalvBuildPass3Args(&b, 11, 22, 33, 44, kW, kH, &a);
  ExpectCopies(&a, b, kPass3Copies, "pass 3");
  EXPECT_EQ(a.inSrcPitch, 11);  // halftone
  EXPECT_EQ(a.inOrigPitch, 22); // source frame
  EXPECT_EQ(a.inHaloPitch, 33); // halo
  EXPECT_EQ(a.inDstPitch, 44);
  EXPECT_EQ(a.inWidth, kW);
  EXPECT_EQ(a.inHeight, kH);
  // The output window takes the pass grid size.
  EXPECT_EQ(a.inOutputWindowWidth, kW);
  EXPECT_EQ(a.inOutputWindowHeight, kH);
  EXPECT_EQ(a.drumAnimW, b.drumAnimSpeed * b.frameTime);
  // These three were zeroed in the block, so the checks confirm zeros rather than the 0xEE fill.
  EXPECT_EQ(a.reserved0, 0);
  EXPECT_EQ(a.showThrough, 0.0f);
  EXPECT_EQ(a.cbSim, 0);
}

TEST(Pass3Args, PlateMasksFollowVisibility) {
  // Any nonzero lane, negative included, gives a mask of 1 and zero gives 0. The last case maps
  // -1, 2, 0, 5 to 1, 1, 0, 1.
  const int lanes[][4] = {{1, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {-1, 2, 0, 5}};
  const float masks[][4] = {{1, 0, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 0, 1}};
  for (int c = 0; c < 4; ++c) {
    P b = DistinctBlock();
    for (int i = 0; i < 4; ++i) b.plateVisible[i] = lanes[c][i];
    KalvPass3Args a;
    KalvBuildPass3Args(&b, 1, 1, 1, 1, kW, kH, &a);
    EXPECT_EQ(a.plateMaskC, masks[c][0]) << "case " << c;
    EXPECT_EQ(a.plateMaskM, masks[c][1]) << "case " << c;
    EXPECT_EQ(a.plateMaskY, masks[c][2]) << "case " << c;
    EXPECT_EQ(a.plateMaskK, masks[c][3]) << "case " << c;
  }
}

// A hand-filled block with no full size takes the pass grid in all three.
TEST(PassArgs, MissingFullSizeFallsBackToTheGrid) {
  P b = DistinctBlock();
  // Zero and negative full sizes both count as missing.
  b.fullWidth = 0;
  b.fullHeight = -4;
  KalvPass1Args a1;
  KalvPass2Args a2;
  KalvPass3Args a3;
  KalvBuildPass1Args(&b, 1, 1, kW, kH, &a1);
  KalvBuildPass2Args(&b, 1, 1, kW, kH, &a2);
  KalvBuildPass3Args(&b, 1, 1, 1, 1, kW, kH, &a3);
  EXPECT_EQ(a1.inFullWidth, kW);
  EXPECT_EQ(a1.inFullHeight, kH);
  EXPECT_EQ(a2.inFullWidth, kW);
  EXPECT_EQ(a2.inFullHeight, kH);
  EXPECT_EQ(a3.inFullWidth, kW);
  EXPECT_EQ(a3.inFullHeight, kH);
}

TEST(PassArgs, NullPointersLeaveTheRecordAlone) {
  KalvPass1Args a1;
  std::memset(&a1, 0x5A, sizeof a1);
  // A null block must leave every byte of the record as it was, checked against this copy taken
  // before the call.
  const KalvPass1Args before = a1;
  KalvBuildPass1Args(nullptr, 1, 1, kW, kH, &a1);
  EXPECT_EQ(std::memcmp(&a1, &before, sizeof a1), 0);
  const P b = DistinctBlock();
  // With a null output record, the call only has to return.
  KalvBuildPass2Args(&b, 1, 1, kW, kH, nullptr); // must not crash
  KalvBuildPass3Args(&b, 1, 1, 1, 1, kW, kH, nullptr);
}

// Every member of every record is written: a record pre-filled with a
// pattern holds no trace of it afterwards.
TEST(PassArgs, EveryMemberIsWritten) {
  const P b = DistinctBlock();
  KalvPass1Args a1;
  KalvPass2Args a2;
  KalvPass3Args a3;
  std::memset(&a1, 0xEE, sizeof a1);
  std::memset(&a2, 0xEE, sizeof a2);
  std::memset(&a3, 0xEE, sizeof a3);
  KalvBuildPass1Args(&b, 1, 1, kW, kH, &a1);
  KalvBuildPass2Args(&b, 1, 1, kW, kH, &a2);
  KalvBuildPass3Args(&b, 1, 1, 1, 1, kW, kH, &a3);
  // Any word still reading 0xEEEEEEEE was never written. Padding counts too, so every 4-byte slot
  // must be set.
  for (size_t off = 0; off < sizeof a1; off += 4) EXPECT_NE(WordAt(&a1, off), 0xEEEEEEEEu) << off;
  for (size_t off = 0; off < sizeof a2; off += 4) EXPECT_NE(WordAt(&a2, off), 0xEEEEEEEEu) << off;
  for (size_t off = 0; off < sizeof a3; off += 4) EXPECT_NE(WordAt(&a3, off), 0xEEEEEEEEu) << off;
}
