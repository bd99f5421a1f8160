// The effect parameters the OpenGL fallback reads, in host units: float
// sliders as doubles, angles as 16.16 fixed-point degrees, popups 1-based,
// checkboxes 0/1, colours as 8-bit red, green and blue. Filled per frame
// from the checked-out parameters; the frame render derives its uniforms.
#pragma once

#include <cstddef>
#include <cstdint>

// One list drives the members, the field table and the readers.
#define KALV_GL_SLIDERS(X)                                                                                       \
  X(brightness) X(contrast) X(hue) X(saturation) X(valueDelta) X(gamma) X(enrichDarkTones) X(lineArtThreshold)   \
  X(lineArtStrength) X(plateCount) X(mixFactor) X(multiplyK) X(inkColorFactor) X(inkCOpacity) X(inkMOpacity)     \
  X(inkYOpacity) X(inkKOpacity) X(tacLimit) X(inkPool) X(haloRadius) X(haloIntensity) X(inkCurveC) X(inkCurveM)  \
  X(inkCurveY) X(inkCurveK) X(scale) X(halftoneIntensity) X(softness) X(distortion) X(halftoneAspect)            \
  X(dotSmoothness) X(dotGain) X(cFactor) X(mFactor) X(yFactor) X(kFactor) X(drumAnimSpeed) X(offsetCX)           \
  X(offsetCY) X(offsetMX) X(offsetMY) X(offsetYX) X(offsetYY) X(offsetKX) X(offsetKY) X(rotC) X(rotM) X(rotY)    \
  X(rotK) X(skewC) X(skewM) X(skewY) X(skewK) X(paperStructure) X(paperScale) X(paperCrumpling) X(paperTone)     \
  X(inkFade) X(colorIncon) X(specksAmount) X(specksSize) X(darkSpecks) X(rollerAmount) X(rollerFreq)             \
  X(ghostOffsetX) X(ghostOffsetY) X(ghostOpacity) X(reticulation) X(reticulationScale) X(impressions)            \
  X(impressionJitter) X(inkDrift) X(lightIntensity) X(lightElevation) X(ambientLight) X(threePointLighting)      \
  X(outputGamma) X(qualityMaster) X(magnifyZoom) X(magnifyCenterX) X(magnifyCenterY)
#define KALV_GL_ANGLES(X) X(angleC) X(angleM) X(angleY) X(angleK) X(fadeDirection) X(rollerAngle) X(lightAngle)
#define KALV_GL_POPUPS(X)                                                                                        \
  X(colorMode) X(spotSeparation) X(lineArtPlate) X(plateInkPreset1) X(plateInkPreset2) X(plateInkPreset3)        \
  X(plateInkPreset4) X(overprintMode) X(screenType) X(dotShape) X(quality) X(softProof) X(paperType) X(proofMode) \
  X(backgroundMode) X(colorSpace)
#define KALV_GL_CHECKBOXES(X) \
  X(plateCVisible) X(plateMVisible) X(plateYVisible) X(plateKVisible) X(haloHalfRes) X(reversePrint) X(negative)
#define KALV_GL_COLOURS(X) X(inkC) X(inkM) X(inkY) X(inkK) X(paperColor) X(paperToneColor)

struct KalvGLRgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

struct KalvGLParamValues {
#define KALV_GL_DOUBLE_MEMBER(name) double name = 0.0;
#define KALV_GL_INT_MEMBER(name) int32_t name = 0;
#define KALV_GL_RGB_MEMBER(name) KalvGLRgb name;
  KALV_GL_SLIDERS(KALV_GL_DOUBLE_MEMBER)
  KALV_GL_ANGLES(KALV_GL_INT_MEMBER)  // 16.16 degrees
  KALV_GL_POPUPS(KALV_GL_INT_MEMBER)
  KALV_GL_CHECKBOXES(KALV_GL_INT_MEMBER)
  KALV_GL_COLOURS(KALV_GL_RGB_MEMBER)
#undef KALV_GL_DOUBLE_MEMBER
#undef KALV_GL_INT_MEMBER
#undef KALV_GL_RGB_MEMBER
};

enum class KalvGLParamKind { Slider, Angle, Popup, Checkbox, Colour };

struct KalvGLParamField {
  const char* name;  // the catalogue identifier
  KalvGLParamKind kind;
  size_t offset;     // of the member in KalvGLParamValues
};

extern const KalvGLParamField kKalvGLParamFields[];
extern const size_t kKalvGLParamFieldCount;

const KalvGLParamField* FindKalvGLParamField(const char* name);

// Every value at its catalogue default (angles converted to 16.16).
void KalvGLParamDefaults(KalvGLParamValues* values);

// Sets one value by identifier in catalogue units (angles in degrees,
// colours not settable this way); false for an unknown name or a colour.
bool SetKalvGLParam(KalvGLParamValues* values, const char* name, double value);
