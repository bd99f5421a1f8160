// The press preset table: every preset's telling members and wear amounts
// against a second copy kept here, every written value inside its catalogue
// range, and the looks hanging together (spot plate counts, ghost offsets only
// with a ghost).

#include "RecordingWriter.h"

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvPresets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Expected colour channels as plain ints; ExpectColor compares them one by one against the fields
// of a KalvPresetColor.
struct Rgb {
  int r, g, b;
};

// One expected preset as it is written in this file, checked member by member against kPresets in
// TellingMembersAndWearMatchTheSecondCopy.
struct TellingRow {
  // The preset's 1-based option number in the preset chooser's '|'-separated option list; its
  // kPresets entry sits at index choice - 2, so choice 2 is kPresets[0] and the table starts
  // there.
  int choice;
  // Must equal the label OptionLabel cuts out of the chooser options for choice, so a row shifted
  // by one option fails on the name as well as on the values.
  const char* name;
  int colorMode;
  int plateCount;
  int screenType;
  int dotShape;
  float scale;
  // Screen angles in C, M, Y, K order, compared with angleC, angleM, angleY and angleK.
  float angles[4];
  Rgb inkC, inkM, inkY, inkK, paper;
  int overprintMode;
  float qualityMaster;
  // haloRadius, haloIntensity, inkPool, rollerAmount, specksAmount,
  // darkSpecks, reticulation, ghostOpacity, inkFade, paperTone, distortion
  float wear[11];
};

