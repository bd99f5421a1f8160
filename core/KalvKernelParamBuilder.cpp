/*
 * Fills the kernel parameter block from a host-neutral reader by walking kSteps, a constexpr table
 * with one row per kernel id giving the reader method, the conversion and the byte offset of the
 * destination. KalvBuildKernelParams zeroes the block, copies the geometry, runs each row through
 * RunStep, stores the frame time after the drumAnimSpeed row and finally linearises colours.
 * RunStep does a float, int or RGB read, converts it through StoreFloat or StoreInt, and writes
 * the bytes with Put. A compile-time check makes the table order the id order.
 */
#include "core/KalvKernelParamBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// How a parameter is asked for.
enum class Read : uint8_t { Slider, Int, Popup, Bool, Angle, Rgb, Skip };

// How the value read is turned into the block's value.
enum class Store : uint8_t {
  AsRead,
  Percent,        // x 0.01
  Tenth,          // x 0.1
  DegToRad,       // x pi/180
  Pow2Percent,    // 2 raised to (x 0.01)
  SpotSeparation, // 2 if >= 2, else 1
  Clamp1To6,
  Clamp2To4,
  Clamp1To3,
  Minus1,         // 1-based choice to 0-based
  SoftProof,      // clamped to 1..6, then 0-based
  Nothing,        // retired control: never read, stays 0
};

// One table row: the reader method, the conversion and the destination. StoreFloat handles only
// float conversions and StoreInt only int ones, so a conversion paired with the other kind of read
// falls to the default and stores the value unchanged.
struct Step {
  KalvParamId id;
  Read read;
  Store store;
  uint16_t offset; // byte offset of the destination in the block
};

// Byte offset of a block field, narrowed to the 16-bit Step offset.
#define F(field) static_cast<uint16_t>(offsetof(KalvotypeKernelParams_t, field))
// Steps four bytes per lane, matching the 4-byte float or int that Put writes; LANE(plateAngleRad,
// 2) is the field offset plus 8.
#define LANE(field, lane) static_cast<uint16_t>(offsetof(KalvotypeKernelParams_t, field) + 4 * (lane))
using I = KalvParamId;

