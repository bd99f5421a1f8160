// Ink palette, spot-ink kits and print resolutions at their boundaries.

#include "RecordingWriter.h"

#include "core/KalvInkTables.h"
#include "core/KalvParamSpec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InkPalette, FirstAndLastChoicesAndCustom) {
  // Choice 1 is Custom, so palette choice n maps to KALV_PALETTE[n - 2].
  const auto black = KalvFindPaletteInkByChoice(2);
  ASSERT_TRUE(black.found());
  EXPECT_EQ(black.row->r, 0.0f);
  EXPECT_EQ(black.row->g, 0.0f);
  EXPECT_EQ(black.row->b, 0.0f);
  const auto yellow = KalvFindPaletteInkByChoice(56);
  ASSERT_TRUE(yellow.found());
  EXPECT_EQ(yellow.row->r, 1.0f);
  EXPECT_EQ(yellow.row->g, 0.91f);
  EXPECT_EQ(yellow.row->b, 0.0f);
  // Choice 56 is row 54, the last row, since 57 is out of range. The row must be a pointer into
  // the table itself.
  EXPECT_EQ(yellow.row, &KALV_PALETTE[54]);
  const auto midnight = KalvFindPaletteInkByChoice(30);
  ASSERT_TRUE(midnight.found());
  EXPECT_EQ(midnight.row->r, 0.263f);
  EXPECT_EQ(midnight.row->g, 0.314f);
  EXPECT_EQ(midnight.row->b, 0.376f);
  EXPECT_EQ(KalvFindPaletteInkByChoice(1).status, KalvChoiceStatus::Custom);
  // Zero and negative choices are rejected the same way as choices past the end.
  for (int bad : {0, 57, -1, 100}) EXPECT_EQ(KalvFindPaletteInkByChoice(bad).status, KalvChoiceStatus::OutOfRange);
}

TEST(InkPalette, ChannelsAreFractionsAndNamesMatchTheChoosers) {
  // The chooser option string is "Custom" followed by every palette name in table order, joined by
  // "|". Each of the four plate-ink choosers must carry exactly this string, so a chooser's index
  // always names the same row that KalvFindPaletteInkByChoice returns.
  std::string labels = "Custom";
  for (size_t i = 0; i < kKalvPaletteSize; ++i) {
    for (float c : {KALV_PALETTE[i].r, KALV_PALETTE[i].g, KALV_PALETTE[i].b}) {
      EXPECT_GE(c, 0.0f) << i;
      EXPECT_LE(c, 1.0f) << i;
    }
    labels += "|";
    labels += kKalvPaletteInkNames[i];
  }
  for (CatalogRow row : {CatalogRow::plateInkPreset1, CatalogRow::plateInkPreset2, CatalogRow::plateInkPreset3,
                         CatalogRow::plateInkPreset4}) {
    const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(row);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(std::string(spec->options), labels) << spec->name;
  }
}

// The channel is multiplied by 255 and rounded half up. So 0.91 gives 232.05 and rounds to 232,
// and 0.749 gives 190.995 and rounds up to 191.
TEST(InkPalette, ChannelToByteRoundsHalfUp) {
  EXPECT_EQ(KalvPaletteChannelToByte(0.0f), 0);
  EXPECT_EQ(KalvPaletteChannelToByte(1.0f), 255);
  EXPECT_EQ(KalvPaletteChannelToByte(0.91f), 232);   // 232.05
  EXPECT_EQ(KalvPaletteChannelToByte(0.749f), 191);  // 190.995
  EXPECT_EQ(KalvPaletteChannelToByte(0.471f), 120);  // 120.105
}

TEST(InkKits, CyanMagentaDuoUsesTheCatalogueDefaultsAndWritesInOrder) {
  // Choice 9 is the last kit, since 10 is out of range.
  const auto kit = KalvFindInkKitByChoice(9);
  ASSERT_TRUE(kit.found());
  const KalvOfx::RgbBytes c = KalvOfx::UnpackRgbDefault(KalvOfx::FindParamSpec(CatalogRow::inkC)->defaultValue);
  const KalvOfx::RgbBytes m = KalvOfx::UnpackRgbDefault(KalvOfx::FindParamSpec(CatalogRow::inkM)->defaultValue);
  RecordingWriter w;
  EXPECT_TRUE(KalvWriteInkKit(w, *kit.row));
  // The write order is the four ink colours C, M, Y, K, then colour mode and plate count. In a
  // two-plate kit the unused Y and K are still written, as grey 40 and 15.
  const std::vector<Write> expected = {
      Write::Color(PresetSlot::inkC, c.r, c.g, c.b),   Write::Color(PresetSlot::inkM, m.r, m.g, m.b),
      Write::Color(PresetSlot::inkY, 40, 40, 40),      Write::Color(PresetSlot::inkK, 15, 15, 15),
      Write::Popup(PresetSlot::colorMode, 2),          Write::Int(PresetSlot::plateCount, 2),
  };
  EXPECT_EQ(w.writes, expected);
  EXPECT_EQ(expected[0], Write::Color(PresetSlot::inkC, 0, 170, 214));
  EXPECT_EQ(expected[1], Write::Color(PresetSlot::inkM, 213, 0, 107));
}

