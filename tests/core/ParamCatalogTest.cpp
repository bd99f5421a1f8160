// The parameter catalogue, its self-check and the id/slot/row maps.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"

using namespace KalvOfx;

namespace {

// A plain cast with no range check, so tests can form out-of-range rows.
CatalogRow Row(uint32_t n) { return static_cast<CatalogRow>(n); }

// Splits the options on '|' and keeps empty pieces, so "a|b|" gives a, b and an empty string, and
// "" gives one empty piece. CountChoiceOptions instead counts "" as 0.
std::vector<std::string> Options(const ParamSpec& spec) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = spec.options; *p; ++p) {
    if (*p == '|') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  out.push_back(cur);
  return out;
}

// A mutable copy of every row, so defect cases can edit rows without touching kParamSpec.
std::vector<ParamSpec> Copy() { return std::vector<ParamSpec>(kParamSpec, kParamSpec + kCatalogRowCount); }

} // namespace

TEST(ParamCatalog, ShippedCatalogPassesItsSelfCheck) {
  // An empty message means no defect; the defect cases below show the non-empty form.
  EXPECT_EQ(CheckParamSpecCatalog(), "");
}

TEST(ParamCatalog, RowsAreNumberedNamedUniquelyAndPagedConsistently) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < kCatalogRowCount; ++i) {
    const ParamSpec& s = kParamSpec[i];
    // Each row's id must equal its index in the table.
    EXPECT_EQ(KalvIndex(s.id), i);
    ASSERT_NE(s.name, nullptr);
    ASSERT_NE(s.label, nullptr);
    EXPECT_TRUE(names.insert(s.name).second) << "duplicate name " << s.name;
    // Page rows have no page; every other row must point at a page row inside the table.
    if (s.kind == ParamKind::Page) {
      EXPECT_EQ(s.page, CatalogRow::None) << s.name;
    } else {
      ASSERT_LT(KalvIndex(s.page), kCatalogRowCount) << s.name;
      EXPECT_EQ(kParamSpec[KalvIndex(s.page)].kind, ParamKind::Page) << s.name;
    }
    // Options are present for the Choice and String kinds and for no other kind.
    const bool hasOptions = s.kind == ParamKind::Choice || s.kind == ParamKind::String;
    EXPECT_EQ(s.options != nullptr, hasOptions) << s.name;
  }
  // The twelve page rows and their positions are fixed.
  const std::vector<uint32_t> pages = {0, 5, 16, 26, 33, 40, 71, 91, 112, 119, 139, 145};
  std::vector<uint32_t> found;
  for (uint32_t i = 0; i < kCatalogRowCount; ++i) {
    if (kParamSpec[i].kind == ParamKind::Page) found.push_back(i);
  }
  EXPECT_EQ(found, pages);
}