// One step per kernel id, in read order.
constexpr Step kSteps[kKalvParamIdCount] = {
  {I::brightness, Read::Slider, Store::AsRead, F(brightness)},
  {I::contrast, Read::Slider, Store::AsRead, F(contrast)},
  {I::hue, Read::Angle, Store::AsRead, F(hueRad)},
  {I::saturation, Read::Slider, Store::AsRead, F(saturation)},
  {I::valueDelta, Read::Slider, Store::AsRead, F(valueDelta)},
  {I::gamma, Read::Slider, Store::AsRead, F(gamma)},
  {I::enrichDarkTones, Read::Slider, Store::Percent, F(enrichDarkTones)},
  {I::scale, Read::Slider, Store::AsRead, F(scale)},
  {I::dotShape, Read::Popup, Store::AsRead, F(dotShape)},
  {I::screenType, Read::Popup, Store::AsRead, F(screenType)},
  {I::dotGain, Read::Slider, Store::AsRead, F(dotGain)},
  {I::angleC, Read::Angle, Store::AsRead, LANE(plateAngleRad, 0)},
  {I::angleM, Read::Angle, Store::AsRead, LANE(plateAngleRad, 1)},
  {I::angleY, Read::Angle, Store::AsRead, LANE(plateAngleRad, 2)},
  {I::angleK, Read::Angle, Store::AsRead, LANE(plateAngleRad, 3)},
  {I::halftoneIntensity, Read::Slider, Store::Percent, F(halftoneIntensity)},
  {I::softness, Read::Slider, Store::Percent, F(softness)},
  {I::distortion, Read::Slider, Store::Percent, F(distortion)},
  {I::halftoneAspect, Read::Slider, Store::Pow2Percent, F(halftoneAspect)},
  {I::dotSmoothness, Read::Slider, Store::Percent, F(dotSmoothness)},
  {I::cFactor, Read::Slider, Store::Percent, LANE(plateFactor, 0)},
  {I::mFactor, Read::Slider, Store::Percent, LANE(plateFactor, 1)},
  {I::yFactor, Read::Slider, Store::Percent, LANE(plateFactor, 2)},
  {I::kFactor, Read::Slider, Store::Percent, LANE(plateFactor, 3)},
  {I::drumAnimSpeed, Read::Slider, Store::Percent, F(drumAnimSpeed)},
  // the frame time is stored here, between ids 24 and 25
  {I::offsetCX, Read::Slider, Store::AsRead, LANE(plateOffsetX, 0)},
  {I::offsetCY, Read::Slider, Store::AsRead, LANE(plateOffsetY, 0)},
  {I::offsetMX, Read::Slider, Store::AsRead, LANE(plateOffsetX, 1)},
  {I::offsetMY, Read::Slider, Store::AsRead, LANE(plateOffsetY, 1)},
  {I::offsetYX, Read::Slider, Store::AsRead, LANE(plateOffsetX, 2)},
  {I::offsetYY, Read::Slider, Store::AsRead, LANE(plateOffsetY, 2)},
  {I::offsetKX, Read::Slider, Store::AsRead, LANE(plateOffsetX, 3)},
  {I::offsetKY, Read::Slider, Store::AsRead, LANE(plateOffsetY, 3)},
  {I::rotC, Read::Angle, Store::AsRead, LANE(plateRotRad, 0)},
  {I::rotM, Read::Angle, Store::AsRead, LANE(plateRotRad, 1)},
  {I::rotY, Read::Angle, Store::AsRead, LANE(plateRotRad, 2)},
  {I::rotK, Read::Angle, Store::AsRead, LANE(plateRotRad, 3)},
  {I::skewC, Read::Slider, Store::AsRead, LANE(plateSkew, 0)},
  {I::skewM, Read::Slider, Store::AsRead, LANE(plateSkew, 1)},
  {I::skewY, Read::Slider, Store::AsRead, LANE(plateSkew, 2)},
  {I::skewK, Read::Slider, Store::AsRead, LANE(plateSkew, 3)},
  {I::mixFactor, Read::Slider, Store::Percent, F(mixFactor)},
  {I::inkC, Read::Rgb, Store::AsRead, F(inkC)},
  {I::inkM, Read::Rgb, Store::AsRead, F(inkM)},
  {I::inkY, Read::Rgb, Store::AsRead, F(inkY)},
  {I::inkK, Read::Rgb, Store::AsRead, F(inkK)},
  {I::multiplyK, Read::Slider, Store::Percent, F(multiplyK)},
  {I::inkColorFactor, Read::Slider, Store::Percent, F(inkColorFactor)},
  {I::overprintMode, Read::Popup, Store::AsRead, F(overprintMode)},
  {I::inkCOpacity, Read::Slider, Store::Percent, F(inkCOpacity)},
  {I::inkMOpacity, Read::Slider, Store::Percent, F(inkMOpacity)},
  {I::inkYOpacity, Read::Slider, Store::Percent, F(inkYOpacity)},
  {I::inkKOpacity, Read::Slider, Store::Percent, F(inkKOpacity)},
  {I::tacLimit, Read::Slider, Store::Percent, F(tacLimit)},
  {I::inkPool, Read::Slider, Store::Percent, F(inkPool)},
  {I::haloRadius, Read::Slider, Store::AsRead, F(haloRadius)},
  {I::haloIntensity, Read::Slider, Store::Percent, F(haloIntensity)},
  {I::colorMode, Read::Popup, Store::AsRead, F(colorMode)},
  {I::spotSeparation, Read::Popup, Store::SpotSeparation, F(spotSeparationMode)},
  {I::lineArtPlate, Read::Popup, Store::Clamp1To6, F(lineArtPlate)},
  {I::lineArtThreshold, Read::Slider, Store::Percent, F(lineArtThreshold)},
  {I::lineArtStrength, Read::Slider, Store::Percent, F(lineArtStrength)},
  {I::plateCount, Read::Int, Store::Clamp2To4, F(plateCount)},
  {I::ghostOffsetX, Read::Slider, Store::AsRead, LANE(ghost, 0)},
  {I::ghostOffsetY, Read::Slider, Store::AsRead, LANE(ghost, 1)},
  {I::ghostOpacity, Read::Slider, Store::Percent, LANE(ghost, 2)},
  {I::reticulation, Read::Slider, Store::Percent, F(reticulation)},
  {I::reticulationScale, Read::Slider, Store::AsRead, F(reticulationScale)},
  {I::showThrough, Read::Skip, Store::Nothing, F(showThrough)},
  {I::paperColor, Read::Rgb, Store::AsRead, F(paperColor)},
  {I::paperStructure, Read::Slider, Store::Percent, F(paperStructure)},
  {I::paperScale, Read::Slider, Store::AsRead, F(paperScale)},
  {I::paperCrumpling, Read::Slider, Store::Percent, F(paperCrumpling)},
  {I::paperTone, Read::Slider, Store::Percent, F(paperToneAmount)},
  {I::paperToneColor, Read::Rgb, Store::AsRead, F(paperTone)},
  {I::inkFade, Read::Slider, Store::Percent, F(inkFade)},
  {I::fadeDirection, Read::Angle, Store::AsRead, F(fadeDirRad)},
  {I::colorIncon, Read::Slider, Store::Percent, F(colorIncon)},
  {I::specksAmount, Read::Slider, Store::Percent, F(specksAmt)},
  {I::specksSize, Read::Slider, Store::AsRead, F(specksSize)},
  {I::darkSpecks, Read::Slider, Store::Percent, F(darkSpecks)},
  {I::rollerAmount, Read::Slider, Store::Percent, F(rollerAmount)},
  {I::rollerFreq, Read::Slider, Store::AsRead, F(rollerFreq)},
  {I::rollerAngle, Read::Angle, Store::AsRead, F(rollerAngleRad)},
  {I::lightIntensity, Read::Slider, Store::Percent, F(lightIntensity)},
  {I::lightAngle, Read::Angle, Store::AsRead, F(lightAngleRad)},
  {I::lightElevation, Read::Slider, Store::DegToRad, F(lightElevation)},
  {I::ambientLight, Read::Slider, Store::Percent, F(ambientLight)},
  {I::threePointLighting, Read::Slider, Store::Percent, F(threePointLight)},
  {I::outputGamma, Read::Slider, Store::AsRead, F(outputGamma)},
  {I::colorSpace, Read::Popup, Store::AsRead, F(colorSpaceMode)},
  {I::qualityMaster, Read::Slider, Store::Tenth, F(qualityMaster)},
  {I::quality, Read::Popup, Store::Minus1, F(quality)},
  {I::magnifyZoom, Read::Slider, Store::AsRead, F(magZoom)},
  {I::magnifyCenterX, Read::Slider, Store::Percent, LANE(magCenter, 0)},
  {I::magnifyCenterY, Read::Slider, Store::Percent, LANE(magCenter, 1)},
  {I::plateCVisible, Read::Bool, Store::AsRead, LANE(plateVisible, 0)},
  {I::plateMVisible, Read::Bool, Store::AsRead, LANE(plateVisible, 1)},
  {I::plateYVisible, Read::Bool, Store::AsRead, LANE(plateVisible, 2)},
  {I::plateKVisible, Read::Bool, Store::AsRead, LANE(plateVisible, 3)},
  {I::proofMode, Read::Popup, Store::AsRead, F(proofMode)},
  {I::paperType, Read::Popup, Store::AsRead, F(paperType)},
  {I::backgroundMode, Read::Popup, Store::AsRead, F(backgroundMode)},
  {I::inkCurveC, Read::Slider, Store::AsRead, F(inkCurveC)},
  {I::inkCurveM, Read::Slider, Store::AsRead, F(inkCurveM)},
  {I::inkCurveY, Read::Slider, Store::AsRead, F(inkCurveY)},
  {I::inkCurveK, Read::Slider, Store::AsRead, F(inkCurveK)},
  {I::impressions, Read::Int, Store::Clamp1To3, F(impressions)},
  {I::impressionJitter, Read::Slider, Store::Percent, F(impressionJitter)},
  {I::cbSim, Read::Skip, Store::Nothing, F(cbSim)},
  {I::softProof, Read::Popup, Store::SoftProof, F(softProof)},
  {I::negative, Read::Bool, Store::AsRead, F(negativeOutput)},
  {I::reversePrint, Read::Bool, Store::AsRead, F(reversePrint)},
  {I::inkDrift, Read::Slider, Store::Percent, F(inkDrift)},
};