TEST(InkKits, BoundariesAndSharedRules) {
  const auto first = KalvFindInkKitByChoice(2);  // "Kalvotype Pink+Blue"
  ASSERT_TRUE(first.found());
  EXPECT_EQ(first.row->plateCount, 2);
  EXPECT_EQ(first.row->inkC.r, 38);
  EXPECT_EQ(first.row->inkM.b, 142);
  const auto trio = KalvFindInkKitByChoice(3);  // "Cool Trio (Mint+Sky+Teal)"
  ASSERT_TRUE(trio.found());
  EXPECT_EQ(trio.row->plateCount, 3);
  EXPECT_EQ(trio.row->inkY.g, 157);
  EXPECT_EQ(KalvFindInkKitByChoice(1).status, KalvChoiceStatus::Custom);
  for (int bad : {0, 10, -3}) EXPECT_EQ(KalvFindInkKitByChoice(bad).status, KalvChoiceStatus::OutOfRange);
  // The inkKit chooser has one option per kit plus the leading Custom.
  EXPECT_EQ(KalvOfx::CountChoiceOptions(KalvOfx::FindParamSpec(CatalogRow::inkKit)->options),
            static_cast<int>(kKalvInkKitCount) + 1);
  // Every kit shares the same K colour, and every two-plate kit also shares the same Y colour.
  for (const KalvInkKit& kit : kKalvInkKits) {
    EXPECT_EQ(kit.inkK.r, 15);
    EXPECT_EQ(kit.inkK.g, 15);
    EXPECT_EQ(kit.inkK.b, 15);
    if (kit.plateCount == 2) {
      EXPECT_EQ(kit.inkY.r, 40);
      EXPECT_EQ(kit.inkY.g, 40);
      EXPECT_EQ(kit.inkY.b, 40);
    }
  }
}

TEST(InkKits, RefusedColoursStillWriteModeAndPlates) {
  RecordingWriter w;
  w.refuseOp(WriteOp::Color);
  // kKalvInkKits[1] is choice 3, the three-plate trio. With every colour write refused, the call
  // reports failure but still records all six writes, so colour mode and plate count still land.
  EXPECT_FALSE(KalvWriteInkKit(w, kKalvInkKits[1]));
  ASSERT_EQ(w.writes.size(), 6u);
  EXPECT_EQ(w.writes[4], Write::Popup(PresetSlot::colorMode, 2));
  EXPECT_EQ(w.writes[5], Write::Int(PresetSlot::plateCount, 3));
}

TEST(PrintResolutions, BoundariesAndWriteOrder) {
  struct Row {
    int choice;
    float scale, halo, reticulationScale;
  };
  // Choices 2 to 5 cover every resolution, since 6 is out of range. Each row gives the scale, halo
  // radius and reticulation scale it must write.
  for (const Row& r : {Row{2, 80, 0.5f, 25}, Row{3, 200, 1.5f, 60}, Row{4, 400, 3, 120}, Row{5, 700, 5, 200}}) {
    SCOPED_TRACE(r.choice);
    const auto res = KalvFindPrintResolutionByChoice(r.choice);
    ASSERT_TRUE(res.found());
    RecordingWriter w;
    // Refusing the first write makes the call fail, yet all three writes still appear, in order.
    w.refuseIndex = 0;
    EXPECT_FALSE(KalvWritePrintResolution(w, *res.row));
    const std::vector<Write> expected = {Write::Slider(PresetSlot::scale, r.scale),
                                         Write::Slider(PresetSlot::haloRadius, r.halo),
                                         Write::Slider(PresetSlot::reticulationScale, r.reticulationScale)};
    EXPECT_EQ(w.writes, expected);
    RecordingWriter accepting;
    EXPECT_TRUE(KalvWritePrintResolution(accepting, *res.row));
  }
  EXPECT_EQ(KalvFindPrintResolutionByChoice(1).status, KalvChoiceStatus::Custom);
  for (int bad : {0, 6, -1}) EXPECT_EQ(KalvFindPrintResolutionByChoice(bad).status, KalvChoiceStatus::OutOfRange);
}

}  // namespace