TEST(ParamCatalog, SpotChecksAgainstTheTable) {
  const ParamSpec* preset = FindParamSpec("preset");
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->id, Row(1));
  // A choice's maximum equals its option count, which the self-check enforces: 29 here.
  EXPECT_EQ(preset->maxValue, 29.0);
  const auto presetOptions = Options(*preset);
  ASSERT_EQ(presetOptions.size(), 29u);
  EXPECT_EQ(presetOptions.front(), "Custom");
  EXPECT_EQ(presetOptions[5], "KalvFest 2-color");
  EXPECT_EQ(presetOptions.back(), "Torn Edge Flyer");
  // Hints carry UTF-8 byte escapes, and EXPECT_STREQ compares them byte for byte.
  EXPECT_STREQ(preset->hint,
               "Curated look. Selecting a preset writes the look controls in one shot. Custom is "
               "the resting state \xE2\x80\x94 does nothing.");

  EXPECT_STREQ(FindParamSpec(Row(90))->hint, "GCR \xE2\x80\x94 push CMY into K.");
  EXPECT_STREQ(FindParamSpec(Row(149))->hint, "Paper\xC3\x97lighting overlay simulating substrate look.");

  const ParamSpec* status = FindParamSpec(CatalogRow::renderStatus);
  // A String row keeps its text in options.
  EXPECT_EQ(status->kind, ParamKind::String);
  EXPECT_STREQ(status->options, "Waiting for first render");

  const ParamSpec* colorMode = FindParamSpec(CatalogRow::colorMode);
  EXPECT_EQ(Options(*colorMode), (std::vector<std::string>{"CMYK (legacy)", "Spot Kalv"}));
  EXPECT_EQ(Options(*FindParamSpec("machineProfile")),
            (std::vector<std::string>{
                "Custom", "KV-140 (1990s, 400 DPI)", "KV-220 (600e, single-drum)",
                "KV-260 (600e, 2-color)", "KV-310 (600x600, one-drum)",
                "KV-420 (300x600, modern)", "KV-110 (Compact, 300 DPI)",
                "KV-150 (Legacy, 600 DPI)", "KV-330 (A3, 600 DPI)", "KV-120 (Value, 300x600 DPI)",
                "KV-520 (Flagship, 600 DPI)", "KV-560 (Modern, 600 DPI, 2-color)"}));
  EXPECT_EQ(Options(*FindParamSpec(CatalogRow::proofMode))[6], "4-Up Proof Grid");
  // Five options, all spelled Off.
  EXPECT_EQ(Options(*FindParamSpec(CatalogRow::cbSim)),
            (std::vector<std::string>(5, "Off")));

  // All four plate ink preset rows share the same 56-entry list.
  for (CatalogRow r : {CatalogRow::plateInkPreset1, CatalogRow::plateInkPreset2,
                       CatalogRow::plateInkPreset3, CatalogRow::plateInkPreset4}) {
    const auto inks = Options(*FindParamSpec(r));
    ASSERT_EQ(inks.size(), 56u);
    EXPECT_EQ(inks[0], "Custom");
    EXPECT_EQ(inks[1], "Black");
    EXPECT_EQ(inks[29], "Midnight");
    EXPECT_EQ(inks[55], "Yellow");
  }

  const ParamSpec* skew = FindParamSpec(CatalogRow::allPlatesSkew);
  EXPECT_EQ(skew->minValue, -0.05);
  EXPECT_EQ(skew->maxValue, 0.05);
  EXPECT_EQ(FindParamSpec(CatalogRow::outputGamma)->defaultValue, 1.3);
  EXPECT_EQ(FindParamSpec(CatalogRow::quality)->defaultValue, 3.0);
  EXPECT_EQ(FindParamSpec(CatalogRow::uiMode)->defaultValue, 2.0);
  // Lookups that miss give nullptr, including a null name and the None row.
  EXPECT_EQ(FindParamSpec("nope"), nullptr);
  EXPECT_EQ(FindParamSpec(nullptr), nullptr);
  EXPECT_EQ(FindParamSpec(CatalogRow::None), nullptr);
}

TEST(ParamCatalog, RetiredRowsAreLabelledAsSuch) {
  for (uint32_t r : {3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 134u, 150u}) {
    const std::string label = kParamSpec[r].label;
    // rfind at position 0 can only match at the start, so this is a prefix test.
    EXPECT_TRUE(label.rfind("Retired", 0) == 0 || label.rfind("Legacy", 0) == 0) << label;
  }
}

struct RgbCase {
  CatalogRow row;
  int r, g, b;
};

TEST(ParamCatalog, PackedColourDefaults) {
  const RgbCase cases[] = {{CatalogRow::inkC, 0, 170, 214},
                           {CatalogRow::inkK, 35, 31, 32},
                           {CatalogRow::paperColor, 245, 242, 232},
                           {CatalogRow::paperToneColor, 120, 70, 17}};
  for (const RgbCase& c : cases) {
    // Splits a packed default into its three bytes.
    const RgbBytes got = UnpackRgbDefault(FindParamSpec(c.row)->defaultValue);
    EXPECT_EQ(got.r, c.r) << KalvIndex(c.row);
    EXPECT_EQ(got.g, c.g) << KalvIndex(c.row);
    EXPECT_EQ(got.b, c.b) << KalvIndex(c.row);
  }
  // The packed value is 0 × 65536 + 170 × 256 + 214 = 43734.
  EXPECT_EQ(FindParamSpec(CatalogRow::inkC)->defaultValue, 43734.0);
}

struct DefectCase {
  const char* what;
  void (*edit)(std::vector<ParamSpec>&);
  const char* message;
};