#undef F
#undef LANE

// Compile-time proof that entry i carries the id whose KalvIndex is i, so a reordered table, or a
// new id without its row in place, fails the build instead of filling the wrong fields.
constexpr bool StepsAreInIdOrder() {
  for (uint32_t i = 0; i < kKalvParamIdCount; ++i) {
    if (KalvIndex(kSteps[i].id) != i) return false;
  }
  return true;
}
static_assert(StepsAreInIdOrder(), "one step per kernel id, in id order");

// The frame time goes into the block after this id.
constexpr KalvParamId kFrameTimeAfter = KalvParamId::drumAnimSpeed;

// Used only by the DegToRad store for lightElevation, a slider in degrees; Angle reads already
// come back in radians from readAngleRad and so use AsRead.
constexpr float kDegToRad = 0.017453292519943295f; // pi/180, rounded to float

// AsRead and every int conversion return v unchanged. Example: a halftoneAspect slider of -100
// gives 2 to the power -1 = 0.5, and 100 gives 2; a Percent slider of 75 gives 0.75.
float StoreFloat(Store store, float v) {
  switch (store) {
  case Store::Percent: return v * 0.01f;
  case Store::Tenth: return v * 0.1f;
  case Store::DegToRad: return v * kDegToRad;
  case Store::Pow2Percent: return std::pow(2.0f, v * 0.01f);
  default: return v;
  }
}

