/*
 * Holds the parameter catalogue: one ParamSpec per catalogue row with its name, label, kind, three
 * numbers ending with maxValue, option list, owning page row and hint text, plus helpers that read
 * it. Page rows open each group and carry kTop as their own page, while each other row points at
 * the Page row it belongs to. FindParamSpec looks a row up by index or by name, CountChoiceOptions
 * splits a '|'-separated option string, and UnpackRgbDefault turns a packed 0xRRGGBB number into
 * byte channels. CheckParamSpecCatalog walks a table and reports the first row whose id, page or
 * choice options break the rules the lookups rely on.
 */
#include "core/KalvParamSpec.h"

#include <cstdio>
#include <cstring>

namespace KalvOfx {
namespace {
// Turns a plain row number into CatalogRow, so each entry below can state its own index.
// CheckParamSpecCatalog requires that index to equal the entry's position in the table.
constexpr CatalogRow R(uint32_t row) { return static_cast<CatalogRow>(row); }
// This is the page field of page rows: they belong to no page. The catalogue check accepts
// CatalogRow::None there without using it as an index.
constexpr CatalogRow kTop = CatalogRow::None;
} // namespace

// Rows 3 and 5 to 15 are retired slots, and rows 134 and 150 legacy ones: they
// keep their names, kinds and defaults so older projects still load.
const ParamSpec kParamSpec[kCatalogRowCount] = {
  {R(0), "pagePresets", "Presets", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(1), "preset", "Press Preset", ParamKind::Choice, 1, 1, 29,
   "Custom|" "Soft Studio|" "1970s Zine|" "Blown-out Punk|" "Newsprint|"
   "KalvFest 2-color|" "Letterpress Indigo|" "Bright Comic|" "Vintage Magazine|"
   "Midnight Mimeograph|" "Fluoro Shop Window|" "Library Card|" "Acid House Flyer|"
   "Botanical Field Guide|" "Campus Bulletin|" "Neon Noir|" "Kraft Market Bag|"
   "Seafoam Catalog|" "Kids Workshop|" "Blueprint Proof|" "Sun-Baked Poster|"
   "Copyshop Club Night|" "Cotton Art Print|" "Forest Field Notes|" "Candy Duotone|"
   "Archive Microfiche|" "Weathered Map|" "Gallery Kalvtype|" "Torn Edge Flyer",
   R(0), "Curated look. Selecting a preset writes the look controls in one shot. Custom is the resting state — does nothing."},
  {R(2), "shuffleSeed", "Shuffle Seed", ParamKind::Double, 0, 0, 999,
   nullptr, R(0), "Non-zero seed re-randomises ~50 sliders deterministically."},
  {R(3), "uiMode", "Retired UI Compatibility Slot", ParamKind::Choice, 2, 1, 2,
   "Legacy A|" "Legacy B",
   R(0), "Hidden compatibility slot for older development builds."},
  {R(4), "renderStatus", "Render Status", ParamKind::String, 0, 0, 0,
   "Waiting for first render", R(0), "Last render path and GPU device reported by the active backend."},
  {R(5), "pageSimple", "Retired UI Slot", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(6), "simplePaperStock", "Retired Paper Stock Slot", ParamKind::Choice, 1, 1, 7,
   "Custom|" "Clean Office|" "Warm Uncoated|" "Newsprint|" "Cotton Rag|" "Kraft|"
   "Smooth Coated",
   R(5), "Hidden compatibility slot for older development builds."},
  {R(7), "simplePaperAge", "Retired Paper Aging Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), "Hidden compatibility slot for older development builds."},
  {R(8), "simplePaperTexture", "Retired Paper Texture Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), "Hidden compatibility slot for older development builds."},
  {R(9), "simpleColor", "Retired Color Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), nullptr},
  {R(10), "simpleHalftone", "Retired Halftone Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), "Hidden compatibility slot for older development builds."},
  {R(11), "simpleInk", "Retired Ink Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), "Hidden compatibility slot for older development builds."},
  {R(12), "simpleRegistration", "Retired Registration Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), "Hidden compatibility slot for older development builds."},
  {R(13), "simpleWear", "Retired Wear Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), "Hidden compatibility slot for older development builds."},
  {R(14), "simpleLighting", "Retired Lighting Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), nullptr},
  {R(15), "simpleOutput", "Retired Output Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(5), nullptr},
  {R(16), "pageInspect", "Inspect", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(17), "proofMode", "Plate Proof", ParamKind::Choice, 1, 1, 7,
   "Off (Composite)|" "Dot Mask|" "Cyan Separation|" "Magenta Separation|"
   "Yellow Separation|" "Black Separation|" "4-Up Proof Grid",
   R(16), nullptr},
  {R(18), "magnifyZoom", "Magnify Zoom (x)", ParamKind::Double, 1, 1, 20,
   nullptr, R(16), "1.0 = off. >1 zooms into rendered output (vector-style, never pixelated)."},
  {R(19), "magnifyCenterX", "Magnifier X", ParamKind::Double, 50, 0, 100,
   nullptr, R(16), nullptr},
  {R(20), "magnifyCenterY", "Magnifier Y", ParamKind::Double, 50, 0, 100,
   nullptr, R(16), nullptr},
  {R(21), "plateCVisible", "Show Cyan Plate", ParamKind::Bool, 1, 0, 1,
   nullptr, R(16), nullptr},
  {R(22), "plateMVisible", "Show Magenta Plate", ParamKind::Bool, 1, 0, 1,
   nullptr, R(16), nullptr},
  {R(23), "plateYVisible", "Show Yellow Plate", ParamKind::Bool, 1, 0, 1,
   nullptr, R(16), nullptr},
  {R(24), "plateKVisible", "Show Black Plate", ParamKind::Bool, 1, 0, 1,
   nullptr, R(16), nullptr},
  {R(25), "haloHalfRes", "Half-Res Halo (faster)", ParamKind::Bool, 0, 0, 1,
   nullptr, R(16), "Run halo pass at 1/2x1/2 - 4x faster on 4K, visually identical for radius >= 2px."},
  {R(26), "pageMachine", "Machine & Paper", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(27), "machineProfile", "Machine Profile", ParamKind::Choice, 1, 1, 12,
   "Custom|" "KV-140 (1990s, 400 DPI)|" "KV-220 (600e, single-drum)|"
   "KV-260 (600e, 2-color)|" "KV-310 (600x600, one-drum)|" "KV-420 (300x600, modern)|"
   "KV-110 (Compact, 300 DPI)|" "KV-150 (Legacy, 600 DPI)|" "KV-330 (A3, 600 DPI)|"
   "KV-120 (Value, 300x600 DPI)|" "KV-520 (Flagship, 600 DPI)|"
   "KV-560 (Modern, 600 DPI, 2-color)",
   R(26), "Real KALV press baselines. Sets screening, drum layout, ink physics, registration, and wear."},
  {R(28), "dpiPreset", "Print Resolution", ParamKind::Choice, 1, 1, 5,
   "Custom (use Scale)|" "150 DPI (Newspaper)|" "300 DPI (Magazine)|"
   "600 DPI (High-quality)|" "1200 DPI (Fine art)",
   R(26), "Sets Scale + Halo Radius + Reticulation Scale to match a target print resolution."},
  {R(29), "paperType", "Paper Type", ParamKind::Choice, 1, 1, 6,
   "Custom|" "Newsprint|" "Cotton Rag|" "Kraft|" "Papyrus|" "Smooth Coated",
   R(26), "Procedural paper substrate. Affects fiber direction and grain shape."},
  {R(30), "backgroundMode", "Background", ParamKind::Choice, 1, 1, 3,
   "Paper|" "Transparent|" "Original Image",
   R(26), "Choose the substrate under the printed ink: procedural paper, transparent ink-only output, or the original image."},
  {R(31), "inkKit", "Spot Ink Kit", ParamKind::Choice, 1, 1, 9,
   "Custom|" "Kalvotype Pink+Blue|" "Cool Trio (Mint+Sky+Teal)|"
   "Earthy (Brown+Burgundy+Gold)|" "Twilight (Indigo+Plum+Crimson)|"
   "Sunset (Sunflower+Pumpkin+Red)|" "Forest (Hunter+Sea+Brown)|" "Mint+Pink Duo|"
   "Cyan+Magenta Duo",
   R(26), "Curated 2-4 ink combos. Writes the four ink color pickers."},
  {R(32), "colorSpace", "Working Space", ParamKind::Choice, 1, 1, 2,
   "Passthrough|" "Linearize sRGB",
   R(26), "Linearize sRGB before halftone pipeline, output back to sRGB."},
  {R(33), "pageImage", "Image", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(34), "brightness", "Brightness", ParamKind::Double, 0, -100, 100,
   nullptr, R(33), "Pre-halftone exposure adjustment."},
  {R(35), "contrast", "Contrast", ParamKind::Double, 0, -100, 100,
   nullptr, R(33), "Pre-halftone contrast."},
  {R(36), "hue", "Hue", ParamKind::Double, 0, -180, 180,
   nullptr, R(33), "Pre-halftone hue shift in degrees."},
  {R(37), "saturation", "Saturation", ParamKind::Double, 0, -100, 100,
   nullptr, R(33), nullptr},
  {R(38), "valueDelta", "HSV Value", ParamKind::Double, 0, -100, 100,
   nullptr, R(33), "HSV value delta."},
  {R(39), "gamma", "Gamma", ParamKind::Double, 1, 0.1, 4,
   nullptr, R(33), "Pre-halftone gamma curve."},
  {R(40), "pageInk", "Inks", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(41), "colorMode", "Color Mode", ParamKind::Choice, 1, 1, 2,
   "CMYK (legacy)|" "Spot Kalv",
   R(40), "CMYK = classic 4-plate. Spot Kalv = least-squares decomposition onto N user-picked spot inks."},
  {R(42), "spotSeparation", "Spot Separation", ParamKind::Choice, 1, 1, 2,
   "Greedy (Legacy)|" "Balanced Mix",
   R(40), "Greedy preserves legacy spot separation. Balanced Mix fits all active spot inks together for before/after comparison."},
  {R(43), "lineArtPlate", "Line Art Plate", ParamKind::Choice, 1, 1, 6,
   "Off|" "Black/K|" "Plate 1|" "Plate 2|" "Plate 3|" "Plate 4",
   R(40), "Optional contour reinforcement. Off preserves the original render."},
  {R(44), "lineArtThreshold", "Line Art Threshold", ParamKind::Double, 55, 0, 100,
   nullptr, R(40), "Higher values catch more dark/edge detail for the line-art plate."},
  {R(45), "lineArtStrength", "Line Art Strength", ParamKind::Double, 100, 0, 100,
   nullptr, R(40), "Amount of detected contour detail added to the selected plate."},
  {R(46), "plateCount", "Active Plates", ParamKind::Int, 4, 2, 4,
   nullptr, R(40), "Number of active spot-ink plates (Spot Kalv mode only)."},
  {R(47), "mixFactor", "Coverage", ParamKind::Double, 100, 0, 100,
   nullptr, R(40), "Master ink coverage. 100% = full ink."},
  {R(48), "inkC", "Cyan Ink", ParamKind::Rgb, 0x00AAD6, 0, 0,
   nullptr, R(40), "C plate ink color."},
  {R(49), "inkM", "Magenta Ink", ParamKind::Rgb, 0xD5006B, 0, 0,
   nullptr, R(40), "M plate ink color."},
  {R(50), "inkY", "Yellow Ink", ParamKind::Rgb, 0xFCD200, 0, 0,
   nullptr, R(40), "Y plate ink color."},
  {R(51), "inkK", "Black Ink", ParamKind::Rgb, 0x231F20, 0, 0,
   nullptr, R(40), "K plate ink color."},
  {R(52), "plateInkPreset1", "Plate 1 Kalv Color", ParamKind::Choice, 1, 1, 56,
   "Custom|" "Black|" "Blue|" "Bright Red|" "Brown|" "Burgundy|" "Crimson|" "Federal Blue|"
   "Flat Gold|" "Fluorescent Green|" "Fluorescent Orange|" "Fluorescent Pink|"
   "Fluorescent Red|" "Fluorescent Yellow|" "Forest|" "Granite|" "Green|" "Hunter Green|"
   "Indigo|" "Ivy|" "Lake|" "Light Gray|" "Light Lime|" "Light Mauve|" "Light Teal|"
   "Marine Red|" "Medium Blue|" "Melon|" "Metallic Gold|" "Midnight|" "Mint|" "Orange|"
   "Orchid|" "Paprika|" "Pine|" "Plum|" "Pumpkin|" "Purple|" "Raisin|" "Raspberry|" "Red|"
   "Scarlet|" "Sea Blue|" "Seafoam|" "Sky Blue|" "Slate|" "Smoky Teal|" "Spruce|" "Steel|"
   "Sunflower|" "Sunshine|" "Teal|" "Turquoise|" "Violet|" "Wine|" "Yellow",
   R(40), "Pick a real Kalv ink color from the official 55-ink palette for plate 1."},
  {R(53), "plateInkPreset2", "Plate 2 Kalv Color", ParamKind::Choice, 1, 1, 56,
   "Custom|" "Black|" "Blue|" "Bright Red|" "Brown|" "Burgundy|" "Crimson|" "Federal Blue|"
   "Flat Gold|" "Fluorescent Green|" "Fluorescent Orange|" "Fluorescent Pink|"
   "Fluorescent Red|" "Fluorescent Yellow|" "Forest|" "Granite|" "Green|" "Hunter Green|"
   "Indigo|" "Ivy|" "Lake|" "Light Gray|" "Light Lime|" "Light Mauve|" "Light Teal|"
   "Marine Red|" "Medium Blue|" "Melon|" "Metallic Gold|" "Midnight|" "Mint|" "Orange|"
   "Orchid|" "Paprika|" "Pine|" "Plum|" "Pumpkin|" "Purple|" "Raisin|" "Raspberry|" "Red|"
   "Scarlet|" "Sea Blue|" "Seafoam|" "Sky Blue|" "Slate|" "Smoky Teal|" "Spruce|" "Steel|"
   "Sunflower|" "Sunshine|" "Teal|" "Turquoise|" "Violet|" "Wine|" "Yellow",
   R(40), nullptr},
  {R(54), "plateInkPreset3", "Plate 3 Kalv Color", ParamKind::Choice, 1, 1, 56,
   "Custom|" "Black|" "Blue|" "Bright Red|" "Brown|" "Burgundy|" "Crimson|" "Federal Blue|"
   "Flat Gold|" "Fluorescent Green|" "Fluorescent Orange|" "Fluorescent Pink|"
   "Fluorescent Red|" "Fluorescent Yellow|" "Forest|" "Granite|" "Green|" "Hunter Green|"
   "Indigo|" "Ivy|" "Lake|" "Light Gray|" "Light Lime|" "Light Mauve|" "Light Teal|"
   "Marine Red|" "Medium Blue|" "Melon|" "Metallic Gold|" "Midnight|" "Mint|" "Orange|"
   "Orchid|" "Paprika|" "Pine|" "Plum|" "Pumpkin|" "Purple|" "Raisin|" "Raspberry|" "Red|"
   "Scarlet|" "Sea Blue|" "Seafoam|" "Sky Blue|" "Slate|" "Smoky Teal|" "Spruce|" "Steel|"
   "Sunflower|" "Sunshine|" "Teal|" "Turquoise|" "Violet|" "Wine|" "Yellow",
   R(40), nullptr},
  {R(55), "plateInkPreset4", "Plate 4 Kalv Color", ParamKind::Choice, 1, 1, 56,
   "Custom|" "Black|" "Blue|" "Bright Red|" "Brown|" "Burgundy|" "Crimson|" "Federal Blue|"
   "Flat Gold|" "Fluorescent Green|" "Fluorescent Orange|" "Fluorescent Pink|"
   "Fluorescent Red|" "Fluorescent Yellow|" "Forest|" "Granite|" "Green|" "Hunter Green|"
   "Indigo|" "Ivy|" "Lake|" "Light Gray|" "Light Lime|" "Light Mauve|" "Light Teal|"
   "Marine Red|" "Medium Blue|" "Melon|" "Metallic Gold|" "Midnight|" "Mint|" "Orange|"
   "Orchid|" "Paprika|" "Pine|" "Plum|" "Pumpkin|" "Purple|" "Raisin|" "Raspberry|" "Red|"
   "Scarlet|" "Sea Blue|" "Seafoam|" "Sky Blue|" "Slate|" "Smoky Teal|" "Spruce|" "Steel|"
   "Sunflower|" "Sunshine|" "Teal|" "Turquoise|" "Violet|" "Wine|" "Yellow",
   R(40), nullptr},
  {R(56), "multiplyK", "Black Boost", ParamKind::Double, 100, 0, 300,
   nullptr, R(40), "K plate density multiplier."},
  {R(57), "inkColorFactor", "Kalv Tint", ParamKind::Double, 0, 0, 100,
   nullptr, R(40), "Bleeds paper tint into ink color."},
  {R(58), "overprintMode", "Overprint Mode", ParamKind::Choice, 1, 1, 2,
   "Multiply (legacy)|" "Beer-Lambert",
   R(40), "Multiply = classic CMYK. Beer-Lambert = order-independent translucent ink, more accurate for real Kalv."},
  {R(59), "inkCOpacity", "Cyan Translucency", ParamKind::Double, 85, 10, 100,
   nullptr, R(40), "Used only in Beer-Lambert mode. 100% = opaque ink."},
  {R(60), "inkMOpacity", "Magenta Translucency", ParamKind::Double, 85, 10, 100,
   nullptr, R(40), nullptr},
  {R(61), "inkYOpacity", "Yellow Translucency", ParamKind::Double, 85, 10, 100,
   nullptr, R(40), nullptr},
  {R(62), "inkKOpacity", "Black Translucency", ParamKind::Double, 85, 10, 100,
   nullptr, R(40), nullptr},
  {R(63), "tacLimit", "TAC Limit (%)", ParamKind::Double, 300, 150, 300,
   nullptr, R(40), "Total Area Coverage cap. 220 = newsprint, 300 = no clamp."},
  {R(64), "inkPool", "Ink Pool", ParamKind::Double, 0, 0, 100,
   nullptr, R(40), "Visible wet-pool effect on solid ink areas."},
  {R(65), "haloRadius", "Halo Radius (px)", ParamKind::Double, 0, 0, 20,
   nullptr, R(40), "Drum stencil ink-bleed halo radius. 0 = disabled (zero perf cost)."},
  {R(66), "haloIntensity", "Halo Intensity", ParamKind::Double, 0, 0, 100,
   nullptr, R(40), nullptr},
  {R(67), "inkCurveC", "Cyan Curve", ParamKind::Double, 1, 0.5, 2,
   nullptr, R(40), "Per-ink response gamma. 1.0 = linear."},
  {R(68), "inkCurveM", "Magenta Curve", ParamKind::Double, 1, 0.5, 2,
   nullptr, R(40), nullptr},
  {R(69), "inkCurveY", "Yellow Curve", ParamKind::Double, 1, 0.5, 2,
   nullptr, R(40), nullptr},
  {R(70), "inkCurveK", "Black Curve", ParamKind::Double, 1, 0.5, 2,
   nullptr, R(40), nullptr},
  {R(71), "pageHalftone", "Halftone", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(72), "screenType", "Screen Type", ParamKind::Choice, 1, 1, 7,
   "Voronoi (default)|" "Bayer 8x8|" "Blue Noise|" "Line Screen|" "Stippled|" "Atkinson|"
   "Floyd-Steinberg",
   R(71), "Halftone screening algorithm."},
  {R(73), "scale", "Screen Density", ParamKind::Double, 200, 2, 1000,
   nullptr, R(71), "Halftone cells per image height."},
  {R(74), "dotShape", "Dot Shape", ParamKind::Choice, 1, 1, 4,
   "Circle|" "Ellipse|" "Diamond|" "Square",
   R(71), nullptr},
  {R(75), "halftoneIntensity", "Dot Hardness", ParamKind::Double, 110, 50, 300,
   nullptr, R(71), nullptr},
  {R(76), "softness", "Softness", ParamKind::Double, 23, 0, 100,
   nullptr, R(71), nullptr},
  {R(77), "distortion", "Distortion", ParamKind::Double, 0, 0, 100,
   nullptr, R(71), "Grid jitter strength."},
  {R(78), "halftoneAspect", "Dot Stretch", ParamKind::Double, 0, -100, 100,
   nullptr, R(71), nullptr},
  {R(79), "dotSmoothness", "Edge Softness", ParamKind::Double, 30, 0, 100,
   nullptr, R(71), "Voronoi smooth-min factor."},
  {R(80), "dotGain", "Dot Gain", ParamKind::Double, 1, 1, 3,
   nullptr, R(71), "Yule-Nielsen exponent. 1.0 = no gain. 1.5-2.5 = realistic physical dot growth."},
  {R(81), "angleC", "Cyan Angle", ParamKind::Double, 15, -180, 180,
   nullptr, R(71), nullptr},
  {R(82), "angleM", "Magenta Angle", ParamKind::Double, 75, -180, 180,
   nullptr, R(71), nullptr},
  {R(83), "angleY", "Yellow Angle", ParamKind::Double, 0, -180, 180,
   nullptr, R(71), nullptr},
  {R(84), "angleK", "Black Angle", ParamKind::Double, 45, -180, 180,
   nullptr, R(71), nullptr},
  {R(85), "cFactor", "Cyan Weight", ParamKind::Double, 128, 50, 200,
   nullptr, R(71), nullptr},
  {R(86), "mFactor", "Magenta Weight", ParamKind::Double, 109, 50, 200,
   nullptr, R(71), nullptr},
  {R(87), "yFactor", "Yellow Weight", ParamKind::Double, 100, 50, 200,
   nullptr, R(71), nullptr},
  {R(88), "kFactor", "Black Weight", ParamKind::Double, 112, 50, 200,
   nullptr, R(71), nullptr},
  {R(89), "drumAnimSpeed", "Drum Anim Speed", ParamKind::Double, 0, 0, 100,
   nullptr, R(71), "Print-to-print noise drift. 0 = static."},
  {R(90), "enrichDarkTones", "Enrich Dark Tones", ParamKind::Double, 0, 0, 100,
   nullptr, R(71), "GCR — push CMY into K."},
  {R(91), "pageRegistration", "Plate Registration", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(92), "allPlatesOffsetX", "All Plates Offset X (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(93), "allPlatesOffsetY", "All Plates Offset Y (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(94), "allPlatesRotation", "All Plates Rotation", ParamKind::Double, 0, -2, 2,
   nullptr, R(91), nullptr},
  {R(95), "allPlatesSkew", "All Plates Skew", ParamKind::Double, 0, -0.05, 0.05,
   nullptr, R(91), nullptr},
  {R(96), "offsetCX", "Cyan Offset X (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(97), "offsetCY", "Cyan Offset Y (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(98), "offsetMX", "Magenta Offset X (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(99), "offsetMY", "Magenta Offset Y (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(100), "offsetYX", "Yellow Offset X (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(101), "offsetYY", "Yellow Offset Y (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(102), "offsetKX", "Black Offset X (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(103), "offsetKY", "Black Offset Y (px)", ParamKind::Double, 0, -50, 50,
   nullptr, R(91), nullptr},
  {R(104), "rotC", "Cyan Rotation", ParamKind::Double, 0, -2, 2,
   nullptr, R(91), nullptr},
  {R(105), "rotM", "Magenta Rotation", ParamKind::Double, 0, -2, 2,
   nullptr, R(91), nullptr},
  {R(106), "rotY", "Yellow Rotation", ParamKind::Double, 0, -2, 2,
   nullptr, R(91), nullptr},
  {R(107), "rotK", "Black Rotation", ParamKind::Double, 0, -2, 2,
   nullptr, R(91), nullptr},
  {R(108), "skewC", "Cyan Skew", ParamKind::Double, 0, -0.05, 0.05,
   nullptr, R(91), nullptr},
  {R(109), "skewM", "Magenta Skew", ParamKind::Double, 0, -0.05, 0.05,
   nullptr, R(91), nullptr},
  {R(110), "skewY", "Yellow Skew", ParamKind::Double, 0, -0.05, 0.05,
   nullptr, R(91), nullptr},
  {R(111), "skewK", "Black Skew", ParamKind::Double, 0, -0.05, 0.05,
   nullptr, R(91), nullptr},
  {R(112), "pagePaper", "Paper & Grain", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(113), "paperColor", "Paper Color", ParamKind::Rgb, 0xF5F2E8, 0, 0,
   nullptr, R(112), nullptr},
  {R(114), "paperStructure", "Paper Grain", ParamKind::Double, 20, 0, 100,
   nullptr, R(112), nullptr},
  {R(115), "paperScale", "Grain Scale", ParamKind::Double, 50, 1, 100,
   nullptr, R(112), nullptr},
  {R(116), "paperCrumpling", "Sheet Warp", ParamKind::Double, 15, 0, 100,
   nullptr, R(112), nullptr},
  {R(117), "paperTone", "Aging Amount", ParamKind::Double, 15, 0, 100,
   nullptr, R(112), nullptr},
  {R(118), "paperToneColor", "Aging Color", ParamKind::Rgb, 0x784611, 0, 0,
   nullptr, R(112), nullptr},
  {R(119), "pageWear", "Print Wear", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(120), "inkFade", "Sun Bleach", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), nullptr},
  {R(121), "fadeDirection", "Fade Direction", ParamKind::Double, 0, -180, 180,
   nullptr, R(119), nullptr},
  {R(122), "colorIncon", "Ink Variance", ParamKind::Double, 15, 0, 100,
   nullptr, R(119), nullptr},
  {R(123), "specksAmount", "Ink Flecks", ParamKind::Double, 10, 0, 100,
   nullptr, R(119), nullptr},
  {R(124), "specksSize", "Fleck Scale", ParamKind::Double, 50, 1, 100,
   nullptr, R(119), nullptr},
  {R(125), "darkSpecks", "Ink Blots", ParamKind::Double, 5, 0, 100,
   nullptr, R(119), nullptr},
  {R(126), "rollerAmount", "Roller Streaks", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), "Drum-roller banding strength."},
  {R(127), "rollerFreq", "Streak Frequency", ParamKind::Double, 12, 1, 50,
   nullptr, R(119), nullptr},
  {R(128), "rollerAngle", "Streak Angle", ParamKind::Double, 90, 0, 360,
   nullptr, R(119), nullptr},
  {R(129), "ghostOffsetX", "Ghost Offset X (px)", ParamKind::Double, 0, -30, 30,
   nullptr, R(119), nullptr},
  {R(130), "ghostOffsetY", "Ghost Offset Y (px)", ParamKind::Double, 0, -30, 30,
   nullptr, R(119), nullptr},
  {R(131), "ghostOpacity", "Ghost Opacity", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), nullptr},
  {R(132), "reticulation", "Ink Reticulation", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), nullptr},
  {R(133), "reticulationScale", "Reticulation Scale", ParamKind::Double, 60, 10, 200,
   nullptr, R(119), nullptr},
  {R(134), "showThrough", "Legacy Paper Slot", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), nullptr},
  {R(135), "impressions", "Impressions", ParamKind::Int, 1, 1, 3,
   nullptr, R(119), "Sequential print-throughs. 1 = single feed."},
  {R(136), "impressionJitter", "Impression Jitter", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), nullptr},
  {R(137), "inkDrift", "Ink Drift (%)", ParamKind::Double, 0, 0, 100,
   nullptr, R(119), "Per-render hue drift on ink colors. Animates with frame time."},
  {R(138), "reversePrint", "Reverse Print", ParamKind::Bool, 0, 0, 1,
   nullptr, R(119), "White-ink-on-dark-paper inversion BEFORE output gamma."},
  {R(139), "pageLighting", "Lighting", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(140), "lightIntensity", "Light Intensity", ParamKind::Double, 0, 0, 100,
   nullptr, R(139), nullptr},
  {R(141), "lightAngle", "Light Angle", ParamKind::Double, 45, 0, 360,
   nullptr, R(139), nullptr},
  {R(142), "lightElevation", "Light Elevation", ParamKind::Double, 45, 0, 90,
   nullptr, R(139), nullptr},
  {R(143), "ambientLight", "Ambient Light", ParamKind::Double, 50, 0, 100,
   nullptr, R(139), nullptr},
  {R(144), "threePointLighting", "3-Point Lighting", ParamKind::Double, 30, 0, 100,
   nullptr, R(139), nullptr},
  {R(145), "pageOutput", "Output", ParamKind::Page, 0, 0, 0,
   nullptr, kTop, nullptr},
  {R(146), "outputGamma", "Output Gamma", ParamKind::Double, 1.3, 0.1, 4,
   nullptr, R(145), nullptr},
  {R(147), "quality", "Output Quality", ParamKind::Choice, 3, 1, 4,
   "Low|" "Medium|" "High|" "Ultra",
   R(145), "Halftone supersampling."},
  {R(148), "qualityMaster", "Press Fidelity", ParamKind::Double, 10, 0, 10,
   nullptr, R(145), nullptr},
  {R(149), "softProof", "Soft Proof", ParamKind::Choice, 1, 1, 6,
   "Off|" "Newsprint|" "Bond Office|" "Art Matte|" "Recycled|" "Glossy",
   R(145), "Paper×lighting overlay simulating substrate look."},
  {R(150), "cbSim", "Legacy Output Slot", ParamKind::Choice, 1, 1, 5,
   "Off|" "Off|" "Off|" "Off|" "Off",
   R(145), nullptr},
  {R(151), "negative", "Negative", ParamKind::Bool, 0, 0, 1,
   nullptr, R(145), "Final post-process inversion."},
};

// Indexes kParamSpec directly. This returns the spec for that row only because entry i keeps id i,
// which CheckParamSpecCatalog verifies. A row at or past kCatalogRowCount gives nullptr, so
// callers must test the result before use. The returned pointer refers to the static table itself.
const ParamSpec* FindParamSpec(CatalogRow row) {
  return KalvIndex(row) < kCatalogRowCount ? &kParamSpec[KalvIndex(row)] : nullptr;
}

// Performs a linear search over every row, comparing the exact, case-sensitive name with strcmp,
// so each call costs up to kCatalogRowCount comparisons. It returns the first matching row, or
// nullptr when the name is null or nothing matches.
const ParamSpec* FindParamSpec(const char* name) {
  // strcmp must not be given a null pointer, so a null name is turned away before the loop.
  if (name == nullptr) return nullptr;
  for (const ParamSpec& spec : kParamSpec) {
    // The whole name must match: "scale" finds row 73, while "scal" or "Scale" find nothing.
    if (std::strcmp(spec.name, name) == 0) return &spec;
  }
  return nullptr;
}

// Counts options in a '|'-separated string as separators plus one. For example, row 147's "Low|"
// "Medium|" "High|" "Ultra" is joined by the compiler into one literal with three '|', giving 4,
// which is that row's maxValue. A trailing '|' counts as one more, empty, option, so "A|" gives 2.
int CountChoiceOptions(const char* options) {
  // Both null and "" mean no options. CheckParamSpecCatalog reports that as an error for choice
  // rows.
  if (options == nullptr || options[0] == '\0') return 0;
  // A non-empty string holds at least one option even with no '|' in it.
  int count = 1;
  for (const char* p = options; *p != '\0'; ++p) {
    // Only '|' separates options. Spaces, '+' and brackets in labels such as "Cool Trio
    // (Mint+Sky+Teal)" stay inside one option.
    if (*p == '|') ++count;
  }
  return count;
}

// Reads an Rgb default that kParamSpec stores as a number in 0xRRGGBB form. The value is truncated
// to uint32_t; red comes from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7,
// and any higher bits are masked away. Example: 0x123456 gives red 0x12 = 18, green 0x34 = 52 and
// blue 0x56 = 86.
RgbBytes UnpackRgbDefault(double packed) {
  // Values up to 0xFFFFFF are whole numbers far below the 2^53 limit of exact doubles, so they
  // convert to integers without rounding.
  const auto bits = static_cast<uint32_t>(packed);
  // Each channel is masked to 0 to 255 after shifting, so the results always fit in a byte-sized
  // range.
  return RgbBytes{static_cast<int>((bits >> 16) & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>(bits & 0xFFu)};
}

// Validates a table of count rows. It returns an empty string when every row passes, or a single
// "ParamSpec ABORT" message naming the first failing row. Three rules are checked per row, in this
// order: the id equals the row's position; the page is None or the index of a Page row inside the
// table; and a Choice row's option string has a non-zero count equal to maxValue. Since the walk
// ends at the first failure, fixing one row can reveal the next.
std::string CheckParamSpecCatalog(const ParamSpec* rows, size_t count) {
  // Scratch buffer for the message. snprintf truncates anything longer than 511 characters, and
  // each return converts the buffer into the std::string result before the function ends.
  char line[512];
  // An empty table is accepted even when the pointer is null. A null pointer with a non-zero count
  // is reported instead of being read.
  if (rows == nullptr) return count == 0 ? std::string() : "ParamSpec ABORT: kParamSpec is null";
  for (size_t i = 0; i < count; ++i) {
    const ParamSpec& spec = rows[i];
    // int copy of the index, for the %d fields of the messages.
    const int row = static_cast<int>(i);
    // %s must not receive a null pointer, so a missing name is printed as "<null>". A null name is
    // not itself an error here.
    const char* name = spec.name != nullptr ? spec.name : "<null>";
    // FindParamSpec(CatalogRow) indexes the table directly, so entry 73 must carry R(73).
    // Inserting or removing a row without renumbering the R(...) values after it fails here, at
    // the first shifted entry.
    if (KalvIndex(spec.id) != i) {
      // Prints the id actually stored beside the expected position. For example,
      // kParamSpec[74].id=75 shows an entry numbered one ahead of its place.
      std::snprintf(line, sizeof line, "ParamSpec ABORT: kParamSpec[%d].id=%d name=%s", row,
                    static_cast<int>(KalvIndex(spec.id)), name);
      return line;
    }
    // Computed before the test below. When the page is None, the first half of the condition
    // already holds and this value is never used as an index into rows.
    const uint32_t page = KalvIndex(spec.page);
    // A page must be a row inside this table whose kind is Page; for example, row 73's page R(71)
    // is "pageHalftone". The page row may come before or after the row that names it. A page row's
    // own page field passes through the same rule, so kTop is accepted there.
    const bool pageOk =
        spec.page == CatalogRow::None || (page < count && rows[page].kind == ParamKind::Page);
    if (!pageOk) {
      // Prints the raw page index, so a value at or past count appears as it is.
      std::snprintf(line, sizeof line, "ParamSpec ABORT: kParamSpec[%d].page=%d is not a page", row,
                    static_cast<int>(page));
      return line;
    }
    // Only Choice rows have their options inspected. Strings on other kinds, such as the text on
    // row 4, are not checked here.
    if (spec.kind == ParamKind::Choice) {
      const int counted = CountChoiceOptions(spec.options);
      // A null or empty option string counts 0 and fails here, before any comparison with
      // maxValue.
      if (counted == 0) {
        std::snprintf(line, sizeof line,
                      "ParamSpec ABORT: kParamSpec[%d].name=%s choice has no options", row, name);
        return line;
      }
      // maxValue is a double and is truncated to int for the comparison, so a fractional 4.5 would
      // be compared as 4. Row 1 lists 29 presets and has maxValue 29, and the four-option row 147
      // has maxValue 4.
      const int expected = static_cast<int>(spec.maxValue);
      // Adding or removing an option in the literal without changing maxValue, or changing
      // maxValue alone, fails here. The message shows both numbers.
      if (counted != expected) {
        std::snprintf(line, sizeof line,
                      "ParamSpec ABORT: kParamSpec[%d].name=%s choice has %d options, expected %d",
                      row, name, counted, expected);
        return line;
      }
    }
  }
  // Reached only when every row passed all three checks, including when count is 0.
  return std::string();
}

} // namespace KalvOfx