TEST(ParamCatalog, SelfCheckReportsTheFirstDefect) {
  // Each case edits a fresh copy and expects exactly one message, for the first defect in row
  // order. In the two-defect case, row 10 is reported before row 30. A maximum of 2.9 truncates to
  // an expected 2 options.
  const DefectCase cases[] = {
      {"wrong id", [](std::vector<ParamSpec>& c) { c[7].id = Row(8); },
       "ParamSpec ABORT: kParamSpec[7].id=8 name=simplePaperAge"},
      {"null name in wrong id", [](std::vector<ParamSpec>& c) { c[9].id = Row(3); c[9].name = nullptr; },
       "ParamSpec ABORT: kParamSpec[9].id=3 name=<null>"},
      {"page is not a page row", [](std::vector<ParamSpec>& c) { c[40 + 4].page = Row(41); },
       "ParamSpec ABORT: kParamSpec[44].page=41 is not a page"},
      {"page out of range", [](std::vector<ParamSpec>& c) { c[20].page = Row(200); },
       "ParamSpec ABORT: kParamSpec[20].page=200 is not a page"},
      {"choice without options", [](std::vector<ParamSpec>& c) { c[17].options = nullptr; },
       "ParamSpec ABORT: kParamSpec[17].name=proofMode choice has no options"},
      {"choice with empty options", [](std::vector<ParamSpec>& c) { c[17].options = ""; },
       "ParamSpec ABORT: kParamSpec[17].name=proofMode choice has no options"},
      {"too few options", [](std::vector<ParamSpec>& c) { c[74].options = "a|b|c|d"; c[74].maxValue = 5; },
       "ParamSpec ABORT: kParamSpec[74].name=dotShape choice has 4 options, expected 5"},
      {"first of two defects", [](std::vector<ParamSpec>& c) { c[30].maxValue = 4; c[10].id = Row(0); },
       "ParamSpec ABORT: kParamSpec[10].id=0 name=simpleHalftone"},
      {"max truncated", [](std::vector<ParamSpec>& c) { c[30].maxValue = 2.9; },
       "ParamSpec ABORT: kParamSpec[30].name=backgroundMode choice has 3 options, expected 2"},
  };
  for (const DefectCase& d : cases) {
    std::vector<ParamSpec> catalog = Copy();
    d.edit(catalog);
    EXPECT_EQ(CheckParamSpecCatalog(catalog.data(), catalog.size()), d.message) << d.what;
  }
  // Empty options pieces still count: five pieces for a maximum of 5 pass.
  std::vector<ParamSpec> catalog = Copy();
  // Five pieces, two of them empty, against a maximum of 5.
  catalog[74].options = "a||c|d|";
  catalog[74].maxValue = 5;
  EXPECT_EQ(CheckParamSpecCatalog(catalog.data(), catalog.size()), "");
}

TEST(ParamCatalog, CountChoiceOptions) {
  // Null and empty count as 0; otherwise the count is separators plus one, so a trailing bar adds
  // an empty option.
  EXPECT_EQ(CountChoiceOptions(nullptr), 0);
  EXPECT_EQ(CountChoiceOptions(""), 0);
  EXPECT_EQ(CountChoiceOptions("a"), 1);
  EXPECT_EQ(CountChoiceOptions("a|b|"), 3);
}

// ---- maps ----

TEST(ParamMaps, KernelIdsMapToDistinctRowsOfTheSameName) {
  std::set<uint32_t> rows;
  // Every kernel id must map to a distinct in-range row that is neither a page nor a string.
  for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
    const CatalogRow row = RowForParamId(static_cast<KalvParamId>(id));
    ASSERT_LT(KalvIndex(row), kCatalogRowCount);
    EXPECT_TRUE(rows.insert(KalvIndex(row)).second) << "id " << id;
    const ParamKind kind = kParamSpec[KalvIndex(row)].kind;
    EXPECT_NE(kind, ParamKind::Page);
    EXPECT_NE(kind, ParamKind::String);
  }
  // Spot checks from the id table.
  EXPECT_EQ(RowForParamId(KalvParamId::brightness), Row(34));
  EXPECT_EQ(RowForParamId(KalvParamId::scale), Row(73));
  EXPECT_EQ(RowForParamId(KalvParamId::showThrough), Row(134));
  EXPECT_EQ(RowForParamId(KalvParamId::paperToneColor), Row(118));
  EXPECT_EQ(RowForParamId(KalvParamId::colorSpace), Row(32));
  EXPECT_EQ(RowForParamId(KalvParamId::cbSim), Row(150));
  EXPECT_EQ(RowForParamId(KalvParamId::inkDrift), Row(137));
  // inkDrift is the last id, 113, and 114 is past the end, so it maps to None.
  EXPECT_EQ(KalvIndex(KalvParamId::inkDrift), 113u);
  EXPECT_EQ(RowForParamId(static_cast<KalvParamId>(114)), CatalogRow::None);
  // Retired rows and the half-res halo switch feed no kernel id.
  for (uint32_t r : {3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 25u}) {
    EXPECT_EQ(rows.count(r), 0u) << r;
  }
}