// Examples: spotSeparation popup 3 gives 2 and popup 1 gives 1; softProof popup 9 clamps to 6 and
// stores 5; quality popup 1 stores 0, with no clamp, so popup 0 would store -1.
int StoreInt(Store store, int v) {
  switch (store) {
  case Store::SpotSeparation: return v >= 2 ? 2 : 1;
  case Store::Clamp1To6: return std::clamp(v, 1, 6);
  case Store::Clamp2To4: return std::clamp(v, 2, 4);
  case Store::Clamp1To3: return std::clamp(v, 1, 3);
  case Store::Minus1: return v - 1;
  case Store::SoftProof: return std::clamp(v, 1, 6) - 1;
  default: return v;
  }
}

// Copies the value's bytes to a raw byte offset, so one helper serves float, int and array fields;
// in the RGB case T is float[3] and sizeof value is 12.
template <typename T>
void Put(KalvotypeKernelParams_t* block, uint16_t offset, const T& value) {
  std::memcpy(reinterpret_cast<unsigned char*>(block) + offset, &value, sizeof value);
}

// Performs one step; false when the reader reports the value unavailable.
bool RunStep(IKalvParamReader& reader, const Step& step, KalvotypeKernelParams_t* block) {
  switch (step.read) {
  // Used by showThrough and cbSim: nothing is read, the field keeps the zero from the memset, and
  // the step counts as a success.
  case Read::Skip:
    return true;
  case Read::Slider:
  case Read::Angle: {
    float v = 0.0f;
    const bool ok = step.read == Read::Slider ? reader.readSlider(step.id, v)
                                              : reader.readAngleRad(step.id, v);
    // On a failed read nothing is written, so the field keeps its zero and the caller stops at
    // this step.
    if (ok) Put(block, step.offset, StoreFloat(step.store, v));
    return ok;
  }
  case Read::Int:
  case Read::Popup:
  case Read::Bool: {
    int v = 0;
    // Bool reads arrive as 0 or 1, and every Bool step stores AsRead, so the block holds 0 or 1.
    const bool ok = step.read == Read::Int     ? reader.readInt(step.id, v)
                    : step.read == Read::Popup ? reader.readPopup(step.id, v)
                                               : reader.readBool(step.id, v);
    if (ok) Put(block, step.offset, StoreInt(step.store, v));
    return ok;
  }
  case Read::Rgb: {
    KalvFloat3_t c{0.0f, 0.0f, 0.0f};
    const bool ok = reader.readRGB(step.id, c);
    if (ok) {
      // The three channels are copied as one 12-byte array at the field's offset; the ink, paper
      // and paper-tone fields are float[3], as the parameter type of LinearizeColor requires.
      const float rgb[3] = {c.r, c.g, c.b};
      Put(block, step.offset, rgb);
    }
    return ok;
  }
  }
  // Reached only for a Read value outside the enum, which counts as a failed read.
  return false;
}

