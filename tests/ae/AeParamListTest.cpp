// The host parameter list as a golden table, written apart from the
// plug-in's own table: disk ids, types, names, defaults, ranges, precision
// and flags of all 162 parameters, the maps kept with the list, and a failing
// add_param.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ae/KalvAeParamTable.h"
#include "core/KalvInkTables.h"
#include "core/KalvParamMaps.h"
#include "tests/ae/KalvAeTestHost.h"

using namespace KalvTest;
using KalvAeHost::HostApp;

namespace {

// One expected parameter, written out by hand rather than taken from the plug-in's table. Letters
// are turned into flag bits in GoldenTable: T, S, C and R go into flags, H and D into ui_flags.
struct GoldenRow {
  int index;
  int diskId;
  char type;
  const char* name;      // "-" for group ends
  const char* dflt;      // slider/angle value; popup "item/count"; checkbox on/off; colour "r,g,b"
  const char* range;     // "lo..hi" or "-"
  const char* precision; // digits or "-"
  const char* letters;   // T S C R H D, or "-"
};

// Indices 1..162 in order; index 0 is the layer, which is not listed. Each 'G' row opens a group
// that a later 'E' row closes.
const GoldenRow kGolden[] = {
    {1, 73, 'F', "Shuffle Seed", "0", "0..999999", "0", "TS"},
    {2, 74, 'P', "Press Preset", "1/29", "-", "-", "TS"},
    {3, 146, 'P', "Retired UI Compatibility Slot", "2/2", "-", "-", "TRH"},
    {4, 147, 'P', "Render: waiting", "1/1", "-", "-", "TD"},
    {5, 153, 'G', "Retired UI Slot", "-", "-", "-", "RH"},
    {6, 154, 'P', "Retired Paper Stock Slot", "1/7", "-", "-", "TRH"},
    {7, 155, 'F', "Retired Paper Aging Slot", "0", "0..100", "1", "TRH"},
    {8, 156, 'F', "Retired Paper Texture Slot", "0", "0..100", "1", "TRH"},
    {9, 162, 'F', "Retired Color Slot", "0", "0..100", "1", "TRH"},
    {10, 157, 'F', "Retired Halftone Slot", "0", "0..100", "1", "TRH"},
    {11, 158, 'F', "Retired Ink Slot", "0", "0..100", "1", "TRH"},
    {12, 159, 'F', "Retired Registration Slot", "0", "0..100", "1", "TRH"},
    {13, 160, 'F', "Retired Wear Slot", "0", "0..100", "1", "TRH"},
    {14, 163, 'F', "Retired Lighting Slot", "0", "0..100", "1", "TRH"},
    {15, 164, 'F', "Retired Output Slot", "0", "0..100", "1", "TRH"},
    {16, 161, 'E', "-", "-", "-", "-", "RH"},
    {17, 110, 'G', "Inspect", "-", "-", "-", "C"},
    {18, 123, 'P', "Plate Proof", "1/7", "-", "-", "-"},
    {19, 112, 'F', "Magnify Zoom (x)", "1", "1..20", "2", "-"},
    {20, 113, 'F', "Magnify Center X (%)", "50", "0..100", "1", "-"},
    {21, 114, 'F', "Magnify Center Y (%)", "50", "0..100", "1", "-"},
    {22, 119, 'C', "Cyan Plate", "on", "-", "-", "-"},
    {23, 120, 'C', "Magenta Plate", "on", "-", "-", "-"},
    {24, 121, 'C', "Yellow Plate", "on", "-", "-", "-"},
    {25, 122, 'C', "Black Plate", "on", "-", "-", "-"},
    {26, 142, 'C', "Halo Half-Res Speed (OpenGL)", "off", "-", "-", "-"},
    {27, 116, 'E', "-", "-", "-", "-", "-"},
    {28, 126, 'G', "Machine & Paper", "-", "-", "-", "C"},
    {29, 124, 'P', "Machine Profile", "1/12", "-", "-", "TS"},
    {30, 117, 'P', "Print Resolution", "1/5", "-", "-", "TS"},
    {31, 125, 'P', "Paper Type", "1/6", "-", "-", "T"},
    {32, 148, 'P', "Background", "1/3", "-", "-", "T"},
    {33, 118, 'P', "Spot Ink Kit", "1/9", "-", "-", "TS"},
    {34, 70, 'P', "Working Space", "1/2", "-", "-", "T"},
    {35, 127, 'E', "-", "-", "-", "-", "-"},
    {36, 1, 'G', "Color Correction", "-", "-", "-", "C"},
    {37, 2, 'F', "Brightness", "0", "-100..100", "1", "-"},
    {38, 3, 'F', "Contrast", "0", "-100..100", "1", "-"},
    {39, 64, 'F', "Hue", "0", "-180..180", "1", "-"},
    {40, 4, 'F', "Saturation", "0", "-100..100", "1", "-"},
    {41, 65, 'F', "HSV Value", "0", "-100..100", "1", "-"},
    {42, 5, 'F', "Gamma", "1", "0.1..4", "2", "-"},
    {43, 6, 'E', "-", "-", "-", "-", "-"},
    {44, 33, 'G', "Ink Palette", "-", "-", "-", "C"},
    {45, 96, 'P', "Color Mode", "1/2", "-", "-", "T"},
    {46, 149, 'P', "Spot Separation", "1/2", "-", "-", "T"},
    {47, 150, 'P', "Line Art Plate", "1/6", "-", "-", "T"},
    {48, 151, 'F', "Line Art Threshold", "55", "0..100", "1", "-"},
    {49, 152, 'F', "Line Art Strength", "100", "0..100", "1", "-"},
    {50, 97, 'F', "Active Plates (2-4)", "4", "2..4", "0", "-"},
    {51, 34, 'F', "Coverage", "100", "0..100", "1", "-"},
    {52, 35, 'K', "Cyan Ink", "0,170,214", "-", "-", "-"},
    {53, 36, 'K', "Magenta Ink", "213,0,107", "-", "-", "-"},
    {54, 37, 'K', "Yellow Ink", "252,210,0", "-", "-", "-"},
    {55, 38, 'K', "Black Ink", "35,31,32", "-", "-", "-"},
    {56, 98, 'P', "Plate 1 Ink", "1/56", "-", "-", "TS"},
    {57, 99, 'P', "Plate 2 Ink", "1/56", "-", "-", "TS"},
    {58, 100, 'P', "Plate 3 Ink", "1/56", "-", "-", "TS"},
    {59, 101, 'P', "Plate 4 Ink", "1/56", "-", "-", "TS"},
    {60, 39, 'F', "Black Boost", "100", "0..300", "1", "-"},
    {61, 68, 'F', "Kalv Tint", "0", "0..100", "1", "-"},
    {62, 87, 'P', "Overprint Mode", "1/2", "-", "-", "T"},
    {63, 88, 'F', "Cyan Translucency", "85", "10..100", "1", "-"},
    {64, 89, 'F', "Magenta Translucency", "85", "10..100", "1", "-"},
    {65, 90, 'F', "Yellow Translucency", "85", "10..100", "1", "-"},
    {66, 91, 'F', "Black Translucency", "85", "10..100", "1", "-"},
    {67, 92, 'F', "Total Coverage Limit (%)", "300", "150..300", "1", "-"},
    {68, 93, 'F', "Ink Pooling", "0", "0..100", "1", "-"},
    {69, 94, 'F', "Halo Radius (px)", "0", "0..20", "1", "-"},
    {70, 95, 'F', "Halo Strength", "0", "0..100", "1", "-"},
    {71, 134, 'F', "Cyan Curve", "1", "0.5..2", "2", "-"},
    {72, 135, 'F', "Magenta Curve", "1", "0.5..2", "2", "-"},
    {73, 136, 'F', "Yellow Curve", "1", "0.5..2", "2", "-"},
    {74, 137, 'F', "Black Curve", "1", "0.5..2", "2", "-"},
    {75, 40, 'E', "-", "-", "-", "-", "-"},
    {76, 7, 'G', "Halftone", "-", "-", "-", "C"},
    {77, 105, 'P', "Screen Type", "1/7", "-", "-", "-"},
    {78, 8, 'F', "Screen Density", "200", "2..1000", "1", "-"},
    {79, 9, 'P', "Dot Shape", "1/4", "-", "-", "-"},
    {80, 14, 'F', "Dot Hardness", "110", "50..300", "1", "-"},
    {81, 15, 'F', "Softness", "23", "0..100", "1", "-"},
    {82, 16, 'F', "Distortion", "0", "0..100", "1", "-"},
    {83, 71, 'F', "Dot Stretch", "0", "-100..100", "1", "-"},
    {84, 72, 'F', "Edge Softness", "30", "0..100", "1", "-"},
    {85, 75, 'F', "Dot Gain", "1", "1..3", "2", "-"},
    {86, 10, 'A', "Cyan Angle", "15", "-", "-", "-"},
    {87, 11, 'A', "Magenta Angle", "75", "-", "-", "-"},
    {88, 12, 'A', "Yellow Angle", "0", "-", "-", "-"},
    {89, 13, 'A', "Black Angle", "45", "-", "-", "-"},
    {90, 17, 'F', "Cyan Weight", "128", "50..200", "1", "-"},
    {91, 18, 'F', "Magenta Weight", "109", "50..200", "1", "-"},
    {92, 19, 'F', "Yellow Weight", "100", "50..200", "1", "-"},
    {93, 20, 'F', "Black Weight", "112", "50..200", "1", "-"},
    {94, 108, 'F', "Drum Animation Speed", "0", "0..100", "1", "-"},
    {95, 21, 'F', "Rich Blacks", "0", "0..100", "1", "-"},
    {96, 22, 'E', "-", "-", "-", "-", "-"},
    {97, 23, 'G', "Plate Alignment", "-", "-", "-", "C"},
    {98, 130, 'F', "All Plates Offset X (px)", "0", "-50..50", "1", "S"},
    {99, 131, 'F', "All Plates Offset Y (px)", "0", "-50..50", "1", "S"},
    {100, 132, 'F', "All Plates Rotation", "0", "-2..2", "2", "S"},
    {101, 133, 'F', "All Plates Skew", "0", "-0.05..0.05", "3", "S"},
    {102, 24, 'F', "Cyan Offset X", "0", "-50..50", "1", "-"},
    {103, 25, 'F', "Cyan Offset Y", "0", "-50..50", "1", "-"},
    {104, 26, 'F', "Magenta Offset X", "0", "-50..50", "1", "-"},
    {105, 27, 'F', "Magenta Offset Y", "0", "-50..50", "1", "-"},
    {106, 28, 'F', "Yellow Offset X", "0", "-50..50", "1", "-"},
    {107, 29, 'F', "Yellow Offset Y", "0", "-50..50", "1", "-"},
    {108, 30, 'F', "Black Offset X", "0", "-50..50", "1", "-"},
    {109, 31, 'F', "Black Offset Y", "0", "-50..50", "1", "-"},
    {110, 79, 'F', "Cyan Rotation", "0", "-2..2", "2", "-"},
    {111, 80, 'F', "Magenta Rotation", "0", "-2..2", "2", "-"},
    {112, 81, 'F', "Yellow Rotation", "0", "-2..2", "2", "-"},
    {113, 82, 'F', "Black Rotation", "0", "-2..2", "2", "-"},
    {114, 83, 'F', "Cyan Skew", "0", "-0.05..0.05", "3", "-"},
    {115, 84, 'F', "Magenta Skew", "0", "-0.05..0.05", "3", "-"},
    {116, 85, 'F', "Yellow Skew", "0", "-0.05..0.05", "3", "-"},
    {117, 86, 'F', "Black Skew", "0", "-0.05..0.05", "3", "-"},
    {118, 32, 'E', "-", "-", "-", "-", "-"},
    {119, 41, 'G', "Paper & Grain", "-", "-", "-", "C"},
    {120, 42, 'K', "Paper Color", "245,242,232", "-", "-", "-"},
    {121, 43, 'F', "Paper Grain", "20", "0..100", "1", "-"},
    {122, 44, 'F', "Grain Scale", "50", "1..100", "1", "-"},
    {123, 45, 'F', "Sheet Warp", "15", "0..100", "1", "-"},
    {124, 46, 'F', "Aging Amount", "15", "0..100", "1", "-"},
    {125, 66, 'K', "Aging Color", "120,70,17", "-", "-", "-"},
    {126, 47, 'E', "-", "-", "-", "-", "-"},
    {127, 48, 'G', "Print Wear", "-", "-", "-", "C"},
    {128, 49, 'F', "Sun Bleach", "0", "0..100", "1", "-"},
    {129, 50, 'A', "Bleach Direction", "0", "-", "-", "-"},
    {130, 51, 'F', "Ink Variance", "15", "0..100", "1", "-"},
    {131, 52, 'F', "Ink Flecks", "10", "0..100", "1", "-"},
    {132, 53, 'F', "Fleck Scale", "50", "1..100", "1", "-"},
    {133, 54, 'F', "Ink Blots", "5", "0..100", "1", "-"},
    {134, 76, 'F', "Roller Streaks", "0", "0..100", "1", "-"},
    {135, 77, 'F', "Streak Frequency (per page)", "12", "1..50", "1", "-"},
    {136, 78, 'A', "Streak Angle", "90", "-", "-", "-"},
    {137, 102, 'F', "Ghost Offset X (px)", "0", "-30..30", "1", "-"},
    {138, 103, 'F', "Ghost Offset Y (px)", "0", "-30..30", "1", "-"},
    {139, 104, 'F', "Ghost Opacity", "0", "0..100", "1", "-"},
    {140, 106, 'F', "Ink Reticulation", "0", "0..100", "1", "-"},
    {141, 107, 'F', "Reticulation Scale (cells)", "60", "10..200", "1", "-"},
    {142, 109, 'F', "Legacy Paper Slot", "0", "0..100", "1", "RH"},
    {143, 138, 'F', "Impressions", "1", "1..3", "0", "-"},
    {144, 139, 'F', "Impression Jitter (%)", "0", "0..100", "1", "-"},
    {145, 145, 'F', "Ink Drift (%)", "0", "0..100", "1", "-"},
    {146, 144, 'C', "Reverse Print (white on dark)", "off", "-", "-", "-"},
    {147, 55, 'E', "-", "-", "-", "-", "-"},
    {148, 56, 'G', "Lighting", "-", "-", "-", "C"},
    {149, 57, 'F', "Light Intensity", "0", "0..100", "1", "-"},
    {150, 58, 'A', "Light Angle", "45", "-", "-", "-"},
    {151, 59, 'F', "Light Elevation", "45", "0..90", "1", "-"},
    {152, 60, 'F', "Ambient Light", "50", "0..100", "1", "-"},
    {153, 69, 'F', "3-Point Lighting", "30", "0..100", "1", "-"},
    {154, 61, 'E', "-", "-", "-", "-", "-"},
    {155, 128, 'G', "Output", "-", "-", "-", "C"},
    {156, 62, 'F', "Output Gamma", "1.3", "0.1..4", "2", "-"},
    {157, 63, 'P', "Output Quality", "3/4", "-", "-", "T"},
    {158, 67, 'F', "Press Fidelity", "10", "0..10", "1", "-"},
    {159, 140, 'P', "Soft-Proof", "1/6", "-", "-", "T"},
    {160, 141, 'P', "Legacy Output Slot", "1/5", "-", "-", "TRH"},
    {161, 143, 'C', "Negative Output", "off", "-", "-", "-"},
    {162, 129, 'E', "-", "-", "-", "-", "-"},
};

// Every letter not named here, 'E' included, maps to a group end.
PF_ParamType TypeOf(char letter) {
  switch (letter) {
    case 'F': return PF_Param_FLOAT_SLIDER;
    case 'P': return PF_Param_POPUP;
    case 'C': return PF_Param_CHECKBOX;
    case 'K': return PF_Param_COLOR;
    case 'A': return PF_Param_ANGLE;
    case 'G': return PF_Param_GROUP_START;
    default: return PF_Param_GROUP_END;
  }
}

// True when c occurs in letters; "-" contains none of the letters tested.
bool Has(const char* letters, char c) { return std::strchr(letters, c) != nullptr; }

}  // namespace