// Each preset written out a second time, apart from core/KalvPresets.h: the
// members that tell the looks apart (colour mode, plates, screen, dot, scale,
// angles, inks, paper, overprint, press fidelity) and its eleven wear amounts.
// A look changes only when both copies are edited, never by a slip in one.
const TellingRow kTelling[] = {
  {2, "Soft Studio", 1, 4, 1, 2, 300.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {80, 180, 220}, {220, 130, 175}, {250, 220, 130}, {80, 80, 90}, {250, 245, 230}, 1, 9.0f,
   {1.5f, 25.0f, 0.0f, 15.0f, 5.0f, 2.0f, 0.0f, 0.0f, 3.0f, 8.0f, 5.0f}},
  {3, "1970s Zine", 2, 2, 1, 1, 160.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {38, 59, 164}, {255, 73, 142}, {252, 210, 0}, {30, 25, 30}, {242, 234, 215}, 2, 7.0f,
   {4.0f, 45.0f, 15.0f, 45.0f, 25.0f, 12.0f, 18.0f, 12.0f, 20.0f, 35.0f, 22.0f}},
  {4, "Blown-out Punk", 2, 2, 1, 4, 110.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {30, 90, 200}, {243, 40, 56}, {255, 200, 30}, {15, 12, 15}, {228, 218, 200}, 2, 4.0f,
   {7.0f, 70.0f, 50.0f, 70.0f, 60.0f, 35.0f, 35.0f, 35.0f, 45.0f, 30.0f, 35.0f}},
  {5, "Newsprint", 1, 4, 1, 1, 85.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {100, 100, 110}, {100, 100, 110}, {225, 215, 175}, {25, 22, 25}, {225, 218, 200}, 1, 6.0f,
   {3.0f, 40.0f, 5.0f, 38.0f, 22.0f, 8.0f, 8.0f, 18.0f, 30.0f, 25.0f, 8.0f}},
  {6, "KalvFest 2-color", 2, 2, 1, 2, 260.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {130, 207, 171}, {255, 73, 142}, {255, 220, 50}, {50, 45, 60}, {253, 250, 240}, 2, 9.0f,
   {2.0f, 30.0f, 8.0f, 12.0f, 4.0f, 1.0f, 6.0f, 8.0f, 5.0f, 5.0f, 8.0f}},
  {7, "Letterpress Indigo", 2, 2, 1, 1, 220.0f, {45.0f, 45.0f, 45.0f, 45.0f},
   {38, 51, 130}, {38, 51, 130}, {38, 51, 130}, {25, 30, 90}, {250, 246, 235}, 2, 8.0f,
   {1.5f, 35.0f, 10.0f, 8.0f, 6.0f, 2.0f, 22.0f, 0.0f, 4.0f, 5.0f, 4.0f}},
  {8, "Bright Comic", 1, 4, 1, 1, 320.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {0, 170, 230}, {225, 30, 115}, {252, 215, 0}, {20, 18, 22}, {252, 250, 245}, 1, 10.0f,
   {0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 2.0f}},
  {9, "Vintage Magazine", 1, 4, 1, 2, 180.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {140, 110, 80}, {180, 100, 90}, {220, 195, 130}, {70, 55, 45}, {232, 220, 190}, 1, 6.0f,
   {2.5f, 35.0f, 12.0f, 25.0f, 18.0f, 8.0f, 28.0f, 15.0f, 45.0f, 55.0f, 12.0f}},
  {10, "Midnight Mimeograph", 2, 2, 5, 1, 140.0f, {45.0f, 45.0f, 45.0f, 45.0f},
   {38, 59, 164}, {70, 75, 120}, {90, 95, 120}, {18, 20, 38}, {238, 235, 218}, 2, 7.0f,
   {2.5f, 40.0f, 12.0f, 30.0f, 18.0f, 8.0f, 12.0f, 10.0f, 20.0f, 25.0f, 10.0f}},
  {11, "Fluoro Shop Window", 2, 3, 3, 2, 240.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {255, 73, 142}, {255, 111, 47}, {245, 230, 35}, {20, 18, 24}, {255, 252, 245}, 2, 9.0f,
   {2.0f, 35.0f, 20.0f, 6.0f, 5.0f, 1.0f, 4.0f, 8.0f, 2.0f, 2.0f, 12.0f}},
  {12, "Library Card", 1, 4, 2, 2, 190.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {82, 115, 140}, {145, 82, 76}, {187, 139, 65}, {58, 52, 48}, {238, 228, 198}, 1, 8.0f,
   {1.5f, 25.0f, 5.0f, 12.0f, 12.0f, 5.0f, 8.0f, 8.0f, 18.0f, 38.0f, 6.0f}},
  {13, "Acid House Flyer", 2, 2, 5, 4, 120.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {255, 73, 142}, {38, 59, 164}, {255, 230, 30}, {20, 15, 20}, {235, 228, 210}, 2, 4.0f,
   {6.0f, 70.0f, 65.0f, 58.0f, 50.0f, 25.0f, 40.0f, 32.0f, 28.0f, 22.0f, 34.0f}},
  {14, "Botanical Field Guide", 2, 3, 1, 2, 360.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {64, 102, 71}, {0, 157, 165}, {187, 139, 65}, {30, 38, 34}, {250, 247, 235}, 2, 10.0f,
   {1.0f, 20.0f, 8.0f, 8.0f, 6.0f, 1.0f, 5.0f, 0.0f, 4.0f, 7.0f, 4.0f}},
  {15, "Campus Bulletin", 2, 2, 1, 1, 170.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {38, 59, 164}, {243, 40, 56}, {252, 210, 0}, {25, 22, 24}, {240, 232, 210}, 1, 6.0f,
   {3.5f, 45.0f, 28.0f, 52.0f, 30.0f, 12.0f, 18.0f, 18.0f, 18.0f, 28.0f, 20.0f}},
  {16, "Neon Noir", 2, 3, 3, 3, 210.0f, {25.0f, 80.0f, 5.0f, 45.0f},
   {72, 77, 122}, {255, 73, 142}, {132, 86, 132}, {12, 12, 20}, {230, 226, 218}, 2, 7.0f,
   {4.5f, 55.0f, 45.0f, 25.0f, 20.0f, 12.0f, 22.0f, 18.0f, 12.0f, 18.0f, 18.0f}},
  {17, "Kraft Market Bag", 2, 3, 4, 2, 180.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {146, 95, 82}, {145, 67, 69}, {187, 139, 65}, {45, 35, 28}, {205, 170, 120}, 2, 6.0f,
   {3.0f, 42.0f, 25.0f, 32.0f, 24.0f, 10.0f, 24.0f, 12.0f, 15.0f, 45.0f, 10.0f}},
  {18, "Seafoam Catalog", 2, 3, 3, 2, 300.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {130, 207, 171}, {0, 116, 162}, {255, 181, 17}, {40, 45, 55}, {252, 250, 242}, 2, 10.0f,
   {1.0f, 18.0f, 5.0f, 5.0f, 4.0f, 1.0f, 3.0f, 4.0f, 3.0f, 4.0f, 5.0f}},
  {19, "Kids Workshop", 1, 4, 1, 1, 260.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {0, 170, 230}, {241, 80, 96}, {252, 215, 0}, {25, 25, 28}, {253, 250, 240}, 1, 9.0f,
   {0.5f, 10.0f, 4.0f, 5.0f, 5.0f, 1.0f, 4.0f, 0.0f, 0.0f, 6.0f, 6.0f}},
  {20, "Blueprint Proof", 2, 2, 4, 1, 420.0f, {0.0f, 0.0f, 0.0f, 0.0f},
   {0, 170, 230}, {73, 130, 207}, {130, 207, 171}, {12, 25, 55}, {248, 252, 250}, 1, 10.0f,
   {0.5f, 10.0f, 0.0f, 0.0f, 2.0f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f, 2.0f}},
  {21, "Sun-Baked Poster", 1, 4, 2, 2, 155.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {255, 111, 47}, {241, 80, 96}, {255, 181, 17}, {60, 42, 35}, {236, 218, 184}, 1, 5.0f,
   {2.0f, 28.0f, 8.0f, 20.0f, 18.0f, 8.0f, 18.0f, 15.0f, 62.0f, 50.0f, 14.0f}},
  {22, "Copyshop Club Night", 2, 2, 5, 4, 100.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {30, 30, 40}, {255, 73, 142}, {255, 210, 40}, {8, 8, 10}, {226, 218, 204}, 2, 3.0f,
   {8.0f, 80.0f, 80.0f, 72.0f, 70.0f, 45.0f, 58.0f, 40.0f, 35.0f, 28.0f, 42.0f}},
  {23, "Cotton Art Print", 1, 4, 1, 2, 460.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {90, 150, 170}, {180, 95, 125}, {220, 185, 95}, {45, 42, 48}, {252, 249, 240}, 2, 10.0f,
   {0.5f, 12.0f, 3.0f, 2.0f, 3.0f, 0.0f, 2.0f, 0.0f, 2.0f, 8.0f, 2.0f}},
  {24, "Forest Field Notes", 2, 3, 1, 2, 220.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {64, 102, 71}, {0, 116, 162}, {146, 95, 82}, {35, 42, 34}, {238, 232, 205}, 2, 7.0f,
   {2.2f, 35.0f, 18.0f, 20.0f, 18.0f, 8.0f, 16.0f, 12.0f, 12.0f, 35.0f, 12.0f}},
  {25, "Candy Duotone", 2, 2, 3, 2, 280.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {130, 207, 171}, {255, 73, 142}, {255, 220, 80}, {45, 38, 55}, {255, 250, 242}, 2, 9.0f,
   {1.5f, 25.0f, 10.0f, 7.0f, 4.0f, 1.0f, 5.0f, 6.0f, 3.0f, 3.0f, 6.0f}},
  {26, "Archive Microfiche", 2, 2, 2, 1, 260.0f, {45.0f, 45.0f, 45.0f, 45.0f},
   {0, 157, 165}, {64, 102, 71}, {130, 207, 171}, {20, 40, 36}, {230, 238, 218}, 1, 7.0f,
   {2.0f, 30.0f, 8.0f, 18.0f, 14.0f, 6.0f, 10.0f, 10.0f, 15.0f, 30.0f, 8.0f}},
  {27, "Weathered Map", 1, 4, 4, 2, 200.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {0, 116, 162}, {146, 95, 82}, {187, 139, 65}, {55, 45, 38}, {226, 208, 170}, 1, 6.0f,
   {2.8f, 38.0f, 15.0f, 22.0f, 16.0f, 8.0f, 20.0f, 18.0f, 28.0f, 48.0f, 10.0f}},
  {28, "Gallery Kalvtype", 2, 3, 3, 2, 520.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {73, 130, 207}, {228, 93, 80}, {255, 181, 17}, {35, 35, 42}, {255, 253, 248}, 2, 10.0f,
   {0.5f, 10.0f, 5.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
  {29, "Torn Edge Flyer", 2, 2, 5, 4, 130.0f, {15.0f, 75.0f, 0.0f, 45.0f},
   {38, 59, 164}, {243, 40, 56}, {252, 210, 0}, {12, 10, 12}, {224, 214, 198}, 2, 3.0f,
   {8.5f, 85.0f, 85.0f, 80.0f, 72.0f, 55.0f, 65.0f, 45.0f, 30.0f, 32.0f, 45.0f}},
};

// Each channel is its own expectation, so a failure reports which channel is off, labelled with
// what.
void ExpectColor(const KalvPresetColor& got, const Rgb& want, const char* what) {
  EXPECT_EQ(got.r, want.r) << what;
  EXPECT_EQ(got.g, want.g) << what;
  EXPECT_EQ(got.b, want.b) << what;
}

// Returns the label at 1-based position choice in a '|'-separated list; choice must lie between 1
// and the number of labels. For "A|B|C" and choice 2, one pass sets start to 2, and the length 3 -
// 2 = 1 gives "B".
std::string OptionLabel(const char* options, int choice) {
  std::string all(options);
  size_t start = 0;
  // Each pass moves start just past one more '|', so after choice - 1 passes it points at the
  // first character of the wanted label.
  for (int i = 1; i < choice; ++i) start = all.find('|', start) + 1;
  // For the last label find returns npos, and substr clamps the too-large length to the end of the
  // string.
  return all.substr(start, all.find('|', start) - start);
}

TEST(PresetTable, TellingMembersAndWearMatchTheSecondCopy) {
  // Checking the size first means a preset added to only one copy fails here, rather than leaving
  // some kPresets entries unchecked.
  ASSERT_EQ(std::size(kTelling), kKalvPresetCount);
  // The preset chooser's catalogue spec supplies the option labels that each row's name is checked
  // against.
  const KalvOfx::ParamSpec* chooser = KalvOfx::FindParamSpec(CatalogRow::preset);
  ASSERT_NE(chooser, nullptr);
  for (const TellingRow& t : kTelling) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(OptionLabel(chooser->options, t.choice), t.name);
    // choice counts chooser options from 1, and kPresets starts at option 2, hence the offset of
    // 2.
    const PresetSpec& p = kPresets[t.choice - 2];
    EXPECT_EQ(p.colorMode, t.colorMode);
    EXPECT_EQ(p.plateCount, t.plateCount);
    EXPECT_EQ(p.screenType, t.screenType);
    EXPECT_EQ(p.dotShape, t.dotShape);
    // Exact float equality is intended here: both copies hold written literals, so any edit to one
    // copy alone shows up as a failure.
    EXPECT_EQ(p.scale, t.scale);
    EXPECT_EQ(p.angleC, t.angles[0]);
    EXPECT_EQ(p.angleM, t.angles[1]);
    EXPECT_EQ(p.angleY, t.angles[2]);
    EXPECT_EQ(p.angleK, t.angles[3]);
    ExpectColor(p.inkC, t.inkC, "inkC");
    ExpectColor(p.inkM, t.inkM, "inkM");
    ExpectColor(p.inkY, t.inkY, "inkY");
    ExpectColor(p.inkK, t.inkK, "inkK");
    ExpectColor(p.paperColor, t.paper, "paperColor");
    EXPECT_EQ(p.overprintMode, t.overprintMode);
    EXPECT_EQ(p.qualityMaster, t.qualityMaster);
    // Gathers the wear members in the same order as TellingRow::wear's column list, so index k
    // names the same amount on both sides.
    const float wear[11] = {p.haloRadius,   p.haloIntensity, p.inkPool,      p.rollerAmount,
                            p.specksAmount, p.darkSpecks,    p.reticulation, p.ghostOpacity,
                            p.inkFade,      p.paperTone,     p.distortion};
    // The column number names the amount; for example, column 7 is ghostOpacity.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(wear[k], t.wear[k]) << "wear column " << k;
  }
}

// Every value a preset writes lies inside the catalogue range of its
// parameter; colours are bytes; choices name an existing option.
TEST(PresetTable, EveryWrittenValueIsInsideItsCatalogueRange) {
  // The trace shows i + 2, which is the preset's chooser option number, the same number used as
  // choice in kTelling.
  for (size_t i = 0; i < kKalvPresetCount; ++i) {
    SCOPED_TRACE(i + 2);
    // The recording writer keeps every write ApplyPresetSpec makes, with its slot, operation and
    // value, so the writes can be checked afterwards.
    RecordingWriter w;
    ApplyPresetSpec(w, kPresets[i]);
    for (const Write& write : w.writes) {
      // The write's slot is mapped through kKalvOfxParamBySlot to its catalogue parameter, and
      // that parameter's spec gives its kind and range; a null spec means the slot has no
      // catalogue entry.
      const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(KalvOfx::kKalvOfxParamBySlot[KalvIndex(write.slot)]);
      ASSERT_NE(spec, nullptr);
      SCOPED_TRACE(spec->name);
      // Colours have no single value to range-check, so each channel is held to a byte, and
      // continue skips the min/max check below.
      if (write.op == WriteOp::Color) {
        EXPECT_EQ(spec->kind, KalvOfx::ParamKind::Rgb);
        for (int c : {write.r, write.g, write.b}) {
          EXPECT_GE(c, 0);
          EXPECT_LE(c, 255);
        }
        continue;
      }
      // Each write operation must match the kind of its parameter: popups are choices, Int writes
      // are ints, and sliders and angles are doubles.
      if (write.op == WriteOp::Popup) {
        EXPECT_EQ(spec->kind, KalvOfx::ParamKind::Choice);
      }
      if (write.op == WriteOp::Int) {
        EXPECT_EQ(spec->kind, KalvOfx::ParamKind::Int);
      }
      if (write.op == WriteOp::Slider || write.op == WriteOp::Angle) {
        EXPECT_EQ(spec->kind, KalvOfx::ParamKind::Double);
      }
      // For choices the value is the option number, so this also catches an option number past the
      // end of the list.
      EXPECT_GE(write.value, spec->minValue);
      EXPECT_LE(write.value, spec->maxValue);
    }
  }
}

TEST(PresetTable, LooksHangTogether) {
  for (size_t i = 0; i < kKalvPresetCount; ++i) {
    SCOPED_TRACE(i + 2);
    const PresetSpec& p = kPresets[i];
    // The plate count of a CMYK preset is fixed at four, whatever the table says about plates
    // elsewhere.
    if (p.colorMode == 1) {  // CMYK prints four plates
      EXPECT_EQ(p.plateCount, 4);
    }
    // Any preset, spot or CMYK, prints between two and four plates.
    EXPECT_GE(p.plateCount, 2);
    EXPECT_LE(p.plateCount, 4);
    // Exact zero is the test for "no ghost": a preset with any ghost opacity at all may offset it
    // freely.
    if (p.ghostOpacity == 0.0f) {  // no ghost, no ghost offset
      EXPECT_EQ(p.ghostOffsetX, 0.0f);
      EXPECT_EQ(p.ghostOffsetY, 0.0f);
    }
    // The black plate is the registration reference.
    EXPECT_EQ(p.registration.rotK, 0.0f);
    // Rotation and skew are zero on K only; the other plates may rotate and skew against it.
    EXPECT_EQ(p.registration.skewK, 0.0f);
    // showThrough is held to 0..100 for every preset.
    EXPECT_GE(p.showThrough, 0.0f);
    EXPECT_LE(p.showThrough, 100.0f);
  }
}

// The worn looks misregister more than the clean ones: the plate offsets of
// the roughest preset exceed those of the finest.
TEST(PresetTable, WornPresetsMisregisterMoreThanFineOnes) {
  // Sums the absolute plate offsets of C, M and Y only; K's offsets do not count. For example,
  // offsets 1, -2, 0, 0, 0.5, 0 give a spread of 3.5.
  auto spread = [](const PresetSpec& p) {
    const KalvRegistrationWriteSpec& r = p.registration;
    float s = 0.0f;
    for (float v : {r.offsetCX, r.offsetCY, r.offsetMX, r.offsetMY, r.offsetYX, r.offsetYY})
      s += v < 0.0f ? -v : v;
    return s;
  };
  // Indexes are choice - 2: choice 29 is "Torn Edge Flyer", 22 "Copyshop Club Night", 28 "Gallery
  // Kalvtype" and 20 "Blueprint Proof" in kTelling.
  const PresetSpec& tornEdge = kPresets[29 - 2];
  const PresetSpec& copyshop = kPresets[22 - 2];
  const PresetSpec& gallery = kPresets[28 - 2];
  const PresetSpec& blueprint = kPresets[20 - 2];
  // If the finest preset's spread is zero, any positive spread in the rough one passes; with a
  // spread of 1.0 it must exceed 5.0.
  EXPECT_GT(spread(tornEdge), 5.0f * spread(gallery));
  EXPECT_GT(spread(copyshop), 5.0f * spread(blueprint));
  // Besides offsets, the roughest preset must also spread its dots more than the finest one does.
  EXPECT_GT(tornEdge.dotGain, gallery.dotGain);
}

}  // namespace