// Applies the sRGB decoding curve after clamping to 0..1: 0.02 lies on the linear segment and
// gives about 0.00155, 0.5 gives (0.555 / 1.055)^2.4, about 0.214, and inputs above 1 give 1.
float SrgbToLinear(float v) {
  const float c = std::min(std::max(v, 0.0f), 1.0f);
  if (c < 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

void LinearizeColor(float (&rgb)[3]) {
  for (float& channel : rgb) channel = SrgbToLinear(channel);
}

} // namespace

bool KalvBuildKernelParams(IKalvParamReader& reader, const KalvImageLayout& layout,
                           KalvotypeKernelParams_t* out) {
  if (out == nullptr) return false;
  // Zeroing first gives a defined 0 to every field that no step writes: Skip fields, fields after
  // a failed read, and frameTime when the build stops at or before drumAnimSpeed.
  std::memset(out, 0, sizeof *out);

  // The geometry is copied before any read, so it is in place even when a later read fails.
  out->width = layout.width;
  out->height = layout.height;
  out->srcPitch = layout.srcPitch;
  out->dstPitch = layout.dstPitch;
  out->in16f = layout.in16f;
  // Any pixelLayout other than 2, including 0, is stored as 1.
  out->hostPixelLayout = layout.pixelLayout == 2 ? 2 : 1;
  // A fullWidth or fullHeight that is not above 0 falls back to the window size: fullWidth 0 with
  // width 1920 stores 1920.
  out->fullWidth = layout.fullWidth > 0 ? layout.fullWidth : layout.width;
  out->fullHeight = layout.fullHeight > 0 ? layout.fullHeight : layout.height;
  out->outputOriginX = layout.outputOriginX;
  out->outputOriginY = layout.outputOriginY;
  out->srcBasePixel = layout.srcBasePixel;
  out->dstBasePixel = layout.dstBasePixel;

  // The first failure returns before the frame time or the linearisation, so a partial block never
  // has its colours converted.
  for (const Step& step : kSteps) {
    if (!RunStep(reader, step, out)) return false;
    // The frame time is taken only once every id up to and including drumAnimSpeed has read
    // successfully.
    if (step.id == kFrameTimeAfter) out->frameTime = reader.frameTimeSeconds();
  }

  // Runs last because colorSpaceMode is one of the last ids read, and all six colours are read
  // before it.
  KalvLinearizeKernelColorsIfNeeded(*out);
  return true;
}

void KalvLinearizeKernelColorsIfNeeded(KalvotypeKernelParams_t& params) {
  // colorSpaceMode holds the raw 1-based popup value, so 2 is the chooser's second option. The
  // conversion is not idempotent: a second call on the same block converts the already linear
  // values again.
  if (params.colorSpaceMode != 2) return;
  LinearizeColor(params.inkC);
  LinearizeColor(params.inkM);
  LinearizeColor(params.inkY);
  LinearizeColor(params.inkK);
  LinearizeColor(params.paperColor);
  LinearizeColor(params.paperTone);
}