TEST(AeParamList, GoldenTable) {
  auto host = StartedHost(HostApp::AfterEffects);
  // 163 = the layer plus the 162 golden rows, and num_params must agree with it.
  ASSERT_EQ(host->params().size(), 163u);
  EXPECT_EQ(host->outData().num_params, 163);
  for (const GoldenRow& g : kGolden) {
    SCOPED_TRACE(std::to_string(g.index) + " " + g.name);
    const KalvAeHost::HostParam& p = host->param(g.index);
    const PF_ParamDef& d = p.def;
    EXPECT_EQ(p.diskId, g.diskId);
    EXPECT_EQ(d.param_type, TypeOf(g.type));
    // Group ends are written as "-" in the table but must carry an empty name.
    EXPECT_STREQ(d.name, std::string(g.name) == "-" ? "" : g.name);
    // 0x20 and 0x200 mean different things in the two flag words.
    const A_long flags = (Has(g.letters, 'T') ? 0x2 : 0) | (Has(g.letters, 'S') ? 0x40 : 0) |
                         (Has(g.letters, 'C') ? 0x20 : 0) | (Has(g.letters, 'R') ? 0x200 : 0);
    const A_long uiFlags = (Has(g.letters, 'H') ? 0x208 : 0) | (Has(g.letters, 'D') ? 0x20 : 0);
    EXPECT_EQ(d.flags, flags);
    EXPECT_EQ(d.ui_flags, uiFlags);
    switch (g.type) {
      case 'F': {
        const PF_FloatSliderDef& fs = d.u.fs_d;
        EXPECT_FLOAT_EQ(float(fs.value), std::stof(g.dflt));
        EXPECT_FLOAT_EQ(fs.dephault, std::stof(g.dflt));
        const std::string range = g.range;
        const size_t dots = range.find("..");
        // Splits at the first "..", so "-0.05..0.05" becomes -0.05 and 0.05, and "0.1..4" becomes
        // 0.1 and 4.
        const float lo = std::stof(range.substr(0, dots)), hi = std::stof(range.substr(dots + 2));
        EXPECT_FLOAT_EQ(fs.valid_min, lo);
        EXPECT_FLOAT_EQ(fs.valid_max, hi);
        // The slider bounds must equal the valid bounds, so the slider covers the whole valid
        // range.
        EXPECT_FLOAT_EQ(fs.slider_min, lo);
        EXPECT_FLOAT_EQ(fs.slider_max, hi);
        EXPECT_EQ(fs.precision, std::stoi(g.precision));
        EXPECT_EQ(fs.display_flags, 0);
        EXPECT_FLOAT_EQ(fs.curve_tolerance, 0.05f);
        break;
      }
      case 'P': {
        int item = 0, count = 0;
        ASSERT_EQ(std::sscanf(g.dflt, "%d/%d", &item, &count), 2);
        EXPECT_EQ(d.u.pd.value, item);
        EXPECT_EQ(d.u.pd.dephault, item);
        EXPECT_EQ(d.u.pd.num_choices, count);
        int pieces = 1;
        // The item string must hold count pieces separated by '|': "CMYK|Spot Kalv" is 2.
        for (char ch : p.items) pieces += ch == '|';
        EXPECT_EQ(pieces, count) << p.items;
        break;
      }
      case 'C':
        EXPECT_EQ(d.u.bd.value, std::string(g.dflt) == "on" ? 1 : 0);
        EXPECT_EQ(d.u.bd.dephault, d.u.bd.value);
        break;
      case 'K': {
        int r, gr, b;
        ASSERT_EQ(std::sscanf(g.dflt, "%d,%d,%d", &r, &gr, &b), 3);
        EXPECT_EQ(d.u.cd.value.alpha, 255);
        EXPECT_EQ(d.u.cd.value.red, r);
        EXPECT_EQ(d.u.cd.value.green, gr);
        EXPECT_EQ(d.u.cd.value.blue, b);
        // The whole pixel is compared, alpha included, so the default must equal the value in
        // every channel.
        EXPECT_EQ(std::memcmp(&d.u.cd.value, &d.u.cd.dephault, sizeof(PF_Pixel)), 0);
        break;
      }
      case 'A':
        // Default degrees in 16.16, for example 45 gives 2949120; the valid bounds stay 0.
        EXPECT_EQ(d.u.ad.value, std::stoi(g.dflt) * 65536);
        EXPECT_EQ(d.u.ad.dephault, d.u.ad.value);
        EXPECT_EQ(d.u.ad.valid_min, 0);
        EXPECT_EQ(d.u.ad.valid_max, 0);
        break;
      default:
        break;
    }
  }
  EXPECT_TRUE(host->imbalances().empty());
}

