#pragma once
// Ink palette, spot-ink kits and print resolutions: the tables behind the
// plate-ink, "Spot Ink Kit" and "Print Resolution" choosers. Every lookup takes
// the chooser's 1-based value; option 1 ("Custom") has no row.

#include "core/KalvChoiceLookup.h"
#include "core/KalvParamWriter.h"
#include "core/KalvPresetSpec.h"

#include <cstddef>

// One palette ink, channels 0..1.
struct KalvPaletteInk {
  float r, g, b;
};

inline constexpr std::size_t kKalvPaletteSize = 55;

// Entry i is option i + 2 of each plate-ink chooser.
inline constexpr KalvPaletteInk KALV_PALETTE[kKalvPaletteSize] = {
  {0.0f, 0.0f, 0.0f},  // 2 "Black"
  {0.0f, 0.471f, 0.749f},  // 3 "Blue"
  {0.945f, 0.314f, 0.376f},  // 4 "Bright Red"
  {0.573f, 0.373f, 0.322f},  // 5 "Brown"
  {0.569f, 0.263f, 0.271f},  // 6 "Burgundy"
  {0.894f, 0.365f, 0.314f},  // 7 "Crimson"
  {0.239f, 0.333f, 0.533f},  // 8 "Federal Blue"
  {0.733f, 0.545f, 0.255f},  // 9 "Flat Gold"
  {0.329f, 0.878f, 0.298f},  // 10 "Fluorescent Green"
  {1.0f, 0.435f, 0.298f},  // 11 "Fluorescent Orange"
  {1.0f, 0.282f, 0.69f},  // 12 "Fluorescent Pink"
  {1.0f, 0.298f, 0.396f},  // 13 "Fluorescent Red"
  {0.871f, 0.898f, 0.224f},  // 14 "Fluorescent Yellow"
  {0.122f, 0.247f, 0.18f},  // 15 "Forest"
  {0.408f, 0.408f, 0.404f},  // 16 "Granite"
  {0.0f, 0.663f, 0.361f},  // 17 "Green"
  {0.251f, 0.4f, 0.278f},  // 18 "Hunter Green"
  {0.282f, 0.302f, 0.478f},  // 19 "Indigo"
  {0.102f, 0.388f, 0.329f},  // 20 "Ivy"
  {0.137f, 0.357f, 0.659f},  // 21 "Lake"
  {0.698f, 0.698f, 0.698f},  // 22 "Light Gray"
  {0.89f, 0.929f, 0.333f},  // 23 "Light Lime"
  {0.894f, 0.671f, 0.733f},  // 24 "Light Mauve"
  {0.0f, 0.616f, 0.647f},  // 25 "Light Teal"
  {0.824f, 0.318f, 0.369f},  // 26 "Marine Red"
  {0.196f, 0.333f, 0.643f},  // 27 "Medium Blue"
  {1.0f, 0.682f, 0.231f},  // 28 "Melon"
  {0.675f, 0.576f, 0.431f},  // 29 "Metallic Gold"
  {0.263f, 0.314f, 0.376f},  // 30 "Midnight"
  {0.51f, 0.847f, 0.835f},  // 31 "Mint"
  {1.0f, 0.424f, 0.184f},  // 32 "Orange"
  {0.733f, 0.392f, 0.647f},  // 33 "Orchid"
  {0.933f, 0.498f, 0.31f},  // 34 "Paprika"
  {0.137f, 0.494f, 0.455f},  // 35 "Pine"
  {0.518f, 0.337f, 0.518f},  // 36 "Plum"
  {1.0f, 0.435f, 0.184f},  // 37 "Pumpkin"
  {0.463f, 0.357f, 0.655f},  // 38 "Purple"
  {0.31f, 0.251f, 0.271f},  // 39 "Raisin"
  {0.82f, 0.318f, 0.498f},  // 40 "Raspberry"
  {1.0f, 0.4f, 0.369f},  // 41 "Red"
  {0.965f, 0.314f, 0.345f},  // 42 "Scarlet"
  {0.0f, 0.455f, 0.635f},  // 43 "Sea Blue"
  {0.384f, 0.761f, 0.694f},  // 44 "Seafoam"
  {0.286f, 0.51f, 0.812f},  // 45 "Sky Blue"
  {0.369f, 0.424f, 0.451f},  // 46 "Slate"
  {0.373f, 0.537f, 0.537f},  // 47 "Smoky Teal"
  {0.29f, 0.361f, 0.357f},  // 48 "Spruce"
  {0.435f, 0.435f, 0.431f},  // 49 "Steel"
  {1.0f, 0.71f, 0.067f},  // 50 "Sunflower"
  {1.0f, 0.851f, 0.416f},  // 51 "Sunshine"
  {0.0f, 0.514f, 0.541f},  // 52 "Teal"
  {0.0f, 0.667f, 0.627f},  // 53 "Turquoise"
  {0.616f, 0.478f, 0.824f},  // 54 "Violet"
  {0.569f, 0.255f, 0.337f},  // 55 "Wine"
  {1.0f, 0.91f, 0.0f},  // 56 "Yellow"
};

