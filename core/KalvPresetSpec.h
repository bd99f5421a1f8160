#pragma once
// Records of the press presets and machine profiles. The member order is the
// persisted layout of the tables and mirrors the order in which the engine
// writes them (see KalvPresetEngine.cpp).

#include <cstdint>

// A colour as written to the hosts: three integer channels 0..255.
struct KalvPresetColor {
  std::int32_t r;
  std::int32_t g;
  std::int32_t b;
};

// The sixteen plate-registration values; member i goes to PresetSlot 27 + i.
struct KalvRegistrationWriteSpec {
  float offsetCX, offsetCY;   // plate offsets in pixels, plates C, M, Y, K
  float offsetMX, offsetMY;
  float offsetYX, offsetYY;
  float offsetKX, offsetKY;
  float rotC, rotM, rotY, rotK;       // plate rotations, catalogue units
  float skewC, skewM, skewY, skewK;   // plate skews, catalogue units
};

struct PresetSpec {
  float brightness, contrast, hue, saturation, valueDelta, gamma, scale;
  std::int32_t dotShape;                       // 1-based choice
  float angleC, angleM, angleY, angleK;        // degrees
  float halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness;
  float cFactor, mFactor, yFactor, kFactor;
  float enrichDarkTones, dotGain;
  KalvRegistrationWriteSpec registration;
  float mixFactor;
  KalvPresetColor inkC, inkM, inkY, inkK;
  float multiplyK, inkColorFactor;
  KalvPresetColor paperColor;
  float paperStructure, paperScale, paperCrumpling, paperTone;
  KalvPresetColor paperToneColor;
  float inkFade;
  float fadeDirection;                         // degrees
  float colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq;
  float rollerAngle;                           // degrees
  float lightIntensity;
  float lightAngle;                            // degrees
  float lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster;
  std::int32_t overprintMode;                  // 1-based choice
  float inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity;
  float tacLimit, inkPool, haloRadius, haloIntensity;
  std::int32_t colorMode;                      // 1-based choice
  std::int32_t plateCount;
  float ghostOffsetX, ghostOffsetY, ghostOpacity;
  std::int32_t screenType;                     // 1-based choice
  float reticulation, reticulationScale;
  float showThrough;                           // retired control: carried, never written
};

struct MachineProfileSpec {
  std::int32_t screenType;                     // 1-based choice
  float scale;
  std::int32_t dotShape;                       // 1-based choice
  float dotGain;
  float halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness;
  std::int32_t colorMode;                      // 1-based choice
  std::int32_t plateCount;
  std::int32_t overprintMode;                  // 1-based choice
  float inkOpacity;                            // written to all four plates
  float tacLimit, inkPool, haloRadius, haloIntensity;
  KalvRegistrationWriteSpec registration;
  float rollerAmount, rollerFreq;
  float rollerAngle;                           // degrees
  float ghostOffsetX, ghostOffsetY, ghostOpacity;
  float reticulation, reticulationScale;
  float showThrough;                           // retired control: carried, never written
  float paperStructure, paperScale, paperCrumpling;
};

static_assert(sizeof(KalvPresetColor) == 12, "colour is three 32-bit channels");
static_assert(sizeof(KalvRegistrationWriteSpec) == 16 * sizeof(float), "sixteen floats");
static_assert(sizeof(PresetSpec) == 392, "press preset record layout");
static_assert(sizeof(MachineProfileSpec) == 180, "machine profile record layout");