TEST(AeParamList, PopupItems) {
  // Item strings are checked in the Premiere host; GoldenTable covers only After Effects.
  auto host = StartedHost(HostApp::Premiere);
  const std::pair<int, const char*> items[] = {
      {4, "Current"},
      {18, "Off (Composite)|Dot Mask Only|Cyan Separation|Magenta Separation|Yellow Separation|Black Separation|"
           "4-Up Proof Grid"},
      {45, "CMYK|Spot Kalv"},
      {62, "Multiply|Beer-Lambert"},
      {77, "Voronoi|Bayer 8x8|Blue-noise|Line Screen|Stippled|Atkinson (sparse)|Floyd-Steinberg (clustered)"},
      {159, "Off|Newsprint (warm/dim)|Bond Office (cool fluorescent)|Art Matte (D65)|Recycled (D50 overcast)|"
            "Glossy (cool flash)"},
      {160, "Off|Off|Off|Off|Off"},
  };
  for (const auto& it : items) EXPECT_EQ(host->param(it.first).items, it.second) << it.first;
  std::string inks = "Custom";
  // "Custom" followed by every palette ink name. Together with the golden count of 56, this ties
  // the palette to 55 names.
  for (const char* name : kKalvPaletteInkNames) inks += std::string("|") + name;
  for (int index = 56; index <= 59; ++index) EXPECT_EQ(host->param(index).items, inks) << index;
}