// The option labels of the plate-ink choosers after "Custom", in palette order.
inline constexpr const char* kKalvPaletteInkNames[kKalvPaletteSize] = {
  "Black",
  "Blue",
  "Bright Red",
  "Brown",
  "Burgundy",
  "Crimson",
  "Federal Blue",
  "Flat Gold",
  "Fluorescent Green",
  "Fluorescent Orange",
  "Fluorescent Pink",
  "Fluorescent Red",
  "Fluorescent Yellow",
  "Forest",
  "Granite",
  "Green",
  "Hunter Green",
  "Indigo",
  "Ivy",
  "Lake",
  "Light Gray",
  "Light Lime",
  "Light Mauve",
  "Light Teal",
  "Marine Red",
  "Medium Blue",
  "Melon",
  "Metallic Gold",
  "Midnight",
  "Mint",
  "Orange",
  "Orchid",
  "Paprika",
  "Pine",
  "Plum",
  "Pumpkin",
  "Purple",
  "Raisin",
  "Raspberry",
  "Red",
  "Scarlet",
  "Sea Blue",
  "Seafoam",
  "Sky Blue",
  "Slate",
  "Smoky Teal",
  "Spruce",
  "Steel",
  "Sunflower",
  "Sunshine",
  "Teal",
  "Turquoise",
  "Violet",
  "Wine",
  "Yellow",
};

// A spot-ink kit: three inks and a plate count. Ink K is always the near
// black (15, 15, 15); two-plate kits park ink Y on dark grey (40, 40, 40).
struct KalvInkKit {
  std::int32_t plateCount;
  KalvPresetColor inkC, inkM, inkY, inkK;
};

inline constexpr std::size_t kKalvInkKitCount = 8;

// Entry i is option i + 2 of "Spot Ink Kit".
inline constexpr KalvInkKit kKalvInkKits[kKalvInkKitCount] = {
  {2, {38, 59, 164}, {255, 73, 142}, {40, 40, 40}, {15, 15, 15}},    // 2 "Kalvotype Pink+Blue"
  {3, {130, 207, 171}, {73, 130, 207}, {0, 157, 165}, {15, 15, 15}}, // 3 "Cool Trio (Mint+Sky+Teal)"
  {3, {146, 95, 82}, {145, 67, 69}, {187, 139, 65}, {15, 15, 15}},   // 4 "Earthy (Brown+Burgundy+Gold)"
  {3, {72, 77, 122}, {132, 86, 132}, {228, 93, 80}, {15, 15, 15}},   // 5 "Twilight (Indigo+Plum+Crimson)"
  {3, {255, 181, 17}, {255, 111, 47}, {241, 80, 96}, {15, 15, 15}},  // 6 "Sunset (Sunflower+Pumpkin+Red)"
  {3, {64, 102, 71}, {0, 116, 162}, {146, 95, 82}, {15, 15, 15}},    // 7 "Forest (Hunter+Sea+Brown)"
  {2, {130, 207, 171}, {255, 73, 142}, {40, 40, 40}, {15, 15, 15}},  // 8 "Mint+Pink Duo"
  {2, {0, 170, 214}, {213, 0, 107}, {40, 40, 40}, {15, 15, 15}},     // 9 "Cyan+Magenta Duo"
};

// A print resolution: screen density, halo radius (pixels), reticulation scale.
struct KalvPrintResolution {
  float scale;
  float haloRadius;
  float reticulationScale;
};

inline constexpr std::size_t kKalvPrintResolutionCount = 4;

// Entry i is option i + 2 of "Print Resolution".
inline constexpr KalvPrintResolution kKalvPrintResolutions[kKalvPrintResolutionCount] = {
  {80.0f, 0.5f, 25.0f},    // 2 "150 DPI (Newspaper)"
  {200.0f, 1.5f, 60.0f},   // 3 "300 DPI (Magazine)"
  {400.0f, 3.0f, 120.0f},  // 4 "600 DPI (High-quality)"
  {700.0f, 5.0f, 200.0f},  // 5 "1200 DPI (Fine art)"
};

// Plate-ink choice 2..56 gives its ink; anything else leaves the plate's ink
// colour unchanged.
KalvChoiceLookup<KalvPaletteInk> KalvFindPaletteInkByChoice(int choice);
KalvChoiceLookup<KalvInkKit> KalvFindInkKitByChoice(int choice);
KalvChoiceLookup<KalvPrintResolution> KalvFindPrintResolutionByChoice(int choice);

// A palette channel as a colour byte: channel * 255 + 0.5, truncated.
int KalvPaletteChannelToByte(float channel);

// Writes inkC, inkM, inkY, inkK (slots 44..47), then colorMode 2 (Spot,
// slot 59) and the plate count (slot 60). Every write attempted; the AND.
bool KalvWriteInkKit(IParamWriter& writer, const KalvInkKit& kit);

// Writes scale (slot 6), haloRadius (slot 57), reticulationScale (slot 25), in
// that order. Every write attempted; the AND.
bool KalvWritePrintResolution(IParamWriter& writer, const KalvPrintResolution& res);
