// The contact sheet: one tile per look, each rendered from a store holding
// that look, placed and labelled. A stand-in render paints each tile from the
// store so the test sees which look reached which tile.

#include "KalvBitmapFont.h"
#include "KalvContactSheet.h"
#include "core/KalvMachineProfiles.h"
#include "core/KalvPresets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Paints the tile with (scale / 1000, haloRadius / 20, 0.5, 1).
bool PaintFromStore(KalvParamValueStore& store, KalvFrame& tile, int w, int h) {
  // Rebuilds the tile at the size the caller asks for, so a caller can hand the composer a tile
  // that does not match the layout, as the 21-wide call below does.
  tile = KalvFrame(w, h);
  // The store's values are encoded into the tile colour. For example, a scale of 300 and a
  // haloRadius of 1.5 paint red 0.3 and green 0.075, so each tile's colour shows which look's
  // values reached it.
  const float r = float(store.value(CatalogRow::scale) / 1000.0);
  const float g = float(store.value(CatalogRow::haloRadius) / 20.0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = tile.pixel(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = 0.5f;
      p[3] = 1.0f;
    }
  }
  // Never fails, so any failure in a test using this painter comes from the composer itself.
  return true;
}

TEST(ContactSheet, EntriesCoverEveryPresetThenEveryProfile) {
  const std::vector<KalvSheetEntry> entries = KalvAllLooksSheetEntries();
  // Presets come first and machine profiles after. Index 27 is the last preset (choice 29) and
  // index 28 is the first profile (choice 2). That gives 28 presets and 11 profiles, which index
  // 38 closes with M12.
  ASSERT_EQ(entries.size(), kKalvPresetCount + kKalvMachineProfileCount);
  EXPECT_EQ(entries[0].label, "P2 Soft Studio");
  EXPECT_EQ(entries[0].look.presetChoice, 2);
  // Preset entries leave the profile at choice 1, and profile entries leave the preset at choice
  // 1, so each tile shows one look on its own.
  EXPECT_EQ(entries[0].look.profileChoice, 1);
  EXPECT_EQ(entries[27].label, "P29 Torn Edge Flyer");
  EXPECT_EQ(entries[28].label, "M2 KV-140 (1990s, 400 DPI)");
  EXPECT_EQ(entries[28].look.profileChoice, 2);
  EXPECT_EQ(entries[28].look.presetChoice, 1);
  EXPECT_EQ(entries[38].label, "M12 KV-560 (Modern, 600 DPI, 2-color)");
  // Every entry carries seed 0, so rendering the same look twice starts from the same seed.
  for (const KalvSheetEntry& e : entries) EXPECT_EQ(e.look.seed, 0u);
}

TEST(ContactSheet, EachTileShowsItsOwnLookAndALabel) {
  // The size checks below show these are the tile width, the tile height and the gap. Each row
  // also gets a 12-pixel label band under the tiles.
  const KalvSheetLayout layout{40, 24, 6};
  const std::vector<KalvSheetEntry> entries = KalvAllLooksSheetEntries();
  KalvFrame sheet;
  std::string error;
  // The render callback ignores its error string and paints each tile from the store the composer
  // prepared for that entry.
  ASSERT_TRUE(KalvComposeContactSheet(
      entries, layout, [&](KalvParamValueStore& s, KalvFrame& t, std::string&) { return PaintFromStore(s, t, 40, 24); },
      sheet, error))
      << error;
  int w = 0, h = 0;
  KalvContactSheetSize(int(entries.size()), layout, w, h);
  EXPECT_EQ(sheet.width, w);
  EXPECT_EQ(sheet.height, h);
  // Six columns. There is a leading gap, then each column adds a 40-wide tile plus a 6 gap: 6 + 6
  // * 46 = 282.
  EXPECT_EQ(w, 6 + 6 * (40 + 6));
  // 39 entries over 6 columns need 7 rows. Each row is tile 24 + label 12 + gap 6 = 42, so the
  // height is 6 + 7 * 42 = 300.
  EXPECT_EQ(h, 6 + 7 * (24 + 12 + 6));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].label);
    // Tiles fill row by row. Entry 7, for example, sits in column 1 and row 1, at x0 = 52 and y0 =
    // 48.
    const int x0 = 6 + int(i % 6) * 46;
    const int y0 = 6 + int(i / 6) * 42;
    // The expected colour is read from the entry's own table row, so a tile that shows a
    // neighbour's look fails.
    const float scale = i < kKalvPresetCount ? kPresets[i].scale : kMachineProfiles[i - kKalvPresetCount].scale;
    const float halo =
        i < kKalvPresetCount ? kPresets[i].haloRadius : kMachineProfiles[i - kKalvPresetCount].haloRadius;
    // Samples the middle of the 40x24 tile, well away from any edge or label.
    const float* centre = sheet.pixel(x0 + 20, y0 + 12);
    EXPECT_NEAR(centre[0], scale / 1000.0f, 1e-6f);
    EXPECT_NEAR(centre[1], halo / 20.0f, 1e-6f);
    // The label band: white with dark text.
    int dark = 0, white = 0;
    // The label band is the 12 rows directly under the tile and as wide as the tile, 480 pixels.
    // Text must darken more than 10 of them while more than 200 stay pure white.
    for (int y = y0 + 24; y < y0 + 36; ++y) {
      for (int x = x0; x < x0 + 40; ++x) {
        const float* p = sheet.pixel(x, y);
        dark += p[0] < 0.2f ? 1 : 0;
        white += p[0] == 1.0f ? 1 : 0;
      }
    }
    EXPECT_GT(dark, 10);
    EXPECT_GT(white, 200);
  }
}