// The kernel ids and preset slots reach the host parameters that show their
// catalogue rows.
TEST(AeParamList, IndexMaps) {
  // Each kernel id must map to a host parameter whose row points at the catalogue row for that id
  // and records the same id back.
  for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
    const KalvAeParamRow* row = AeParamRow(kAeParamIndexById[id]);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_EQ(row->row, KalvOfx::RowForParamId(KalvParamId(id))) << id;
    EXPECT_EQ(row->paramId, int32_t(id));
  }
  // Each preset slot must likewise reach the host parameter that shows the slot's catalogue row.
  for (uint32_t slot = 0; slot < kPresetSlotCount; ++slot) {
    const KalvAeParamRow* row = AeParamRow(PresetSlotToAeParamIndex(int32_t(slot)));
    ASSERT_NE(row, nullptr) << slot;
    EXPECT_EQ(row->row, KalvOfx::RowForPresetSlot(PresetSlot(slot))) << slot;
  }
  // Negative and out-of-range slots map to -1, and 88 is expected to be out of range.
  for (int32_t outside : {-1, 88, 1000}) EXPECT_EQ(PresetSlotToAeParamIndex(outside), -1);
}

// The first refused parameter ends set-up: the ones before it stay added, the
// count is not set, the error is the host's.
TEST(AeParamList, AddParamFailingAtCallFifty) {
  auto host = LoadedHost(HostApp::AfterEffects);
  // Global set-up must succeed first, so that the fault set next is the only one hit.
  ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
  host->faults().addParam = {50, -1, 513, KalvAeHost::Throw::Nothing};
  EXPECT_EQ(host->ParamsSetup(), 513);
  // Fifty add_param calls are traced while fifty entries exist. The last parameter added is 49,
  // Line Art Strength in the golden table.
  EXPECT_EQ(host->params().size(), 50u);  // the layer and parameters 1..49
  EXPECT_STREQ(host->param(49).def.name, "Line Art Strength");
  // num_params stays 0 because set-up stopped before the count was written.
  EXPECT_EQ(host->outData().num_params, 0);
  EXPECT_EQ(host->TraceMatching("add_param").size(), 50u);
  // A set-up that failed still leaves nothing checked out or acquired.
  EXPECT_TRUE(host->imbalances().empty());
}
