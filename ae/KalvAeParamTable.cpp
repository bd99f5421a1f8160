/*
 * Holds the single fixed table of host parameters, one row per host index from 1 to the last. At
 * compile time it derives two lookups from that table: kernel parameter id to host index, and
 * preset slot to host index. Static assertions check the table as it is built: rows sit at their
 * own index, names fit the host's length limit, disk ids are used once each, and every kernel id
 * and preset slot has its own row. Callers fetch a row by 1-based index, translate a slot, and
 * turn a row's flag letters into host parameter and UI flags.
 */
#include "ae/KalvAeParamTable.h"

#include <array>
#include <cstddef>

#include "platform/aesdk/AeSdkParams.h"

namespace {
// These are the items of the Plate Proof popup, one per '|' separated part, seven in all.
constexpr const char* kProofItems =
    "Off (Composite)|Dot Mask Only|Cyan Separation|Magenta Separation|Yellow Separation|Black Separation|"
    "4-Up Proof Grid";
}  // namespace

// Rows are listed in host order. Each row gives its host index, a disk id, a one-letter kind, the
// name, its catalogue row, two floats and an integer, the flag letters, the kernel parameter id,
// the preset slot and an optional item string. The two floats and the integer are zero on every
// row that is not of kind 'F'. A value of -1 in the id or slot column keeps that row out of the
// matching lookup. Disk ids need not follow host order; Hue, at index 39, has disk id 64.
constexpr KalvAeParamRow kAeParamRows[kAeLastParamIndex] = {
    {1, 73, 'F', "Shuffle Seed", CatalogRow::shuffleSeed, 0.0f, 999999.0f, 0, kT | kS, -1, -1, nullptr},
    {2, 74, 'P', "Press Preset", CatalogRow::preset, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {3, 146, 'P', "Retired UI Compatibility Slot", CatalogRow::uiMode, 0.0f, 0.0f, 0, kT | kR | kH, -1, -1, nullptr},
    {4, 147, 'P', "Render: waiting", CatalogRow::renderStatus, 0.0f, 0.0f, 0, kT | kD, -1, -1, "Current"},
    {5, 153, 'G', "Retired UI Slot", CatalogRow::pageSimple, 0.0f, 0.0f, 0, kR | kH, -1, -1, nullptr},
    {6, 154, 'P', "Retired Paper Stock Slot", CatalogRow::simplePaperStock, 0.0f, 0.0f, 0, kT | kR | kH, -1, -1, nullptr},
    {7, 155, 'F', "Retired Paper Aging Slot", CatalogRow::simplePaperAge, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {8, 156, 'F', "Retired Paper Texture Slot", CatalogRow::simplePaperTexture, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {9, 162, 'F', "Retired Color Slot", CatalogRow::simpleColor, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {10, 157, 'F', "Retired Halftone Slot", CatalogRow::simpleHalftone, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {11, 158, 'F', "Retired Ink Slot", CatalogRow::simpleInk, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {12, 159, 'F', "Retired Registration Slot", CatalogRow::simpleRegistration, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {13, 160, 'F', "Retired Wear Slot", CatalogRow::simpleWear, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {14, 163, 'F', "Retired Lighting Slot", CatalogRow::simpleLighting, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {15, 164, 'F', "Retired Output Slot", CatalogRow::simpleOutput, 0.0f, 100.0f, 1, kT | kR | kH, -1, -1, nullptr},
    {16, 161, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, kR | kH, -1, -1, nullptr},
    {17, 110, 'G', "Inspect", CatalogRow::pageInspect, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {18, 123, 'P', "Plate Proof", CatalogRow::proofMode, 0.0f, 0.0f, 0, 0, 100, -1, kProofItems},
    {19, 112, 'F', "Magnify Zoom (x)", CatalogRow::magnifyZoom, 1.0f, 20.0f, 2, 0, 93, -1, nullptr},
    {20, 113, 'F', "Magnify Center X (%)", CatalogRow::magnifyCenterX, 0.0f, 100.0f, 1, 0, 94, -1, nullptr},
    {21, 114, 'F', "Magnify Center Y (%)", CatalogRow::magnifyCenterY, 0.0f, 100.0f, 1, 0, 95, -1, nullptr},
    {22, 119, 'C', "Cyan Plate", CatalogRow::plateCVisible, 0.0f, 0.0f, 0, 0, 96, -1, nullptr},
    {23, 120, 'C', "Magenta Plate", CatalogRow::plateMVisible, 0.0f, 0.0f, 0, 0, 97, -1, nullptr},
    {24, 121, 'C', "Yellow Plate", CatalogRow::plateYVisible, 0.0f, 0.0f, 0, 0, 98, -1, nullptr},
    {25, 122, 'C', "Black Plate", CatalogRow::plateKVisible, 0.0f, 0.0f, 0, 0, 99, -1, nullptr},
    {26, 142, 'C', "Halo Half-Res Speed (OpenGL)", CatalogRow::haloHalfRes, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {27, 116, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {28, 126, 'G', "Machine & Paper", CatalogRow::pageMachine, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {29, 124, 'P', "Machine Profile", CatalogRow::machineProfile, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {30, 117, 'P', "Print Resolution", CatalogRow::dpiPreset, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {31, 125, 'P', "Paper Type", CatalogRow::paperType, 0.0f, 0.0f, 0, kT, 101, 87, nullptr},
    {32, 148, 'P', "Background", CatalogRow::backgroundMode, 0.0f, 0.0f, 0, kT, 102, -1, nullptr},
    {33, 118, 'P', "Spot Ink Kit", CatalogRow::inkKit, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {34, 70, 'P', "Working Space", CatalogRow::colorSpace, 0.0f, 0.0f, 0, kT, 90, -1, nullptr},
    {35, 127, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {36, 1, 'G', "Color Correction", CatalogRow::pageImage, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {37, 2, 'F', "Brightness", CatalogRow::brightness, -100.0f, 100.0f, 1, 0, 0, 0, nullptr},
    {38, 3, 'F', "Contrast", CatalogRow::contrast, -100.0f, 100.0f, 1, 0, 1, 1, nullptr},
    {39, 64, 'F', "Hue", CatalogRow::hue, -180.0f, 180.0f, 1, 0, 2, 2, nullptr},
    {40, 4, 'F', "Saturation", CatalogRow::saturation, -100.0f, 100.0f, 1, 0, 3, 3, nullptr},
    {41, 65, 'F', "HSV Value", CatalogRow::valueDelta, -100.0f, 100.0f, 1, 0, 4, 4, nullptr},
    {42, 5, 'F', "Gamma", CatalogRow::gamma, 0.1f, 4.0f, 2, 0, 5, 5, nullptr},
    {43, 6, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {44, 33, 'G', "Ink Palette", CatalogRow::pageInk, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {45, 96, 'P', "Color Mode", CatalogRow::colorMode, 0.0f, 0.0f, 0, kT, 57, 59, "CMYK|Spot Kalv"},
    {46, 149, 'P', "Spot Separation", CatalogRow::spotSeparation, 0.0f, 0.0f, 0, kT, 58, -1, nullptr},
    {47, 150, 'P', "Line Art Plate", CatalogRow::lineArtPlate, 0.0f, 0.0f, 0, kT, 59, -1, nullptr},
    {48, 151, 'F', "Line Art Threshold", CatalogRow::lineArtThreshold, 0.0f, 100.0f, 1, 0, 60, -1, nullptr},
    {49, 152, 'F', "Line Art Strength", CatalogRow::lineArtStrength, 0.0f, 100.0f, 1, 0, 61, -1, nullptr},
    {50, 97, 'F', "Active Plates (2-4)", CatalogRow::plateCount, 2.0f, 4.0f, 0, 0, 62, 60, nullptr},
    {51, 34, 'F', "Coverage", CatalogRow::mixFactor, 0.0f, 100.0f, 1, 0, 41, 43, nullptr},
    {52, 35, 'K', "Cyan Ink", CatalogRow::inkC, 0.0f, 0.0f, 0, 0, 42, 44, nullptr},
    {53, 36, 'K', "Magenta Ink", CatalogRow::inkM, 0.0f, 0.0f, 0, 0, 43, 45, nullptr},
    {54, 37, 'K', "Yellow Ink", CatalogRow::inkY, 0.0f, 0.0f, 0, 0, 44, 46, nullptr},
    {55, 38, 'K', "Black Ink", CatalogRow::inkK, 0.0f, 0.0f, 0, 0, 45, 47, nullptr},
    {56, 98, 'P', "Plate 1 Ink", CatalogRow::plateInkPreset1, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {57, 99, 'P', "Plate 2 Ink", CatalogRow::plateInkPreset2, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {58, 100, 'P', "Plate 3 Ink", CatalogRow::plateInkPreset3, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {59, 101, 'P', "Plate 4 Ink", CatalogRow::plateInkPreset4, 0.0f, 0.0f, 0, kT | kS, -1, -1, nullptr},
    {60, 39, 'F', "Black Boost", CatalogRow::multiplyK, 0.0f, 300.0f, 1, 0, 46, 48, nullptr},
    {61, 68, 'F', "Kalv Tint", CatalogRow::inkColorFactor, 0.0f, 100.0f, 1, 0, 47, 49, nullptr},
    {62, 87, 'P', "Overprint Mode", CatalogRow::overprintMode, 0.0f, 0.0f, 0, kT, 48, 50, "Multiply|Beer-Lambert"},
    {63, 88, 'F', "Cyan Translucency", CatalogRow::inkCOpacity, 10.0f, 100.0f, 1, 0, 49, 51, nullptr},
    {64, 89, 'F', "Magenta Translucency", CatalogRow::inkMOpacity, 10.0f, 100.0f, 1, 0, 50, 52, nullptr},
    {65, 90, 'F', "Yellow Translucency", CatalogRow::inkYOpacity, 10.0f, 100.0f, 1, 0, 51, 53, nullptr},
    {66, 91, 'F', "Black Translucency", CatalogRow::inkKOpacity, 10.0f, 100.0f, 1, 0, 52, 54, nullptr},
    {67, 92, 'F', "Total Coverage Limit (%)", CatalogRow::tacLimit, 150.0f, 300.0f, 1, 0, 53, 55, nullptr},
    {68, 93, 'F', "Ink Pooling", CatalogRow::inkPool, 0.0f, 100.0f, 1, 0, 54, 56, nullptr},
    {69, 94, 'F', "Halo Radius (px)", CatalogRow::haloRadius, 0.0f, 20.0f, 1, 0, 55, 57, nullptr},
    {70, 95, 'F', "Halo Strength", CatalogRow::haloIntensity, 0.0f, 100.0f, 1, 0, 56, 58, nullptr},
    {71, 134, 'F', "Cyan Curve", CatalogRow::inkCurveC, 0.5f, 2.0f, 2, 0, 103, -1, nullptr},
    {72, 135, 'F', "Magenta Curve", CatalogRow::inkCurveM, 0.5f, 2.0f, 2, 0, 104, -1, nullptr},
    {73, 136, 'F', "Yellow Curve", CatalogRow::inkCurveY, 0.5f, 2.0f, 2, 0, 105, -1, nullptr},
    {74, 137, 'F', "Black Curve", CatalogRow::inkCurveK, 0.5f, 2.0f, 2, 0, 106, -1, nullptr},
    {75, 40, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {76, 7, 'G', "Halftone", CatalogRow::pageHalftone, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {77, 105, 'P', "Screen Type", CatalogRow::screenType, 0.0f, 0.0f, 0, 0, 9, 23, "Voronoi|Bayer 8x8|Blue-noise|Line Screen|Stippled|Atkinson (sparse)|Floyd-Steinberg (clustered)"},
    {78, 8, 'F', "Screen Density", CatalogRow::scale, 2.0f, 1000.0f, 1, 0, 7, 6, nullptr},
    {79, 9, 'P', "Dot Shape", CatalogRow::dotShape, 0.0f, 0.0f, 0, 0, 8, 7, nullptr},
    {80, 14, 'F', "Dot Hardness", CatalogRow::halftoneIntensity, 50.0f, 300.0f, 1, 0, 15, 12, nullptr},
    {81, 15, 'F', "Softness", CatalogRow::softness, 0.0f, 100.0f, 1, 0, 16, 13, nullptr},
    {82, 16, 'F', "Distortion", CatalogRow::distortion, 0.0f, 100.0f, 1, 0, 17, 14, nullptr},
    {83, 71, 'F', "Dot Stretch", CatalogRow::halftoneAspect, -100.0f, 100.0f, 1, 0, 18, 15, nullptr},
    {84, 72, 'F', "Edge Softness", CatalogRow::dotSmoothness, 0.0f, 100.0f, 1, 0, 19, 16, nullptr},
    {85, 75, 'F', "Dot Gain", CatalogRow::dotGain, 1.0f, 3.0f, 2, 0, 10, 22, nullptr},
    {86, 10, 'A', "Cyan Angle", CatalogRow::angleC, 0.0f, 0.0f, 0, 0, 11, 8, nullptr},
    {87, 11, 'A', "Magenta Angle", CatalogRow::angleM, 0.0f, 0.0f, 0, 0, 12, 9, nullptr},
    {88, 12, 'A', "Yellow Angle", CatalogRow::angleY, 0.0f, 0.0f, 0, 0, 13, 10, nullptr},
    {89, 13, 'A', "Black Angle", CatalogRow::angleK, 0.0f, 0.0f, 0, 0, 14, 11, nullptr},
    {90, 17, 'F', "Cyan Weight", CatalogRow::cFactor, 50.0f, 200.0f, 1, 0, 20, 17, nullptr},
    {91, 18, 'F', "Magenta Weight", CatalogRow::mFactor, 50.0f, 200.0f, 1, 0, 21, 18, nullptr},
    {92, 19, 'F', "Yellow Weight", CatalogRow::yFactor, 50.0f, 200.0f, 1, 0, 22, 19, nullptr},
    {93, 20, 'F', "Black Weight", CatalogRow::kFactor, 50.0f, 200.0f, 1, 0, 23, 20, nullptr},
    {94, 108, 'F', "Drum Animation Speed", CatalogRow::drumAnimSpeed, 0.0f, 100.0f, 1, 0, 24, 26, nullptr},
    {95, 21, 'F', "Rich Blacks", CatalogRow::enrichDarkTones, 0.0f, 100.0f, 1, 0, 6, 21, nullptr},
    {96, 22, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {97, 23, 'G', "Plate Alignment", CatalogRow::pageRegistration, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {98, 130, 'F', "All Plates Offset X (px)", CatalogRow::allPlatesOffsetX, -50.0f, 50.0f, 1, kS, -1, -1, nullptr},
    {99, 131, 'F', "All Plates Offset Y (px)", CatalogRow::allPlatesOffsetY, -50.0f, 50.0f, 1, kS, -1, -1, nullptr},
    {100, 132, 'F', "All Plates Rotation", CatalogRow::allPlatesRotation, -2.0f, 2.0f, 2, kS, -1, -1, nullptr},
    {101, 133, 'F', "All Plates Skew", CatalogRow::allPlatesSkew, -0.05f, 0.05f, 3, kS, -1, -1, nullptr},
    {102, 24, 'F', "Cyan Offset X", CatalogRow::offsetCX, -50.0f, 50.0f, 1, 0, 25, 27, nullptr},
    {103, 25, 'F', "Cyan Offset Y", CatalogRow::offsetCY, -50.0f, 50.0f, 1, 0, 26, 28, nullptr},
    {104, 26, 'F', "Magenta Offset X", CatalogRow::offsetMX, -50.0f, 50.0f, 1, 0, 27, 29, nullptr},
    {105, 27, 'F', "Magenta Offset Y", CatalogRow::offsetMY, -50.0f, 50.0f, 1, 0, 28, 30, nullptr},
    {106, 28, 'F', "Yellow Offset X", CatalogRow::offsetYX, -50.0f, 50.0f, 1, 0, 29, 31, nullptr},
    {107, 29, 'F', "Yellow Offset Y", CatalogRow::offsetYY, -50.0f, 50.0f, 1, 0, 30, 32, nullptr},
    {108, 30, 'F', "Black Offset X", CatalogRow::offsetKX, -50.0f, 50.0f, 1, 0, 31, 33, nullptr},
    {109, 31, 'F', "Black Offset Y", CatalogRow::offsetKY, -50.0f, 50.0f, 1, 0, 32, 34, nullptr},
    {110, 79, 'F', "Cyan Rotation", CatalogRow::rotC, -2.0f, 2.0f, 2, 0, 33, 35, nullptr},
    {111, 80, 'F', "Magenta Rotation", CatalogRow::rotM, -2.0f, 2.0f, 2, 0, 34, 36, nullptr},
    {112, 81, 'F', "Yellow Rotation", CatalogRow::rotY, -2.0f, 2.0f, 2, 0, 35, 37, nullptr},
    {113, 82, 'F', "Black Rotation", CatalogRow::rotK, -2.0f, 2.0f, 2, 0, 36, 38, nullptr},
    {114, 83, 'F', "Cyan Skew", CatalogRow::skewC, -0.05f, 0.05f, 3, 0, 37, 39, nullptr},
    {115, 84, 'F', "Magenta Skew", CatalogRow::skewM, -0.05f, 0.05f, 3, 0, 38, 40, nullptr},
    {116, 85, 'F', "Yellow Skew", CatalogRow::skewY, -0.05f, 0.05f, 3, 0, 39, 41, nullptr},
    {117, 86, 'F', "Black Skew", CatalogRow::skewK, -0.05f, 0.05f, 3, 0, 40, 42, nullptr},
    {118, 32, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {119, 41, 'G', "Paper & Grain", CatalogRow::pagePaper, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {120, 42, 'K', "Paper Color", CatalogRow::paperColor, 0.0f, 0.0f, 0, 0, 69, 65, nullptr},
    {121, 43, 'F', "Paper Grain", CatalogRow::paperStructure, 0.0f, 100.0f, 1, 0, 70, 66, nullptr},
    {122, 44, 'F', "Grain Scale", CatalogRow::paperScale, 1.0f, 100.0f, 1, 0, 71, 67, nullptr},
    {123, 45, 'F', "Sheet Warp", CatalogRow::paperCrumpling, 0.0f, 100.0f, 1, 0, 72, 68, nullptr},
    {124, 46, 'F', "Aging Amount", CatalogRow::paperTone, 0.0f, 100.0f, 1, 0, 73, 69, nullptr},
    {125, 66, 'K', "Aging Color", CatalogRow::paperToneColor, 0.0f, 0.0f, 0, 0, 74, 70, nullptr},
    {126, 47, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {127, 48, 'G', "Print Wear", CatalogRow::pageWear, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {128, 49, 'F', "Sun Bleach", CatalogRow::inkFade, 0.0f, 100.0f, 1, 0, 75, 71, nullptr},
    {129, 50, 'A', "Bleach Direction", CatalogRow::fadeDirection, 0.0f, 0.0f, 0, 0, 76, 72, nullptr},
    {130, 51, 'F', "Ink Variance", CatalogRow::colorIncon, 0.0f, 100.0f, 1, 0, 77, 73, nullptr},
    {131, 52, 'F', "Ink Flecks", CatalogRow::specksAmount, 0.0f, 100.0f, 1, 0, 78, 74, nullptr},
    {132, 53, 'F', "Fleck Scale", CatalogRow::specksSize, 1.0f, 100.0f, 1, 0, 79, 75, nullptr},
    {133, 54, 'F', "Ink Blots", CatalogRow::darkSpecks, 0.0f, 100.0f, 1, 0, 80, 76, nullptr},
    {134, 76, 'F', "Roller Streaks", CatalogRow::rollerAmount, 0.0f, 100.0f, 1, 0, 81, 77, nullptr},
    {135, 77, 'F', "Streak Frequency (per page)", CatalogRow::rollerFreq, 1.0f, 50.0f, 1, 0, 82, 78, nullptr},
    {136, 78, 'A', "Streak Angle", CatalogRow::rollerAngle, 0.0f, 0.0f, 0, 0, 83, 79, nullptr},
    {137, 102, 'F', "Ghost Offset X (px)", CatalogRow::ghostOffsetX, -30.0f, 30.0f, 1, 0, 63, 61, nullptr},
    {138, 103, 'F', "Ghost Offset Y (px)", CatalogRow::ghostOffsetY, -30.0f, 30.0f, 1, 0, 64, 62, nullptr},
    {139, 104, 'F', "Ghost Opacity", CatalogRow::ghostOpacity, 0.0f, 100.0f, 1, 0, 65, 63, nullptr},
    {140, 106, 'F', "Ink Reticulation", CatalogRow::reticulation, 0.0f, 100.0f, 1, 0, 66, 24, nullptr},
    {141, 107, 'F', "Reticulation Scale (cells)", CatalogRow::reticulationScale, 10.0f, 200.0f, 1, 0, 67, 25, nullptr},
    {142, 109, 'F', "Legacy Paper Slot", CatalogRow::showThrough, 0.0f, 100.0f, 1, kR | kH, 68, 64, nullptr},
    {143, 138, 'F', "Impressions", CatalogRow::impressions, 1.0f, 3.0f, 0, 0, 107, -1, nullptr},
    {144, 139, 'F', "Impression Jitter (%)", CatalogRow::impressionJitter, 0.0f, 100.0f, 1, 0, 108, -1, nullptr},
    {145, 145, 'F', "Ink Drift (%)", CatalogRow::inkDrift, 0.0f, 100.0f, 1, 0, 113, -1, nullptr},
    {146, 144, 'C', "Reverse Print (white on dark)", CatalogRow::reversePrint, 0.0f, 0.0f, 0, 0, 112, -1, nullptr},
    {147, 55, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {148, 56, 'G', "Lighting", CatalogRow::pageLighting, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {149, 57, 'F', "Light Intensity", CatalogRow::lightIntensity, 0.0f, 100.0f, 1, 0, 84, 80, nullptr},
    {150, 58, 'A', "Light Angle", CatalogRow::lightAngle, 0.0f, 0.0f, 0, 0, 85, 81, nullptr},
    {151, 59, 'F', "Light Elevation", CatalogRow::lightElevation, 0.0f, 90.0f, 1, 0, 86, 82, nullptr},
    {152, 60, 'F', "Ambient Light", CatalogRow::ambientLight, 0.0f, 100.0f, 1, 0, 87, 83, nullptr},
    {153, 69, 'F', "3-Point Lighting", CatalogRow::threePointLighting, 0.0f, 100.0f, 1, 0, 88, 84, nullptr},
    {154, 61, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
    {155, 128, 'G', "Output", CatalogRow::pageOutput, 0.0f, 0.0f, 0, kC, -1, -1, nullptr},
    {156, 62, 'F', "Output Gamma", CatalogRow::outputGamma, 0.1f, 4.0f, 2, 0, 89, 85, nullptr},
    {157, 63, 'P', "Output Quality", CatalogRow::quality, 0.0f, 0.0f, 0, kT, 92, -1, nullptr},
    {158, 67, 'F', "Press Fidelity", CatalogRow::qualityMaster, 0.0f, 10.0f, 1, 0, 91, 86, nullptr},
    {159, 140, 'P', "Soft-Proof", CatalogRow::softProof, 0.0f, 0.0f, 0, kT, 110, -1, "Off|Newsprint (warm/dim)|Bond Office (cool fluorescent)|Art Matte (D65)|Recycled (D50 overcast)|Glossy (cool flash)"},
    {160, 141, 'P', "Legacy Output Slot", CatalogRow::cbSim, 0.0f, 0.0f, 0, kT | kR | kH, 109, -1, nullptr},
    {161, 143, 'C', "Negative Output", CatalogRow::negative, 0.0f, 0.0f, 0, 0, 111, -1, nullptr},
    {162, 129, 'E', nullptr, CatalogRow::None, 0.0f, 0.0f, 0, 0, -1, -1, nullptr},
};

// The index is 1-based as the host counts it: 1 gives Shuffle Seed and the last index gives the
// final row. Zero, negatives and anything past the end give nullptr, so callers must check the
// result.
const KalvAeParamRow* AeParamRow(int index) {
  return (index >= 1 && index <= kAeLastParamIndex) ? &kAeParamRows[index - 1] : nullptr;
}

namespace {

// Ids that no row claims stay 0 here. Read treats 0 as unmapped, and the range assertion below,
// which starts at 18, rejects any zero left in the result.
constexpr std::array<int32_t, kKalvParamIdCount> BuildIndexById() {
  std::array<int32_t, kKalvParamIdCount> byId{};
  for (const KalvAeParamRow& row : kAeParamRows)
    if (row.paramId >= 0) byId[row.paramId] = row.index;
  return byId;
}

constexpr std::array<int32_t, kPresetSlotCount> BuildIndexBySlot() {
  std::array<int32_t, kPresetSlotCount> bySlot{};
  for (int32_t& index : bySlot) index = -1;
  for (const KalvAeParamRow& row : kAeParamRows)
    if (row.presetSlot >= 0) bySlot[row.presetSlot] = row.index;
  return bySlot;
}

// This table is private to the file; callers reach it only through PresetSlotToAeParamIndex, which
// guards the range.
constexpr std::array<int32_t, kPresetSlotCount> kIndexBySlot = BuildIndexBySlot();

// Every id and every slot has its own parameter.
constexpr bool AllMappedAndDistinct(const int32_t* values, size_t count, int32_t lo, int32_t hi) {
  // Compares every value with all values before it, which is quadratic but runs only during
  // compilation. For example, {18, 20, 18} fails at the third value against the first.
  for (size_t i = 0; i < count; ++i) {
    if (values[i] < lo || values[i] > hi) return false;
    for (size_t j = 0; j < i; ++j)
      if (values[i] == values[j]) return false;
  }
  return true;
}

// Rows stand at their host index; names fit the host's 31 characters; disk ids
// 1..164 are used once each, except 111 and 115, which never were.
constexpr bool RowsAreSound() {
  // The array is sized 165 so disk ids 1..164 index it directly; element 0 stays unused.
  bool diskIdUsed[165] = {};
  for (int i = 0; i < kAeLastParamIndex; ++i) {
    const KalvAeParamRow& row = kAeParamRows[i];
    // index == i + 1 is what lets AeParamRow turn host index n into element n - 1 and get the row
    // that names n. Any disk id outside 1..164, or one seen before, rejects the whole table.
    if (row.index != i + 1 || row.diskId < 1 || row.diskId > 164 || diskIdUsed[row.diskId]) return false;
    diskIdUsed[row.diskId] = true;
    size_t length = 0;
    while (row.name && row.name[length]) ++length;
    if (length > PF_MAX_EFFECT_PARAM_NAME_LEN) return false;
  }
  // Every disk id must be used exactly when it is not 111 or 115. Id 111 unused gives false ==
  // true, which passes. Id 111 used gives true == true, and id 5 unused gives false == false;
  // either one fails. That leaves 162 ids for the 162 rows.
  for (int id = 1; id <= 164; ++id)
    if (diskIdUsed[id] == (id == 111 || id == 115)) return false;
  return true;
}
// A row out of order, a reused or out-of-range disk id, or a name that is too long stops the build
// here.
static_assert(RowsAreSound(), "parameter rows: order, disk ids and name lengths");

}  // namespace

// This lookup sits outside the unnamed namespace because the kernel parameter reader indexes it
// through the header.
constexpr std::array<int32_t, kKalvParamIdCount> kAeParamIndexById = BuildIndexById();
// The bounds 18 and 161 are the first and last rows that carry a kernel id, Plate Proof and
// Negative Output. Every id below kKalvParamIdCount must map into that span with no two ids
// sharing a row.
static_assert(AllMappedAndDistinct(kAeParamIndexById.data(), kKalvParamIdCount, 18, 161),
              "each kernel id maps to its own parameter 18..161");
// Each preset slot must name its own row somewhere in the full range of host indices.
static_assert(AllMappedAndDistinct(kIndexBySlot.data(), kPresetSlotCount, 1, kAeLastParamIndex),
              "each preset slot maps to its own parameter");

// Slot 0 gives 37 (Brightness) and slot 87 gives 31 (Paper Type). Anything below 0 or at
// kPresetSlotCount and above gives -1 without touching the table.
int32_t PresetSlotToAeParamIndex(int32_t slot) {
  return (slot >= 0 && slot < int32_t(kPresetSlotCount)) ? kIndexBySlot[slot] : -1;
}

// Maps the row's letter bits onto host parameter flags. For example, kT | kS on Press Preset
// yields CANNOT_TIME_VARY together with SUPERVISE. kH and kD are ignored here and handled by
// AeParamUiFlags.
int32_t AeParamFlags(uint8_t letters) {
  int32_t flags = 0;
  if (letters & kT) flags |= PF_ParamFlag_CANNOT_TIME_VARY;
  if (letters & kS) flags |= PF_ParamFlag_SUPERVISE;
  if (letters & kC) flags |= PF_ParamFlag_START_COLLAPSED;
  if (letters & kR) flags |= PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN;
  return flags;
}

// kH both hides the parameter and drops its control from the effect controls; kD greys it out, as
// on the render-status popup at index 4. All other letters add nothing here.
int32_t AeParamUiFlags(uint8_t letters) {
  int32_t flags = 0;
  if (letters & kH) flags |= PF_PUI_INVISIBLE | PF_PUI_NO_ECW_UI;
  if (letters & kD) flags |= PF_PUI_DISABLED;
  return flags;
}