TEST(ParamMaps, SlotMapsAreInverseOnTheSlots) {
  // Every slot maps into the slot row range and back to itself.
  for (uint32_t s = 0; s < kPresetSlotCount; ++s) {
    const PresetSlot slot = static_cast<PresetSlot>(s);
    const CatalogRow row = RowForPresetSlot(slot);
    ASSERT_GE(KalvIndex(row), kPresetSlotFirstRow) << s;
    ASSERT_LE(KalvIndex(row), kPresetSlotLastRow) << s;
    EXPECT_EQ(PresetSlotForRow(row), slot) << "slot " << s;
  }
  int mapped = 0;
  // Walking the rows the other way, 88 of them map to a slot, and each maps back to its row.
  for (uint32_t r = kPresetSlotFirstRow; r <= kPresetSlotLastRow; ++r) {
    const PresetSlot slot = PresetSlotForRow(Row(r));
    if (slot == PresetSlot::None) continue;
    ++mapped;
    EXPECT_EQ(RowForPresetSlot(slot), Row(r));
  }
  EXPECT_EQ(mapped, 88);
}

TEST(ParamMaps, SlotEdgesAndSentinels) {
  EXPECT_EQ(RowForPresetSlot(PresetSlot::None), CatalogRow::None);
  // A slot value past the end maps to None, like the sentinel.
  EXPECT_EQ(RowForPresetSlot(static_cast<PresetSlot>(200)), CatalogRow::None);
  EXPECT_EQ(RowForPresetSlot(PresetSlot::brightness), Row(34));
  EXPECT_EQ(RowForPresetSlot(PresetSlot::drumAnimSpeed), Row(89));
  EXPECT_EQ(KalvIndex(PresetSlot::drumAnimSpeed), 26u);
  EXPECT_EQ(RowForPresetSlot(PresetSlot::showThrough), Row(134));
  EXPECT_EQ(KalvIndex(PresetSlot::showThrough), 64u);
  EXPECT_EQ(RowForPresetSlot(PresetSlot::paperType), Row(29));
  EXPECT_EQ(KalvIndex(PresetSlot::paperType), 87u);
  EXPECT_EQ(PresetSlotForRow(Row(28)), PresetSlot::None);
  EXPECT_EQ(PresetSlotForRow(Row(149)), PresetSlot::None);
  EXPECT_EQ(PresetSlotForRow(Row(150)), PresetSlot::None);
  EXPECT_EQ(PresetSlotForRow(CatalogRow::None), PresetSlot::None);
  EXPECT_EQ(PresetSlotForRow(Row(148)), PresetSlot::qualityMaster);
  // Row 148 is a slot and row 147 beside it is not, so the slot row range has gaps.
  EXPECT_EQ(PresetSlotForRow(Row(147)), PresetSlot::None); // quality is no slot
  EXPECT_EQ(PresetSlotForRow(Row(30)), PresetSlot::None);
  // The table of slots by OFX parameter has 120 entries.
  EXPECT_EQ(sizeof(kPresetSlotByOfxParam) / sizeof(kPresetSlotByOfxParam[0]), 120u);
}

// The enumerator names of the three numberings are the catalogue names.
TEST(ParamMaps, EnumeratorNamesMatchTheCatalogue) {
  // Rows, kernel ids and preset slots each have one enumerator checked against its row's catalogue
  // name.
  EXPECT_STREQ(kParamSpec[KalvIndex(CatalogRow::lightElevation)].name, "lightElevation");
  EXPECT_STREQ(kParamSpec[KalvIndex(RowForParamId(KalvParamId::threePointLighting))].name,
               "threePointLighting");
  EXPECT_STREQ(kParamSpec[KalvIndex(RowForPresetSlot(PresetSlot::inkKOpacity))].name,
               "inkKOpacity");
  EXPECT_STREQ(kParamSpec[KalvIndex(CatalogRow::negative)].name, "negative");
}
