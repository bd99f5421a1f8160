// The render tool applies presets, profiles and seeds through its own
// IParamWriter over its value store, as a host does.

#include "RecordingWriter.h"

#include "KalvRenderOptions.h"
#include "KalvStoreParamWriter.h"
#include "core/KalvMachineProfiles.h"
#include "core/KalvParamMaps.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvPresets.h"
#include "core/KalvRandomize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Packs a colour write as 0xRRGGBB in one number, the form the store is checked against for colour
// rows; r=1, g=2, b=3 gives 65536 + 512 + 3 = 66051.
double Packed(const Write& w) { return double((w.r << 16) | (w.g << 8) | w.b); }

// Maps a preset slot to its catalogue row through the plug-in's slot table, so each recorded write
// can be looked up in the store.
CatalogRow RowOf(PresetSlot s) { return KalvOfx::kKalvOfxParamBySlot[KalvIndex(s)]; }

// Every recorded write is what the store now holds (angles up to whole turns).
void ExpectStoreHolds(const KalvParamValueStore& store, const std::vector<Write>& writes) {
  for (const Write& w : writes) {
    const double held = store.value(RowOf(w.slot));
    if (w.op == WriteOp::Color) {
      EXPECT_EQ(held, Packed(w)) << KalvIndex(w.slot);
    } else if (w.op == WriteOp::Angle) {
      // An angle passes if it differs from the held value by whole turns and the held value is not
      // below -180; a write of 270 held as -90 gives (270 + 90) / 360 = 1 turn.
      const double turns = (double(w.value) - held) / 360.0;
      EXPECT_NEAR(turns, std::round(turns), 1e-9) << KalvIndex(w.slot);
      EXPECT_GE(held, -180.0);
    } else {
      EXPECT_EQ(held, double(w.value)) << KalvIndex(w.slot);
    }
  }
}

TEST(RenderToolLook, EveryPresetOverEveryProfileLandsInTheStore) {
  // Every profile from 1 to 12 is crossed with every preset from 1 to 29, each on a fresh store; a
  // trace value of 406 means profile 4, preset 6.
  for (int profile = 1; profile <= 12; ++profile) {
    for (int preset = 1; preset <= 29; ++preset) {
      SCOPED_TRACE(profile * 100 + preset);
      KalvParamValueStore store;
      std::string error;
      ASSERT_TRUE(KalvApplyLook({profile, preset, 0}, store, error)) << error;
      // A recording writer replays the same profile and preset choices to learn what the store
      // should now hold, keeping the profile's writes apart from the preset's.
      RecordingWriter expected;
      KalvApplyMachineProfileChoice(expected, profile);
      std::vector<Write> profileWrites = expected.writes;
      expected.writes.clear();
      KalvApplyPresetChoice(expected, preset);
      // A slot written by both the profile and the preset can hold only one of the two values, so
      // the profile's writes are checked only with preset 1.
      if (preset == 1) {
        ExpectStoreHolds(store, profileWrites);
      }
      ExpectStoreHolds(store, expected.writes);
    }
  }
}

TEST(RenderToolLook, SeedsLandInTheStoreWithTheFadeDirectionTurnedIntoRange) {
  int turned = 0;
  // Seeds 1 to 200 are applied over profile 1 and preset 1 and replayed through ApplyRandomize;
  // the angle check shows each fade direction above 180 comes back as the same direction within
  // range.
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    KalvParamValueStore store;
    std::string error;
    ASSERT_TRUE(KalvApplyLook({1, 1, seed}, store, error)) << error;
    RecordingWriter expected;
    ApplyRandomize(expected, seed);
    ExpectStoreHolds(store, expected.writes);
    for (const Write& w : expected.writes) {
      if (w.slot == PresetSlot::fadeDirection && w.value > 180.0f) ++turned;
    }
  }
  EXPECT_GT(turned, 50);  // half the draws lie past 180 degrees
}

TEST(RenderToolLook, RefusedWritesAreReportedWithTheFirstFailure) {
  KalvParamValueStore store;
  KalvStoreParamWriter writer(store);
  // Four refused writes: no slot, a scale of 5000, a popup write to the scale row and a colour
  // channel of 256; each is counted and the store keeps its default.
  EXPECT_FALSE(writer.writeSlider(PresetSlot::None, 1.0f));
  EXPECT_FALSE(writer.writeSlider(PresetSlot::scale, 5000.0f));
  EXPECT_FALSE(writer.writePopup(PresetSlot::scale, 3));
  EXPECT_FALSE(writer.writeColor(PresetSlot::inkC, 256, 0, 0));
  EXPECT_EQ(writer.failures(), 4);
  EXPECT_NE(writer.firstFailure().find("slot 88"), std::string::npos) << writer.firstFailure();
  EXPECT_EQ(store.value(CatalogRow::scale), 200.0);  // unchanged default
  EXPECT_TRUE(writer.writeAngle(PresetSlot::lightAngle, 90.0f));
  // 270 is stored as 270 - 360 = -90, the same direction within range.
  EXPECT_TRUE(writer.writeAngle(PresetSlot::fadeDirection, 270.0f));
  EXPECT_EQ(store.value(CatalogRow::fadeDirection), -90.0);
}

TEST(RenderToolLook, OptionsParsePresetProfileAndSeed) {
  KalvRenderOptions o;
  std::string error;
  // A value may follow its option as the next argument ("--preset 6") or after an equals sign
  // ("--profile=4").
  const char* ok[] = {"tool", "--out", "x.png", "--preset", "6", "--profile=4", "--seed", "999"};
  ASSERT_TRUE(KalvParseRenderOptions(8, ok, o, error)) << error;
  EXPECT_EQ(o.presetChoice, 6);
  EXPECT_EQ(o.profileChoice, 4);
  EXPECT_EQ(o.seed, 999u);
  // Rejected are values out of range, a seed of 2^32 that does not fit in 32 bits, and any value
  // with a sign, a leading space, a hex prefix or a non-digit.
  for (const char* bad : {"--preset=30", "--preset=0", "--profile=13", "--seed=1000", "--seed=4294967296", "--seed=-1",
                          "--seed=x", "--seed= 5", "--seed=+5", "--seed=0x5", "--preset= 6", "--preset=+6",
                          "--profile=0x4"}) {
    const char* argv[] = {"tool", "--out", "x.png", bad};
    EXPECT_FALSE(KalvParseRenderOptions(4, argv, o, error)) << bad;
  }
  // The same options object, after holding 6, 4 and 999, comes back to preset 1, profile 1 and
  // seed 0, so parsing resets these fields when the arguments omit them.
  const char* none[] = {"tool", "--out", "x.png"};
  ASSERT_TRUE(KalvParseRenderOptions(3, none, o, error));
  EXPECT_EQ(o.presetChoice, 1);
  EXPECT_EQ(o.profileChoice, 1);
  EXPECT_EQ(o.seed, 0u);
}

}  // namespace