TEST(ContactSheet, TransparentTilesShowTheBackgroundAndFailuresNameTheLook) {
  // A 20x20 tile with a gap of 2 puts the first tile at x and y from 2 to 21, so (16,16) below
  // lies inside it.
  const KalvSheetLayout layout{20, 20, 2};
  const std::vector<KalvSheetEntry> entries = KalvAllLooksSheetEntries();
  KalvFrame sheet;
  std::string error;
  ASSERT_TRUE(KalvComposeContactSheet(
      {entries[0]}, layout,
      [](KalvParamValueStore&, KalvFrame& t, std::string&) {
        t = KalvFrame(20, 20);  // all zero: nothing printed, fully transparent
        return true;
      },
      sheet, error));
  const float* tile = sheet.pixel(6 + 10, 6 + 10);
  // (1,1) is in the outer gap, where only the sheet background shows.
  const float* gap = sheet.pixel(1, 1);
  // A fully transparent tile must composite to the background colour and leave the sheet opaque.
  EXPECT_EQ(tile[0], gap[0]);
  EXPECT_EQ(tile[3], 1.0f);

  // Counts render calls. The third call is entry index 2, so the error must carry that entry's
  // label, then ": ", then the callback's own message.
  int calls = 0;
  EXPECT_FALSE(KalvComposeContactSheet(
      entries, layout,
      [&](KalvParamValueStore& s, KalvFrame& t, std::string& e) {
        if (++calls == 3) {
          e = "pass failed";
          return false;
        }
        return PaintFromStore(s, t, 20, 20);
      },
      sheet, error));
  // Exactly three calls: no later entry is rendered after a failing one.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(error, "P4 Blown-out Punk: pass failed");

  // Every tile comes back 21 wide against a layout width of 20, and the composer must reject it
  // with a message containing "wrong size".
  EXPECT_FALSE(KalvComposeContactSheet(
      entries, layout, [](KalvParamValueStore& s, KalvFrame& t, std::string&) { return PaintFromStore(s, t, 21, 20); },
      sheet, error));
  EXPECT_NE(error.find("wrong size"), std::string::npos);

  // The look fields follow the {1, choice, 0} order the photo test uses, so this asks for profile
  // choice 13, past the last profile. The error must still start with the entry's label.
  const KalvSheetEntry badLook{{13, 1, 0}, "bad"};
  EXPECT_FALSE(KalvComposeContactSheet(
      {badLook}, layout, [](KalvParamValueStore& s, KalvFrame& t, std::string&) { return PaintFromStore(s, t, 20, 20); },
      sheet, error));
  // rfind with position 0 only matches at the start, so this checks a prefix.
  EXPECT_EQ(error.rfind("bad: ", 0), 0u);
}

TEST(BitmapFont, DrawsGlyphPixelsAndClipsWholeGlyphs) {
  EXPECT_EQ(KalvTextWidth("AB"), 11);
  // Width grows linearly with the scale argument: 11 at scale 1, 22 at scale 2.
  EXPECT_EQ(KalvTextWidth("AB", 2), 22);
  EXPECT_EQ(KalvTextWidth(""), 0);
  const float ink[3] = {1.0f, 0.0f, 0.0f};
  auto lit = [](const KalvFrame& f) {
    int n = 0;
    // Counts only pixels with alpha exactly 1, so the count reflects glyph pixels and not partial
    // coverage.
    for (size_t i = 0; i < f.rgba.size(); i += 4) n += f.rgba[i + 3] == 1.0f ? 1 : 0;
    return n;
  };
  KalvFrame f(20, 10);
  KalvDrawText(f, 0, 0, "I", ink);
  EXPECT_EQ(lit(f), 11);  // 3 + 5 x 1 + 3
  EXPECT_EQ(f.pixel(2, 3)[3], 1.0f);   // the stem
  EXPECT_EQ(f.pixel(0, 3)[3], 0.0f);
  KalvFrame lower(20, 10), upper(20, 10);
  KalvDrawText(lower, 0, 0, "kalv", ink);
  KalvDrawText(upper, 0, 0, "KALV", ink);
  // Lower-case text must draw pixel for pixel the same as upper case.
  EXPECT_EQ(lower.rgba, upper.rgba);
  KalvFrame scaled(20, 20);
  KalvDrawText(scaled, 0, 0, "I", ink, 2);
  // At scale 2 each glyph pixel becomes a 2x2 block: 11 * 4 = 44.
  EXPECT_EQ(lit(scaled), 44);
  KalvFrame clipped(40, 10);
  // The last argument caps the width at 11. A glyph that would cross the cap is dropped whole, so
  // only two "I"s draw: 2 * 11 = 22.
  KalvDrawText(clipped, 0, 0, "IIII", ink, 1, 11);  // room for two whole glyphs
  EXPECT_EQ(lit(clipped), 22);
  KalvFrame edge(4, 4);
  // With a negative origin, the pixels that fall inside the frame must still be drawn.
  KalvDrawText(edge, -2, -3, "A", ink);  // partly off the frame: no crash, some pixels
  EXPECT_GT(lit(edge), 0);
}

}  // namespace
