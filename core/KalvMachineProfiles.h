#pragma once
// The 11 machine profiles: press baselines (screening, drum layout, ink
// physics, registration, wear). Row r is choice r + 2 of the "Machine Profile"
// chooser; choice 1 ("Custom") has no row. A profile leaves tone, angles, inks,
// paper colour and light alone so that a preset applied after it completes the
// look.

#include "core/KalvPresetSpec.h"

#include <cstddef>

inline constexpr std::size_t kKalvMachineProfileCount = 11;

inline constexpr MachineProfileSpec kMachineProfiles[kKalvMachineProfileCount] = {
  // 2 "KV-140 (1990s, 400 DPI)"
  {
    1, 120.0f, 1, 2.1f,  // screenType, scale, dotShape, dotGain
    150.0f, 34.0f, 16.0f, 0.0f, 24.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 82.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    245.0f, 22.0f, 4.4f, 56.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {2.4f, -1.5f, -2.0f, 1.2f, 1.1f, 0.7f, 0.0f, 0.0f,
     0.35f, -0.25f, 0.15f, 0.0f, 0.015f, -0.012f, 0.008f, 0.0f},
    36.0f, 15.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    2.5f, -1.5f, 18.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    18.0f, 75.0f, 12.0f,  // reticulation, reticulationScale, showThrough
    45.0f, 48.0f, 20.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 3 "KV-220 (600e, single-drum)"
  {
    1, 190.0f, 1, 1.75f,  // screenType, scale, dotShape, dotGain
    130.0f, 28.0f, 9.0f, 0.0f, 32.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 84.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    260.0f, 14.0f, 2.8f, 42.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {1.4f, -0.8f, -1.1f, 0.7f, 0.6f, 0.3f, 0.0f, 0.0f,
     0.22f, -0.15f, 0.08f, 0.0f, 0.01f, -0.008f, 0.004f, 0.0f},
    18.0f, 14.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    1.5f, -0.8f, 8.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    10.0f, 70.0f, 8.0f,  // reticulation, reticulationScale, showThrough
    35.0f, 52.0f, 14.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 4 "KV-260 (600e, 2-color)"
  {
    1, 230.0f, 2, 1.55f,  // screenType, scale, dotShape, dotGain
    125.0f, 22.0f, 6.0f, -6.0f, 38.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    2, 2, 2, 78.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    270.0f, 12.0f, 2.4f, 36.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {0.4f, -0.2f, -0.4f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.06f, -0.05f, 0.0f, 0.0f, 0.003f, -0.003f, 0.0f, 0.0f},
    12.0f, 14.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    0.6f, -0.3f, 4.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    7.0f, 65.0f, 4.0f,  // reticulation, reticulationScale, showThrough
    24.0f, 58.0f, 10.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 5 "KV-310 (600x600, one-drum)"
  {
    1, 280.0f, 2, 1.45f,  // screenType, scale, dotShape, dotGain
    118.0f, 20.0f, 4.0f, -3.0f, 44.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 84.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    285.0f, 7.0f, 1.8f, 26.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {0.6f, -0.3f, -0.5f, 0.2f, 0.2f, 0.1f, 0.0f, 0.0f,
     0.08f, -0.06f, 0.03f, 0.0f, 0.004f, -0.003f, 0.002f, 0.0f},
    6.0f, 12.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    0.5f, -0.2f, 2.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    4.0f, 60.0f, 2.0f,  // reticulation, reticulationScale, showThrough
    18.0f, 60.0f, 8.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 6 "KV-420 (300x600, modern)"
  {
    3, 245.0f, 2, 1.35f,  // screenType, scale, dotShape, dotGain
    110.0f, 18.0f, 2.0f, 12.0f, 46.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 85.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    290.0f, 4.0f, 1.1f, 16.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {0.2f, -0.1f, -0.2f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f,
     0.03f, -0.02f, 0.01f, 0.0f, 0.002f, -0.001f, 0.001f, 0.0f},
    2.0f, 10.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    2.0f, 55.0f, 1.0f,  // reticulation, reticulationScale, showThrough
    12.0f, 65.0f, 6.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 7 "KV-110 (Compact, 300 DPI)"
  {
    1, 75.0f, 1, 2.3f,  // screenType, scale, dotShape, dotGain
    158.0f, 40.0f, 24.0f, 0.0f, 18.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 80.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    235.0f, 26.0f, 5.2f, 62.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {3.0f, -2.0f, -2.6f, 1.5f, 1.4f, 1.0f, 0.0f, 0.0f,
     0.42f, -0.32f, 0.18f, 0.0f, 0.018f, -0.015f, 0.01f, 0.0f},
    44.0f, 15.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    3.0f, -2.0f, 24.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    22.0f, 80.0f, 16.0f,  // reticulation, reticulationScale, showThrough
    52.0f, 45.0f, 24.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 8 "KV-150 (Legacy, 600 DPI)"
  {
    1, 180.0f, 1, 1.9f,  // screenType, scale, dotShape, dotGain
    142.0f, 32.0f, 14.0f, 0.0f, 30.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 82.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    252.0f, 18.0f, 3.8f, 50.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {2.0f, -1.2f, -1.6f, 1.0f, 0.9f, 0.5f, 0.0f, 0.0f,
     0.28f, -0.22f, 0.12f, 0.0f, 0.012f, -0.01f, 0.006f, 0.0f},
    30.0f, 15.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    2.0f, -1.2f, 14.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    14.0f, 75.0f, 10.0f,  // reticulation, reticulationScale, showThrough
    42.0f, 50.0f, 18.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 9 "KV-330 (A3, 600 DPI)"
  {
    1, 215.0f, 1, 1.7f,  // screenType, scale, dotShape, dotGain
    134.0f, 27.0f, 10.0f, 0.0f, 34.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 83.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    265.0f, 13.0f, 3.0f, 40.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {1.2f, -0.8f, -1.0f, 0.6f, 0.5f, 0.3f, 0.0f, 0.0f,
     0.18f, -0.14f, 0.08f, 0.0f, 0.008f, -0.006f, 0.004f, 0.0f},
    20.0f, 13.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    1.4f, -0.8f, 9.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    10.0f, 70.0f, 7.0f,  // reticulation, reticulationScale, showThrough
    34.0f, 55.0f, 14.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 10 "KV-120 (Value, 300x600 DPI)"
  {
    3, 190.0f, 2, 1.55f,  // screenType, scale, dotShape, dotGain
    122.0f, 24.0f, 6.0f, 14.0f, 36.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 84.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    275.0f, 8.0f, 2.1f, 30.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {0.7f, -0.3f, -0.6f, 0.2f, 0.3f, 0.1f, 0.0f, 0.0f,
     0.1f, -0.08f, 0.04f, 0.0f, 0.006f, -0.004f, 0.002f, 0.0f},
    9.0f, 12.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    0.6f, -0.3f, 3.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    6.0f, 60.0f, 4.0f,  // reticulation, reticulationScale, showThrough
    22.0f, 62.0f, 8.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 11 "KV-520 (Flagship, 600 DPI)"
  {
    3, 340.0f, 1, 1.25f,  // screenType, scale, dotShape, dotGain
    105.0f, 16.0f, 1.5f, 0.0f, 54.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    1, 4, 2, 86.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    300.0f, 2.0f, 0.8f, 12.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {0.1f, 0.0f, -0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.01f, -0.01f, 0.0f, 0.0f, 0.001f, -0.001f, 0.0f, 0.0f},
    1.5f, 10.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    0.0f, 0.0f, 0.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1.0f, 50.0f, 0.0f,  // reticulation, reticulationScale, showThrough
    9.0f, 70.0f, 4.0f,  // paperStructure, paperScale, paperCrumpling
  },
  // 12 "KV-560 (Modern, 600 DPI, 2-color)"
  {
    3, 330.0f, 2, 1.25f,  // screenType, scale, dotShape, dotGain
    108.0f, 17.0f, 2.0f, -4.0f, 52.0f,  // halftoneIntensity, softness, distortion, halftoneAspect, dotSmoothness
    2, 2, 2, 78.0f,  // colorMode, plateCount, overprintMode, inkOpacity
    290.0f, 4.0f, 0.9f, 14.0f,  // tacLimit, inkPool, haloRadius, haloIntensity
    {0.25f, -0.1f, -0.25f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.02f, -0.02f, 0.0f, 0.0f, 0.001f, -0.001f, 0.0f, 0.0f},
    2.0f, 10.0f, 90.0f,  // rollerAmount, rollerFreq, rollerAngle
    0.3f, -0.1f, 1.0f,  // ghostOffsetX, ghostOffsetY, ghostOpacity
    1.0f, 50.0f, 0.0f,  // reticulation, reticulationScale, showThrough
    10.0f, 70.0f, 4.0f,  // paperStructure, paperScale, paperCrumpling
  },

};
