#pragma once
// The 28 press presets. Row r is choice r + 2 of the "Press Preset" chooser;
// choice 1 ("Custom") has no row. Each row sets every member: a preset is a
// complete look, applied over whatever a machine profile wrote before it.

#include "core/KalvPresetSpec.h"

#include <cstddef>

inline constexpr std::size_t kKalvPresetCount = 28;

inline constexpr PresetSpec kPresets[kKalvPresetCount] = {
  // 2 "Soft Studio"
  {
    5.0f, -8.0f, 0.0f, 5.0f, 0.0f, 1.05f, 300.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    100.0f, 35.0f, 5.0f, 0.0f, 45.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    110.0f, 105.0f, 100.0f, 105.0f,  // cFactor, mFactor, yFactor, kFactor
    5.0f, 1.3f,  // enrichDarkTones, dotGain
    {0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, -1.0f, 0.0f,
     0.05f, -0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // registration
    85.0f,  // mixFactor
    {80, 180, 220}, {220, 130, 175}, {250, 220, 130}, {80, 80, 90},  // inkC, inkM, inkY, inkK
    90.0f, 25.0f,  // multiplyK, inkColorFactor
    {250, 245, 230},  // paperColor
    20.0f, 60.0f, 5.0f, 8.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {140, 110, 60},  // paperToneColor
    3.0f, 0.0f,  // inkFade, fadeDirection
    8.0f, 5.0f, 50.0f, 2.0f, 15.0f, 14.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    10.0f, 45.0f,  // lightIntensity, lightAngle
    60.0f, 60.0f, 25.0f, 1.2f, 9.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    80.0f, 80.0f, 65.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    280.0f, 0.0f, 1.5f, 25.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    0.0f, 60.0f,  // reticulation, reticulationScale
    0.0f,  // showThrough
  },
  // 3 "1970s Zine"
  {
    6.0f, 20.0f, 0.0f, 20.0f, 0.0f, 1.1f, 160.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    120.0f, 30.0f, 22.0f, 0.0f, 28.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    100.0f, 95.0f, 100.0f, 110.0f,  // cFactor, mFactor, yFactor, kFactor
    10.0f, 1.3f,  // enrichDarkTones, dotGain
    {2.5f, -1.5f, -2.0f, 1.25f, 1.1f, 0.75f, 0.0f, 0.0f,
     0.3f, -0.22f, 0.12f, 0.0f, 0.012f, -0.01f, 0.005f, 0.0f},  // registration
    100.0f,  // mixFactor
    {38, 59, 164}, {255, 73, 142}, {252, 210, 0}, {30, 25, 30},  // inkC, inkM, inkY, inkK
    100.0f, 15.0f,  // multiplyK, inkColorFactor
    {242, 234, 215},  // paperColor
    40.0f, 50.0f, 22.0f, 35.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 110, 55},  // paperToneColor
    20.0f, 30.0f,  // inkFade, fadeDirection
    25.0f, 25.0f, 55.0f, 12.0f, 45.0f, 14.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    15.0f, 50.0f,  // lightIntensity, lightAngle
    55.0f, 60.0f, 25.0f, 1.25f, 7.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    98.0f, 95.0f, 70.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    260.0f, 15.0f, 4.0f, 45.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    2.0f, -1.5f, 12.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    18.0f, 70.0f,  // reticulation, reticulationScale
    12.0f,  // showThrough
  },
  // 4 "Blown-out Punk"
  {
    8.0f, 35.0f, 0.0f, 30.0f, 5.0f, 1.2f, 110.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    4,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    150.0f, 15.0f, 35.0f, 0.0f, 15.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    120.0f, 120.0f, 110.0f, 120.0f,  // cFactor, mFactor, yFactor, kFactor
    25.0f, 1.7f,  // enrichDarkTones, dotGain
    {6.0f, -3.6f, -4.8f, 3.0f, 2.7f, 1.8f, 0.0f, 0.0f,
     0.72f, -0.54f, 0.3f, 0.0f, 0.03f, -0.024f, 0.012f, 0.0f},  // registration
    100.0f,  // mixFactor
    {30, 90, 200}, {243, 40, 56}, {255, 200, 30}, {15, 12, 15},  // inkC, inkM, inkY, inkK
    120.0f, 15.0f,  // multiplyK, inkColorFactor
    {228, 218, 200},  // paperColor
    60.0f, 40.0f, 45.0f, 30.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {130, 95, 50},  // paperToneColor
    45.0f, -20.0f,  // inkFade, fadeDirection
    45.0f, 60.0f, 70.0f, 35.0f, 70.0f, 18.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    88.0f,  // rollerAngle
    25.0f, 35.0f,  // lightIntensity, lightAngle
    45.0f, 45.0f, 20.0f, 1.3f, 4.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    90.0f, 90.0f, 80.0f, 100.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    300.0f, 50.0f, 7.0f, 70.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    4.5f, -3.0f, 35.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    35.0f, 85.0f,  // reticulation, reticulationScale
    25.0f,  // showThrough
  },
  // 5 "Newsprint"
  {
    0.0f, 18.0f, 0.0f, -45.0f, -5.0f, 0.9f, 85.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    130.0f, 18.0f, 8.0f, 0.0f, 25.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    100.0f, 100.0f, 95.0f, 110.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.5f,  // enrichDarkTones, dotGain
    {1.8f, -1.1f, -1.45f, 0.9f, 0.8f, 0.55f, 0.0f, 0.0f,
     0.22f, -0.16f, 0.09f, 0.0f, 0.009f, -0.007f, 0.004f, 0.0f},  // registration
    90.0f,  // mixFactor
    {100, 100, 110}, {100, 100, 110}, {225, 215, 175}, {25, 22, 25},  // inkC, inkM, inkY, inkK
    110.0f, 40.0f,  // multiplyK, inkColorFactor
    {225, 218, 200},  // paperColor
    55.0f, 35.0f, 18.0f, 25.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {140, 115, 70},  // paperToneColor
    30.0f, 90.0f,  // inkFade, fadeDirection
    20.0f, 22.0f, 40.0f, 8.0f, 38.0f, 20.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    8.0f, 45.0f,  // lightIntensity, lightAngle
    50.0f, 65.0f, 20.0f, 1.3f, 6.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    80.0f, 80.0f, 70.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    220.0f, 5.0f, 3.0f, 40.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    3.0f, 0.0f, 18.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    8.0f, 55.0f,  // reticulation, reticulationScale
    20.0f,  // showThrough
  },
  // 6 "KalvFest 2-color"
  {
    3.0f, 12.0f, 0.0f, 35.0f, 5.0f, 1.05f, 260.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    125.0f, 28.0f, 8.0f, 0.0f, 40.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    140.0f, 140.0f, 80.0f, 90.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.5f,  // enrichDarkTones, dotGain
    {0.0f, 0.0f, 1.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // registration
    100.0f,  // mixFactor
    {130, 207, 171}, {255, 73, 142}, {255, 220, 50}, {50, 45, 60},  // inkC, inkM, inkY, inkK
    60.0f, 35.0f,  // multiplyK, inkColorFactor
    {253, 250, 240},  // paperColor
    15.0f, 70.0f, 8.0f, 5.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {160, 110, 60},  // paperToneColor
    5.0f, 0.0f,  // inkFade, fadeDirection
    12.0f, 4.0f, 60.0f, 1.0f, 12.0f, 16.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    15.0f, 60.0f,  // lightIntensity, lightAngle
    55.0f, 70.0f, 30.0f, 1.25f, 9.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    80.0f, 85.0f, 65.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    280.0f, 8.0f, 2.0f, 30.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    0.5f, 0.5f, 8.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    6.0f, 65.0f,  // reticulation, reticulationScale
    5.0f,  // showThrough
  },
  // 7 "Letterpress Indigo"
  {
    0.0f, 15.0f, 0.0f, -20.0f, 0.0f, 1.05f, 220.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    45.0f, 45.0f, 45.0f, 45.0f,  // angleC, angleM, angleY, angleK
    150.0f, 20.0f, 4.0f, 0.0f, 35.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    120.0f, 120.0f, 120.0f, 130.0f,  // cFactor, mFactor, yFactor, kFactor
    20.0f, 1.6f,  // enrichDarkTones, dotGain
    {0.6f, -0.35f, -0.5f, 0.3f, 0.25f, 0.2f, 0.0f, 0.0f,
     0.07f, -0.05f, 0.03f, 0.0f, 0.003f, -0.002f, 0.001f, 0.0f},  // registration
    100.0f,  // mixFactor
    {38, 51, 130}, {38, 51, 130}, {38, 51, 130}, {25, 30, 90},  // inkC, inkM, inkY, inkK
    120.0f, 20.0f,  // multiplyK, inkColorFactor
    {250, 246, 235},  // paperColor
    45.0f, 55.0f, 6.0f, 5.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 120, 80},  // paperToneColor
    4.0f, 0.0f,  // inkFade, fadeDirection
    12.0f, 6.0f, 45.0f, 2.0f, 8.0f, 10.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    30.0f, 135.0f,  // lightIntensity, lightAngle
    35.0f, 55.0f, 30.0f, 1.2f, 8.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    88.0f, 88.0f, 88.0f, 96.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    280.0f, 10.0f, 1.5f, 35.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    22.0f, 55.0f,  // reticulation, reticulationScale
    3.0f,  // showThrough
  },
  // 8 "Bright Comic"
  {
    3.0f, 15.0f, 0.0f, 35.0f, 5.0f, 1.0f, 320.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    115.0f, 18.0f, 2.0f, 0.0f, 40.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    125.0f, 115.0f, 105.0f, 120.0f,  // cFactor, mFactor, yFactor, kFactor
    10.0f, 1.35f,  // enrichDarkTones, dotGain
    {0.4f, -0.25f, -0.3f, 0.2f, 0.2f, 0.1f, 0.0f, 0.0f,
     0.05f, -0.04f, 0.02f, 0.0f, 0.002f, -0.002f, 0.001f, 0.0f},  // registration
    100.0f,  // mixFactor
    {0, 170, 230}, {225, 30, 115}, {252, 215, 0}, {20, 18, 22},  // inkC, inkM, inkY, inkK
    110.0f, 5.0f,  // multiplyK, inkColorFactor
    {252, 250, 245},  // paperColor
    12.0f, 65.0f, 3.0f, 3.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 120, 70},  // paperToneColor
    0.0f, 0.0f,  // inkFade, fadeDirection
    5.0f, 2.0f, 40.0f, 0.0f, 0.0f, 12.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    5.0f, 45.0f,  // lightIntensity, lightAngle
    60.0f, 60.0f, 20.0f, 1.2f, 10.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    85.0f, 85.0f, 80.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    290.0f, 0.0f, 0.0f, 0.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    0.0f, 60.0f,  // reticulation, reticulationScale
    1.0f,  // showThrough
  },
  // 9 "Vintage Magazine"
  {
    -3.0f, 15.0f, 8.0f, -15.0f, -5.0f, 1.1f, 180.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    120.0f, 32.0f, 12.0f, 0.0f, 35.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    110.0f, 105.0f, 100.0f, 105.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.35f,  // enrichDarkTones, dotGain
    {1.5f, -0.9f, -1.2f, 0.75f, 0.7f, 0.45f, 0.0f, 0.0f,
     0.18f, -0.14f, 0.08f, 0.0f, 0.008f, -0.006f, 0.003f, 0.0f},  // registration
    95.0f,  // mixFactor
    {140, 110, 80}, {180, 100, 90}, {220, 195, 130}, {70, 55, 45},  // inkC, inkM, inkY, inkK
    110.0f, 40.0f,  // multiplyK, inkColorFactor
    {232, 220, 190},  // paperColor
    30.0f, 55.0f, 14.0f, 55.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {155, 115, 55},  // paperToneColor
    45.0f, 45.0f,  // inkFade, fadeDirection
    18.0f, 18.0f, 45.0f, 8.0f, 25.0f, 14.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    12.0f, 40.0f,  // lightIntensity, lightAngle
    50.0f, 60.0f, 25.0f, 1.1f, 6.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    88.0f, 88.0f, 80.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    260.0f, 12.0f, 2.5f, 35.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    2.0f, 1.5f, 15.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    28.0f, 80.0f,  // reticulation, reticulationScale
    15.0f,  // showThrough
  },
  // 10 "Midnight Mimeograph"
  {
    4.0f, 20.0f, 0.0f, -10.0f, -5.0f, 1.25f, 140.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    45.0f, 45.0f, 45.0f, 45.0f,  // angleC, angleM, angleY, angleK
    120.0f, 35.0f, 10.0f, 0.0f, 25.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    105.0f, 100.0f, 90.0f, 110.0f,  // cFactor, mFactor, yFactor, kFactor
    25.0f, 1.4f,  // enrichDarkTones, dotGain
    {2.0f, -1.2f, -1.6f, 1.0f, 0.9f, 0.6f, 0.0f, 0.0f,
     0.24f, -0.18f, 0.1f, 0.0f, 0.01f, -0.008f, 0.004f, 0.0f},  // registration
    95.0f,  // mixFactor
    {38, 59, 164}, {70, 75, 120}, {90, 95, 120}, {18, 20, 38},  // inkC, inkM, inkY, inkK
    140.0f, 30.0f,  // multiplyK, inkColorFactor
    {238, 235, 218},  // paperColor
    35.0f, 45.0f, 16.0f, 25.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {110, 100, 90},  // paperToneColor
    20.0f, -30.0f,  // inkFade, fadeDirection
    22.0f, 18.0f, 50.0f, 8.0f, 30.0f, 16.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    92.0f,  // rollerAngle
    10.0f, 220.0f,  // lightIntensity, lightAngle
    40.0f, 45.0f, 20.0f, 1.15f, 7.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    85.0f, 85.0f, 80.0f, 96.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    270.0f, 12.0f, 2.5f, 40.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    1.5f, -1.0f, 10.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    5,  // screenType
    12.0f, 65.0f,  // reticulation, reticulationScale
    10.0f,  // showThrough
  },
  // 11 "Fluoro Shop Window"
  {
    6.0f, 30.0f, 0.0f, -20.0f, 0.0f, 1.0f, 240.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    105.0f, 25.0f, 12.0f, 0.0f, 45.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    95.0f, 100.0f, 105.0f, 80.0f,  // cFactor, mFactor, yFactor, kFactor
    5.0f, 1.25f,  // enrichDarkTones, dotGain
    {0.8f, -0.5f, -0.65f, 0.4f, 0.35f, 0.25f, 0.0f, 0.0f,
     0.1f, -0.07f, 0.04f, 0.0f, 0.004f, -0.003f, 0.002f, 0.0f},  // registration
    100.0f,  // mixFactor
    {255, 73, 142}, {255, 111, 47}, {245, 230, 35}, {20, 18, 24},  // inkC, inkM, inkY, inkK
    60.0f, 10.0f,  // multiplyK, inkColorFactor
    {255, 252, 245},  // paperColor
    10.0f, 70.0f, 4.0f, 2.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {160, 120, 60},  // paperToneColor
    2.0f, 0.0f,  // inkFade, fadeDirection
    10.0f, 5.0f, 45.0f, 1.0f, 6.0f, 12.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    20.0f, 30.0f,  // lightIntensity, lightAngle
    65.0f, 65.0f, 35.0f, 1.15f, 9.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    75.0f, 78.0f, 72.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    290.0f, 20.0f, 2.0f, 35.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    1.0f, 0.5f, 8.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    3,  // screenType
    4.0f, 50.0f,  // reticulation, reticulationScale
    2.0f,  // showThrough
  },
  // 12 "Library Card"
  {
    0.0f, 5.0f, 5.0f, -30.0f, -3.0f, 1.1f, 190.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    115.0f, 28.0f, 6.0f, 0.0f, 30.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    105.0f, 100.0f, 100.0f, 115.0f,  // cFactor, mFactor, yFactor, kFactor
    20.0f, 1.5f,  // enrichDarkTones, dotGain
    {1.0f, -0.6f, -0.8f, 0.5f, 0.45f, 0.3f, 0.0f, 0.0f,
     0.12f, -0.09f, 0.05f, 0.0f, 0.005f, -0.004f, 0.002f, 0.0f},  // registration
    90.0f,  // mixFactor
    {82, 115, 140}, {145, 82, 76}, {187, 139, 65}, {58, 52, 48},  // inkC, inkM, inkY, inkK
    100.0f, 35.0f,  // multiplyK, inkColorFactor
    {238, 228, 198},  // paperColor
    28.0f, 60.0f, 8.0f, 38.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 120, 70},  // paperToneColor
    18.0f, 60.0f,  // inkFade, fadeDirection
    12.0f, 12.0f, 40.0f, 5.0f, 12.0f, 12.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    8.0f, 45.0f,  // lightIntensity, lightAngle
    55.0f, 60.0f, 25.0f, 1.25f, 8.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    80.0f, 80.0f, 70.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    260.0f, 5.0f, 1.5f, 25.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    1.5f, 1.0f, 8.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    2,  // screenType
    8.0f, 55.0f,  // reticulation, reticulationScale
    8.0f,  // showThrough
  },
  // 13 "Acid House Flyer"
  {
    4.0f, 28.0f, 0.0f, 35.0f, 5.0f, 1.2f, 120.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    4,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    130.0f, 18.0f, 34.0f, 0.0f, 18.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    105.0f, 105.0f, 95.0f, 105.0f,  // cFactor, mFactor, yFactor, kFactor
    22.0f, 1.5f,  // enrichDarkTones, dotGain
    {5.0f, -3.0f, -4.0f, 2.5f, 2.25f, 1.5f, 0.0f, 0.0f,
     0.6f, -0.45f, 0.25f, 0.0f, 0.025f, -0.02f, 0.01f, 0.0f},  // registration
    100.0f,  // mixFactor
    {255, 73, 142}, {38, 59, 164}, {255, 230, 30}, {20, 15, 20},  // inkC, inkM, inkY, inkK
    110.0f, 20.0f,  // multiplyK, inkColorFactor
    {235, 228, 210},  // paperColor
    48.0f, 42.0f, 35.0f, 22.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {140, 105, 55},  // paperToneColor
    28.0f, 15.0f,  // inkFade, fadeDirection
    40.0f, 50.0f, 65.0f, 25.0f, 58.0f, 18.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    95.0f,  // rollerAngle
    20.0f, 300.0f,  // lightIntensity, lightAngle
    40.0f, 50.0f, 25.0f, 1.2f, 4.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    88.0f, 88.0f, 80.0f, 100.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    300.0f, 65.0f, 6.0f, 70.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    -4.0f, 2.5f, 32.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    5,  // screenType
    40.0f, 80.0f,  // reticulation, reticulationScale
    18.0f,  // showThrough
  },
  // 14 "Botanical Field Guide"
  {
    2.0f, 5.0f, 0.0f, 10.0f, 2.0f, 1.0f, 360.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    105.0f, 25.0f, 4.0f, 0.0f, 50.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    115.0f, 110.0f, 105.0f, 105.0f,  // cFactor, mFactor, yFactor, kFactor
    8.0f, 1.3f,  // enrichDarkTones, dotGain
    {0.3f, -0.2f, -0.25f, 0.15f, 0.15f, 0.1f, 0.0f, 0.0f,
     0.04f, -0.03f, 0.02f, 0.0f, 0.002f, -0.001f, 0.001f, 0.0f},  // registration
    95.0f,  // mixFactor
    {64, 102, 71}, {0, 157, 165}, {187, 139, 65}, {30, 38, 34},  // inkC, inkM, inkY, inkK
    90.0f, 20.0f,  // multiplyK, inkColorFactor
    {250, 247, 235},  // paperColor
    22.0f, 68.0f, 4.0f, 7.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {140, 115, 70},  // paperToneColor
    4.0f, 0.0f,  // inkFade, fadeDirection
    6.0f, 6.0f, 35.0f, 1.0f, 8.0f, 10.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    12.0f, 45.0f,  // lightIntensity, lightAngle
    60.0f, 65.0f, 30.0f, 1.2f, 10.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    78.0f, 80.0f, 72.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    280.0f, 8.0f, 1.0f, 20.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    5.0f, 45.0f,  // reticulation, reticulationScale
    2.0f,  // showThrough
  },
  // 15 "Campus Bulletin"
  {
    0.0f, 20.0f, 0.0f, 15.0f, 0.0f, 1.1f, 170.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    150.0f, 28.0f, 20.0f, 0.0f, 28.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    135.0f, 130.0f, 110.0f, 120.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.9f,  // enrichDarkTones, dotGain
    {3.0f, -1.8f, -2.4f, 1.5f, 1.35f, 0.9f, 0.0f, 0.0f,
     0.36f, -0.27f, 0.15f, 0.0f, 0.015f, -0.012f, 0.006f, 0.0f},  // registration
    95.0f,  // mixFactor
    {38, 59, 164}, {243, 40, 56}, {252, 210, 0}, {25, 22, 24},  // inkC, inkM, inkY, inkK
    120.0f, 25.0f,  // multiplyK, inkColorFactor
    {240, 232, 210},  // paperColor
    35.0f, 48.0f, 20.0f, 28.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 115, 60},  // paperToneColor
    18.0f, 20.0f,  // inkFade, fadeDirection
    28.0f, 30.0f, 55.0f, 12.0f, 52.0f, 16.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    12.0f, 45.0f,  // lightIntensity, lightAngle
    55.0f, 60.0f, 25.0f, 1.25f, 6.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    82.0f, 82.0f, 72.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    260.0f, 28.0f, 3.5f, 45.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    2.5f, -1.5f, 18.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    18.0f, 70.0f,  // reticulation, reticulationScale
    12.0f,  // showThrough
  },
  // 16 "Neon Noir"
  {
    4.0f, 20.0f, 0.0f, 25.0f, -3.0f, 1.2f, 210.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    3,  // dotShape
    25.0f, 80.0f, 5.0f, 45.0f,  // angleC, angleM, angleY, angleK
    115.0f, 22.0f, 18.0f, 0.0f, 30.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    100.0f, 100.0f, 95.0f, 110.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.35f,  // enrichDarkTones, dotGain
    {2.5f, -1.5f, -2.0f, 1.25f, 1.1f, 0.75f, 0.0f, 0.0f,
     0.3f, -0.22f, 0.12f, 0.0f, 0.012f, -0.01f, 0.005f, 0.0f},  // registration
    92.0f,  // mixFactor
    {72, 77, 122}, {255, 73, 142}, {132, 86, 132}, {12, 12, 20},  // inkC, inkM, inkY, inkK
    115.0f, 15.0f,  // multiplyK, inkColorFactor
    {230, 226, 218},  // paperColor
    30.0f, 50.0f, 18.0f, 18.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {100, 90, 110},  // paperToneColor
    12.0f, -45.0f,  // inkFade, fadeDirection
    25.0f, 20.0f, 55.0f, 12.0f, 25.0f, 15.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    18.0f, 250.0f,  // lightIntensity, lightAngle
    30.0f, 55.0f, 45.0f, 1.2f, 7.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    88.0f, 85.0f, 82.0f, 98.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    290.0f, 45.0f, 4.5f, 55.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    -2.0f, 1.5f, 18.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    3,  // screenType
    22.0f, 70.0f,  // reticulation, reticulationScale
    8.0f,  // showThrough
  },
  // 17 "Kraft Market Bag"
  {
    15.0f, 50.0f, 0.0f, -90.0f, 0.0f, 1.1f, 180.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    110.0f, 30.0f, 10.0f, 10.0f, 25.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    110.0f, 130.0f, 150.0f, 125.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.2f,  // enrichDarkTones, dotGain
    {2.0f, -1.2f, -1.6f, 1.0f, 0.9f, 0.6f, 0.0f, 0.0f,
     0.24f, -0.18f, 0.1f, 0.0f, 0.01f, -0.008f, 0.004f, 0.0f},  // registration
    100.0f,  // mixFactor
    {146, 95, 82}, {145, 67, 69}, {187, 139, 65}, {45, 35, 28},  // inkC, inkM, inkY, inkK
    100.0f, 20.0f,  // multiplyK, inkColorFactor
    {205, 170, 120},  // paperColor
    65.0f, 40.0f, 25.0f, 45.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 110, 60},  // paperToneColor
    15.0f, 30.0f,  // inkFade, fadeDirection
    25.0f, 24.0f, 60.0f, 10.0f, 32.0f, 14.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    15.0f, 45.0f,  // lightIntensity, lightAngle
    50.0f, 55.0f, 25.0f, 1.15f, 6.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    98.0f, 98.0f, 95.0f, 97.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    260.0f, 25.0f, 3.0f, 42.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    2.0f, -1.2f, 12.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    4,  // screenType
    24.0f, 75.0f,  // reticulation, reticulationScale
    15.0f,  // showThrough
  },
  // 18 "Seafoam Catalog"
  {
    4.0f, 5.0f, 0.0f, 15.0f, 3.0f, 1.0f, 300.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    108.0f, 25.0f, 5.0f, 0.0f, 48.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    120.0f, 115.0f, 100.0f, 100.0f,  // cFactor, mFactor, yFactor, kFactor
    8.0f, 1.3f,  // enrichDarkTones, dotGain
    {0.3f, -0.2f, -0.25f, 0.15f, 0.15f, 0.1f, 0.0f, 0.0f,
     0.04f, -0.03f, 0.02f, 0.0f, 0.002f, -0.001f, 0.001f, 0.0f},  // registration
    95.0f,  // mixFactor
    {130, 207, 171}, {0, 116, 162}, {255, 181, 17}, {40, 45, 55},  // inkC, inkM, inkY, inkK
    85.0f, 15.0f,  // multiplyK, inkColorFactor
    {252, 250, 242},  // paperColor
    12.0f, 68.0f, 3.0f, 4.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 130, 90},  // paperToneColor
    3.0f, 0.0f,  // inkFade, fadeDirection
    6.0f, 4.0f, 40.0f, 1.0f, 5.0f, 10.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    10.0f, 45.0f,  // lightIntensity, lightAngle
    60.0f, 65.0f, 30.0f, 1.2f, 10.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    78.0f, 80.0f, 72.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    285.0f, 5.0f, 1.0f, 18.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    0.5f, 0.3f, 4.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    3,  // screenType
    3.0f, 50.0f,  // reticulation, reticulationScale
    2.0f,  // showThrough
  },
  // 19 "Kids Workshop"
  {
    5.0f, 15.0f, 0.0f, 40.0f, 5.0f, 1.0f, 260.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    120.0f, 25.0f, 6.0f, 0.0f, 40.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    125.0f, 120.0f, 110.0f, 110.0f,  // cFactor, mFactor, yFactor, kFactor
    8.0f, 1.45f,  // enrichDarkTones, dotGain
    {1.0f, -0.6f, -0.8f, 0.5f, 0.45f, 0.3f, 0.0f, 0.0f,
     0.12f, -0.09f, 0.05f, 0.0f, 0.005f, -0.004f, 0.002f, 0.0f},  // registration
    100.0f,  // mixFactor
    {0, 170, 230}, {241, 80, 96}, {252, 215, 0}, {25, 25, 28},  // inkC, inkM, inkY, inkK
    100.0f, 10.0f,  // multiplyK, inkColorFactor
    {253, 250, 240},  // paperColor
    18.0f, 60.0f, 6.0f, 6.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 120, 70},  // paperToneColor
    0.0f, 0.0f,  // inkFade, fadeDirection
    10.0f, 5.0f, 50.0f, 1.0f, 5.0f, 12.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    8.0f, 45.0f,  // lightIntensity, lightAngle
    60.0f, 65.0f, 25.0f, 1.2f, 9.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    82.0f, 82.0f, 75.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    290.0f, 4.0f, 0.5f, 10.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    4.0f, 55.0f,  // reticulation, reticulationScale
    2.0f,  // showThrough
  },
  // 20 "Blueprint Proof"
  {
    5.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.9f, 420.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    0.0f, 0.0f, 0.0f, 0.0f,  // angleC, angleM, angleY, angleK
    130.0f, 15.0f, 2.0f, 0.0f, 45.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    100.0f, 140.0f, 90.0f, 120.0f,  // cFactor, mFactor, yFactor, kFactor
    10.0f, 1.1f,  // enrichDarkTones, dotGain
    {0.1f, -0.05f, -0.1f, 0.05f, 0.05f, 0.05f, 0.0f, 0.0f,
     0.01f, -0.01f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // registration
    100.0f,  // mixFactor
    {0, 170, 230}, {73, 130, 207}, {130, 207, 171}, {12, 25, 55},  // inkC, inkM, inkY, inkK
    110.0f, 5.0f,  // multiplyK, inkColorFactor
    {248, 252, 250},  // paperColor
    8.0f, 75.0f, 2.0f, 0.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {120, 140, 150},  // paperToneColor
    0.0f, 0.0f,  // inkFade, fadeDirection
    4.0f, 2.0f, 30.0f, 0.0f, 0.0f, 10.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    5.0f, 45.0f,  // lightIntensity, lightAngle
    70.0f, 70.0f, 20.0f, 1.2f, 10.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    92.0f, 92.0f, 75.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    280.0f, 0.0f, 0.5f, 10.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    4,  // screenType
    2.0f, 40.0f,  // reticulation, reticulationScale
    0.0f,  // showThrough
  },
  // 21 "Sun-Baked Poster"
  {
    5.0f, 10.0f, 10.0f, -30.0f, 0.0f, 1.0f, 155.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    110.0f, 30.0f, 14.0f, 0.0f, 32.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    105.0f, 110.0f, 115.0f, 100.0f,  // cFactor, mFactor, yFactor, kFactor
    10.0f, 1.5f,  // enrichDarkTones, dotGain
    {1.8f, -1.1f, -1.45f, 0.9f, 0.8f, 0.55f, 0.0f, 0.0f,
     0.22f, -0.16f, 0.09f, 0.0f, 0.009f, -0.007f, 0.004f, 0.0f},  // registration
    90.0f,  // mixFactor
    {255, 111, 47}, {241, 80, 96}, {255, 181, 17}, {60, 42, 35},  // inkC, inkM, inkY, inkK
    100.0f, 30.0f,  // multiplyK, inkColorFactor
    {236, 218, 184},  // paperColor
    35.0f, 50.0f, 20.0f, 50.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {170, 120, 50},  // paperToneColor
    62.0f, 120.0f,  // inkFade, fadeDirection
    20.0f, 18.0f, 50.0f, 8.0f, 20.0f, 14.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    25.0f, 60.0f,  // lightIntensity, lightAngle
    55.0f, 65.0f, 25.0f, 1.1f, 5.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    88.0f, 88.0f, 80.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    250.0f, 8.0f, 2.0f, 28.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    2.0f, 1.0f, 15.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    2,  // screenType
    18.0f, 75.0f,  // reticulation, reticulationScale
    14.0f,  // showThrough
  },
  // 22 "Copyshop Club Night"
  {
    7.0f, 34.0f, 0.0f, 20.0f, -5.0f, 1.3f, 100.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    4,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    120.0f, 15.0f, 42.0f, 0.0f, 12.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    75.0f, 95.0f, 115.0f, 95.0f,  // cFactor, mFactor, yFactor, kFactor
    30.0f, 1.3f,  // enrichDarkTones, dotGain
    {7.0f, -4.2f, -5.6f, 3.5f, 3.15f, 2.1f, 0.0f, 0.0f,
     0.84f, -0.63f, 0.35f, 0.0f, 0.035f, -0.028f, 0.014f, 0.0f},  // registration
    100.0f,  // mixFactor
    {30, 30, 40}, {255, 73, 142}, {255, 210, 40}, {8, 8, 10},  // inkC, inkM, inkY, inkK
    95.0f, 20.0f,  // multiplyK, inkColorFactor
    {226, 218, 204},  // paperColor
    62.0f, 38.0f, 50.0f, 28.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {120, 95, 60},  // paperToneColor
    35.0f, -60.0f,  // inkFade, fadeDirection
    55.0f, 70.0f, 75.0f, 45.0f, 72.0f, 22.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    86.0f,  // rollerAngle
    30.0f, 320.0f,  // lightIntensity, lightAngle
    35.0f, 40.0f, 20.0f, 1.1f, 3.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    95.0f, 92.0f, 85.0f, 100.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    300.0f, 80.0f, 8.0f, 80.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    5.0f, -3.5f, 40.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    5,  // screenType
    58.0f, 90.0f,  // reticulation, reticulationScale
    30.0f,  // showThrough
  },
  // 23 "Cotton Art Print"
  {
    2.0f, 5.0f, 0.0f, 5.0f, 0.0f, 1.0f, 460.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    100.0f, 32.0f, 2.0f, 0.0f, 55.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    115.0f, 110.0f, 100.0f, 105.0f,  // cFactor, mFactor, yFactor, kFactor
    10.0f, 1.25f,  // enrichDarkTones, dotGain
    {0.2f, -0.1f, -0.15f, 0.1f, 0.1f, 0.05f, 0.0f, 0.0f,
     0.02f, -0.02f, 0.01f, 0.0f, 0.001f, -0.001f, 0.0f, 0.0f},  // registration
    92.0f,  // mixFactor
    {90, 150, 170}, {180, 95, 125}, {220, 185, 95}, {45, 42, 48},  // inkC, inkM, inkY, inkK
    95.0f, 20.0f,  // multiplyK, inkColorFactor
    {252, 249, 240},  // paperColor
    40.0f, 70.0f, 5.0f, 8.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 125, 85},  // paperToneColor
    2.0f, 0.0f,  // inkFade, fadeDirection
    5.0f, 3.0f, 30.0f, 0.0f, 2.0f, 10.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    20.0f, 135.0f,  // lightIntensity, lightAngle
    40.0f, 60.0f, 35.0f, 1.2f, 10.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    75.0f, 78.0f, 70.0f, 94.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    290.0f, 3.0f, 0.5f, 12.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    2.0f, 45.0f,  // reticulation, reticulationScale
    2.0f,  // showThrough
  },
  // 24 "Forest Field Notes"
  {
    5.0f, 22.0f, 0.0f, 5.0f, 0.0f, 1.1f, 220.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    130.0f, 28.0f, 12.0f, 0.0f, 35.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    100.0f, 100.0f, 95.0f, 115.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.3f,  // enrichDarkTones, dotGain
    {1.5f, -0.9f, -1.2f, 0.75f, 0.7f, 0.45f, 0.0f, 0.0f,
     0.18f, -0.14f, 0.08f, 0.0f, 0.008f, -0.006f, 0.003f, 0.0f},  // registration
    100.0f,  // mixFactor
    {64, 102, 71}, {0, 116, 162}, {146, 95, 82}, {35, 42, 34},  // inkC, inkM, inkY, inkK
    110.0f, 35.0f,  // multiplyK, inkColorFactor
    {238, 232, 205},  // paperColor
    38.0f, 52.0f, 15.0f, 35.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {130, 110, 60},  // paperToneColor
    12.0f, 30.0f,  // inkFade, fadeDirection
    18.0f, 18.0f, 50.0f, 8.0f, 20.0f, 13.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    15.0f, 60.0f,  // lightIntensity, lightAngle
    50.0f, 60.0f, 25.0f, 1.25f, 7.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    92.0f, 92.0f, 88.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    270.0f, 18.0f, 2.2f, 35.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    1.5f, -1.0f, 12.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1,  // screenType
    16.0f, 65.0f,  // reticulation, reticulationScale
    8.0f,  // showThrough
  },
  // 25 "Candy Duotone"
  {
    6.0f, 30.0f, 0.0f, -30.0f, 5.0f, 1.0f, 280.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    105.0f, 28.0f, 6.0f, 0.0f, 45.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    95.0f, 100.0f, 80.0f, 85.0f,  // cFactor, mFactor, yFactor, kFactor
    5.0f, 1.25f,  // enrichDarkTones, dotGain
    {0.6f, -0.35f, -0.5f, 0.3f, 0.25f, 0.2f, 0.0f, 0.0f,
     0.07f, -0.05f, 0.03f, 0.0f, 0.003f, -0.002f, 0.001f, 0.0f},  // registration
    100.0f,  // mixFactor
    {130, 207, 171}, {255, 73, 142}, {255, 220, 80}, {45, 38, 55},  // inkC, inkM, inkY, inkK
    60.0f, 15.0f,  // multiplyK, inkColorFactor
    {255, 250, 242},  // paperColor
    12.0f, 65.0f, 5.0f, 3.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {170, 120, 80},  // paperToneColor
    3.0f, 0.0f,  // inkFade, fadeDirection
    8.0f, 4.0f, 45.0f, 1.0f, 7.0f, 12.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    12.0f, 45.0f,  // lightIntensity, lightAngle
    60.0f, 70.0f, 30.0f, 1.2f, 9.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    80.0f, 82.0f, 70.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    285.0f, 10.0f, 1.5f, 25.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    0.5f, 0.5f, 6.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    3,  // screenType
    5.0f, 55.0f,  // reticulation, reticulationScale
    3.0f,  // showThrough
  },
  // 26 "Archive Microfiche"
  {
    0.0f, 20.0f, 0.0f, -40.0f, -5.0f, 1.2f, 260.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    1,  // dotShape
    45.0f, 45.0f, 45.0f, 45.0f,  // angleC, angleM, angleY, angleK
    135.0f, 20.0f, 8.0f, 0.0f, 30.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    105.0f, 105.0f, 90.0f, 110.0f,  // cFactor, mFactor, yFactor, kFactor
    20.0f, 1.4f,  // enrichDarkTones, dotGain
    {1.2f, -0.7f, -0.95f, 0.6f, 0.55f, 0.35f, 0.0f, 0.0f,
     0.14f, -0.11f, 0.06f, 0.0f, 0.006f, -0.005f, 0.002f, 0.0f},  // registration
    95.0f,  // mixFactor
    {0, 157, 165}, {64, 102, 71}, {130, 207, 171}, {20, 40, 36},  // inkC, inkM, inkY, inkK
    115.0f, 30.0f,  // multiplyK, inkColorFactor
    {230, 238, 218},  // paperColor
    20.0f, 60.0f, 10.0f, 30.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {110, 130, 110},  // paperToneColor
    15.0f, 90.0f,  // inkFade, fadeDirection
    15.0f, 14.0f, 40.0f, 6.0f, 18.0f, 18.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    0.0f,  // rollerAngle
    10.0f, 90.0f,  // lightIntensity, lightAngle
    65.0f, 55.0f, 20.0f, 1.3f, 7.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    82.0f, 82.0f, 78.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    270.0f, 8.0f, 2.0f, 30.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    1.5f, 0.0f, 10.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    2,  // screenType
    10.0f, 55.0f,  // reticulation, reticulationScale
    6.0f,  // showThrough
  },
  // 27 "Weathered Map"
  {
    10.0f, 28.0f, 6.0f, -25.0f, -5.0f, 1.1f, 200.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    110.0f, 30.0f, 10.0f, 0.0f, 32.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    100.0f, 100.0f, 100.0f, 115.0f,  // cFactor, mFactor, yFactor, kFactor
    15.0f, 1.25f,  // enrichDarkTones, dotGain
    {1.6f, -0.95f, -1.3f, 0.8f, 0.7f, 0.5f, 0.0f, 0.0f,
     0.19f, -0.14f, 0.08f, 0.0f, 0.008f, -0.006f, 0.003f, 0.0f},  // registration
    100.0f,  // mixFactor
    {0, 116, 162}, {146, 95, 82}, {187, 139, 65}, {55, 45, 38},  // inkC, inkM, inkY, inkK
    110.0f, 25.0f,  // multiplyK, inkColorFactor
    {226, 208, 170},  // paperColor
    45.0f, 45.0f, 40.0f, 48.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 110, 55},  // paperToneColor
    28.0f, 135.0f,  // inkFade, fadeDirection
    18.0f, 16.0f, 50.0f, 8.0f, 22.0f, 12.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    22.0f, 45.0f,  // lightIntensity, lightAngle
    40.0f, 55.0f, 30.0f, 1.05f, 6.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    1,  // overprintMode
    92.0f, 92.0f, 85.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    255.0f, 15.0f, 2.8f, 38.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    1, 4,  // colorMode, plateCount
    2.0f, -2.0f, 18.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    4,  // screenType
    20.0f, 75.0f,  // reticulation, reticulationScale
    18.0f,  // showThrough
  },
  // 28 "Gallery Kalvtype"
  {
    2.0f, 8.0f, 0.0f, 8.0f, 2.0f, 1.0f, 520.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    2,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    105.0f, 30.0f, 1.0f, 0.0f, 55.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    115.0f, 110.0f, 100.0f, 100.0f,  // cFactor, mFactor, yFactor, kFactor
    8.0f, 1.2f,  // enrichDarkTones, dotGain
    {0.1f, -0.05f, -0.1f, 0.05f, 0.05f, 0.05f, 0.0f, 0.0f,
     0.01f, -0.01f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},  // registration
    95.0f,  // mixFactor
    {73, 130, 207}, {228, 93, 80}, {255, 181, 17}, {35, 35, 42},  // inkC, inkM, inkY, inkK
    90.0f, 15.0f,  // multiplyK, inkColorFactor
    {255, 253, 248},  // paperColor
    15.0f, 72.0f, 2.0f, 0.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {150, 130, 90},  // paperToneColor
    0.0f, 0.0f,  // inkFade, fadeDirection
    3.0f, 1.0f, 30.0f, 0.0f, 0.0f, 10.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    90.0f,  // rollerAngle
    15.0f, 45.0f,  // lightIntensity, lightAngle
    55.0f, 65.0f, 35.0f, 1.2f, 10.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    78.0f, 80.0f, 72.0f, 95.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    295.0f, 5.0f, 0.5f, 10.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 3,  // colorMode, plateCount
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    3,  // screenType
    1.0f, 40.0f,  // reticulation, reticulationScale
    0.0f,  // showThrough
  },
  // 29 "Torn Edge Flyer"
  {
    7.0f, 34.0f, 0.0f, 25.0f, -3.0f, 1.3f, 130.0f,  // brightness, contrast, hue, saturation, valueDelta, gamma, scale
    4,  // dotShape
    15.0f, 75.0f, 0.0f, 45.0f,  // angleC, angleM, angleY, angleK
    120.0f, 12.0f, 45.0f, 0.0f, 10.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    75.0f, 95.0f, 120.0f, 95.0f,  // cFactor, mFactor, yFactor, kFactor
    30.0f, 1.3f,  // enrichDarkTones, dotGain
    {8.0f, -4.8f, -6.4f, 4.0f, 3.6f, 2.4f, 0.0f, 0.0f,
     0.96f, -0.72f, 0.4f, 0.0f, 0.04f, -0.032f, 0.016f, 0.0f},  // registration
    100.0f,  // mixFactor
    {38, 59, 164}, {243, 40, 56}, {252, 210, 0}, {12, 10, 12},  // inkC, inkM, inkY, inkK
    95.0f, 25.0f,  // multiplyK, inkColorFactor
    {224, 214, 198},  // paperColor
    70.0f, 35.0f, 60.0f, 32.0f,  // paperStructure, paperScale, paperCrumpling, paperTone
    {135, 100, 55},  // paperToneColor
    30.0f, -40.0f,  // inkFade, fadeDirection
    60.0f, 72.0f, 80.0f, 55.0f, 80.0f, 20.0f,  // colorIncon, specksAmount, specksSize, darkSpecks, rollerAmount, rollerFreq
    84.0f,  // rollerAngle
    30.0f, 300.0f,  // lightIntensity, lightAngle
    35.0f, 45.0f, 20.0f, 1.1f, 3.0f,  // lightElevation, ambientLight, threePointLighting, outputGamma, qualityMaster
    2,  // overprintMode
    95.0f, 92.0f, 85.0f, 100.0f,  // inkCOpacity, inkMOpacity, inkYOpacity, inkKOpacity
    300.0f, 85.0f, 8.5f, 85.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    2, 2,  // colorMode, plateCount
    -5.0f, 3.0f, 45.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    5,  // screenType
    65.0f, 95.0f,  // reticulation, reticulationScale
    32.0f,  // showThrough
  },
};
