// Machine profiles: exact write sequences, counts, the slots a profile owns,
// failure handling and the chooser lookup.

#include "RecordingWriter.h"

#include "core/KalvMachineProfiles.h"
#include "core/KalvPresetEngine.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One row per write: the operation, the slot, and four values, one for each column of
// kProfileChoices.
struct ProfileWriteRow {
  WriteOp op;
  PresetSlot slot;
  float values[4];
};

// Chooser numbers for the four value columns. Choice 1 is Custom, so choice c is
// kMachineProfiles[c - 2].
constexpr int kProfileChoices[4] = {2, 4, 11, 12};

// Profiles 2 "KV-140", 4 "KV-260", 11 "KV-520" and 12 "KV-560": operation,
// slot, then the value each writes, in the order the engine must write them.
const ProfileWriteRow kProfileWrites[] = {
  {WriteOp::Popup, PresetSlot::screenType, {1.0f, 1.0f, 3.0f, 3.0f}},
  {WriteOp::Slider, PresetSlot::scale, {120.0f, 230.0f, 340.0f, 330.0f}},
  {WriteOp::Popup, PresetSlot::dotShape, {1.0f, 2.0f, 1.0f, 2.0f}},
  {WriteOp::Slider, PresetSlot::dotGain, {2.1f, 1.55f, 1.25f, 1.25f}},
  {WriteOp::Slider, PresetSlot::halftoneIntensity, {150.0f, 125.0f, 105.0f, 108.0f}},
  {WriteOp::Slider, PresetSlot::softness, {34.0f, 22.0f, 16.0f, 17.0f}},
  {WriteOp::Slider, PresetSlot::distortion, {16.0f, 6.0f, 1.5f, 2.0f}},
  {WriteOp::Slider, PresetSlot::halftoneAspect, {0.0f, -6.0f, 0.0f, -4.0f}},
  {WriteOp::Slider, PresetSlot::dotSmoothness, {24.0f, 38.0f, 54.0f, 52.0f}},
  {WriteOp::Popup, PresetSlot::colorMode, {1.0f, 2.0f, 1.0f, 2.0f}},
  {WriteOp::Int, PresetSlot::plateCount, {4.0f, 2.0f, 4.0f, 2.0f}},
  {WriteOp::Popup, PresetSlot::overprintMode, {2.0f, 2.0f, 2.0f, 2.0f}},
  {WriteOp::Slider, PresetSlot::inkCOpacity, {82.0f, 78.0f, 86.0f, 78.0f}},
  {WriteOp::Slider, PresetSlot::inkMOpacity, {82.0f, 78.0f, 86.0f, 78.0f}},
  {WriteOp::Slider, PresetSlot::inkYOpacity, {82.0f, 78.0f, 86.0f, 78.0f}},
  {WriteOp::Slider, PresetSlot::inkKOpacity, {82.0f, 78.0f, 86.0f, 78.0f}},
  {WriteOp::Slider, PresetSlot::tacLimit, {245.0f, 270.0f, 300.0f, 290.0f}},
  {WriteOp::Slider, PresetSlot::inkPool, {22.0f, 12.0f, 2.0f, 4.0f}},
  {WriteOp::Slider, PresetSlot::haloRadius, {4.4f, 2.4f, 0.8f, 0.9f}},
  {WriteOp::Slider, PresetSlot::haloIntensity, {56.0f, 36.0f, 12.0f, 14.0f}},
  {WriteOp::Slider, PresetSlot::offsetCX, {2.4f, 0.4f, 0.1f, 0.25f}},
  {WriteOp::Slider, PresetSlot::offsetCY, {-1.5f, -0.2f, 0.0f, -0.1f}},
  {WriteOp::Slider, PresetSlot::offsetMX, {-2.0f, -0.4f, -0.1f, -0.25f}},
  {WriteOp::Slider, PresetSlot::offsetMY, {1.2f, 0.2f, 0.0f, 0.1f}},
  {WriteOp::Slider, PresetSlot::offsetYX, {1.1f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::offsetYY, {0.7f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::offsetKX, {0.0f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::offsetKY, {0.0f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::rotC, {0.35f, 0.06f, 0.01f, 0.02f}},
  {WriteOp::Slider, PresetSlot::rotM, {-0.25f, -0.05f, -0.01f, -0.02f}},
  {WriteOp::Slider, PresetSlot::rotY, {0.15f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::rotK, {0.0f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::skewC, {0.015f, 0.003f, 0.001f, 0.001f}},
  {WriteOp::Slider, PresetSlot::skewM, {-0.012f, -0.003f, -0.001f, -0.001f}},
  {WriteOp::Slider, PresetSlot::skewY, {0.008f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::skewK, {0.0f, 0.0f, 0.0f, 0.0f}},
  {WriteOp::Slider, PresetSlot::rollerAmount, {36.0f, 12.0f, 1.5f, 2.0f}},
  {WriteOp::Slider, PresetSlot::rollerFreq, {15.0f, 14.0f, 10.0f, 10.0f}},
  {WriteOp::Angle, PresetSlot::rollerAngle, {90.0f, 90.0f, 90.0f, 90.0f}},
  {WriteOp::Slider, PresetSlot::ghostOffsetX, {2.5f, 0.6f, 0.0f, 0.3f}},
  {WriteOp::Slider, PresetSlot::ghostOffsetY, {-1.5f, -0.3f, 0.0f, -0.1f}},
  {WriteOp::Slider, PresetSlot::ghostOpacity, {18.0f, 4.0f, 0.0f, 1.0f}},
  {WriteOp::Slider, PresetSlot::reticulation, {18.0f, 7.0f, 1.0f, 1.0f}},
  {WriteOp::Slider, PresetSlot::reticulationScale, {75.0f, 65.0f, 50.0f, 50.0f}},
  {WriteOp::Slider, PresetSlot::paperStructure, {45.0f, 24.0f, 9.0f, 10.0f}},
  {WriteOp::Slider, PresetSlot::paperScale, {48.0f, 58.0f, 70.0f, 70.0f}},
  {WriteOp::Slider, PresetSlot::paperCrumpling, {20.0f, 10.0f, 4.0f, 4.0f}},
};

// Builds the write expected for one column. Popup and Int values are kept as floats in the table
// and truncated by static_cast, so plateCount 4.0f becomes Int 4. Every other operation falls to
// Slider, since the table holds no Color rows.
Write Expected(const ProfileWriteRow& row, int column) {
  const float v = row.values[column];
  switch (row.op) {
    case WriteOp::Popup: return Write::Popup(row.slot, static_cast<int>(v));
    case WriteOp::Int: return Write::Int(row.slot, static_cast<int>(v));
    case WriteOp::Angle: return Write::Angle(row.slot, v);
    default: return Write::Slider(row.slot, v);
  }
}

TEST(MachineProfiles, FourProfilesWriteTheirExactSequences) {
  for (int column = 0; column < 4; ++column) {
    const int choice = kProfileChoices[column];
    SCOPED_TRACE(choice);
    RecordingWriter w;
    EXPECT_TRUE(ApplyMachineProfileSpec(w, kMachineProfiles[choice - 2]));
    // The table has 47 rows, the same count every profile must write in the next test.
    ASSERT_EQ(w.writes.size(), std::size(kProfileWrites));
    for (size_t i = 0; i < std::size(kProfileWrites); ++i)
      EXPECT_EQ(w.writes[i], Expected(kProfileWrites[i], column)) << "write " << i;
  }
}

// The slots a machine profile owns; everything else keeps the user's value.
bool ProfileOwns(uint32_t s) {
  // Slot indices 6 and 7, 12 to 16, 22 to 25, 27 to 42, 50 to 63, 66 to 68 and 77 to 79. That is 2
  // + 5 + 4 + 16 + 14 + 3 + 3 = 47 slots, one per profile write.
  return s == 6 || s == 7 || (s >= 12 && s <= 16) || (s >= 22 && s <= 25) || (s >= 27 && s <= 42) ||
         (s >= 50 && s <= 63) || (s >= 66 && s <= 68) || (s >= 77 && s <= 79);
}

TEST(MachineProfiles, EveryProfileWrites47TimesToTheSlotsItOwns) {
  for (size_t i = 0; i < kKalvMachineProfileCount; ++i) {
    SCOPED_TRACE(i + 2);
    RecordingWriter w;
    EXPECT_TRUE(ApplyMachineProfileSpec(w, kMachineProfiles[i]));
    ASSERT_EQ(w.writes.size(), 47u);
    // 41 sliders, 4 popups, 1 int and 1 angle make the 47 writes. Profiles never write a colour.
    EXPECT_EQ(w.count(WriteOp::Slider), 41u);
    EXPECT_EQ(w.count(WriteOp::Popup), 4u);
    EXPECT_EQ(w.count(WriteOp::Int), 1u);
    EXPECT_EQ(w.count(WriteOp::Angle), 1u);
    EXPECT_EQ(w.count(WriteOp::Color), 0u);
    std::set<uint32_t> slots;
    for (size_t k = 0; k < w.writes.size(); ++k) {
      slots.insert(KalvIndex(w.writes[k].slot));
      // Every profile, not just the four in the table, must keep the table's slot and operation
      // order.
      EXPECT_EQ(w.writes[k].slot, kProfileWrites[k].slot);
      EXPECT_EQ(w.writes[k].op, kProfileWrites[k].op);
    }
    // 47 distinct slots out of 47 writes means no slot is written twice.
    EXPECT_EQ(slots.size(), 47u);
    // Checks every slot index in both directions: each owned slot is written, and no other slot
    // is.
    for (uint32_t s = 0; s < kPresetSlotCount; ++s) EXPECT_EQ(slots.count(s) == 1, ProfileOwns(s)) << s;
  }
}

TEST(MachineProfiles, TwoColourProfileSetsSpotTwoPlatesAndOneTranslucency) {
  RecordingWriter w;
  // Choice 4 is kMachineProfiles[2], column 1 of the table: colour mode 2, two plates, and 78 in
  // all four opacity writes.
  ASSERT_TRUE(KalvApplyMachineProfileChoice(w, 4));  // "KV-260 (600e, 2-color)"
  int translucencies = 0;
  for (const Write& write : w.writes) {
    if (write.slot == PresetSlot::colorMode) {
      EXPECT_EQ(write, Write::Popup(PresetSlot::colorMode, 2));
    }
    if (write.slot == PresetSlot::plateCount) {
      EXPECT_EQ(write, Write::Int(PresetSlot::plateCount, 2));
    }
    const uint32_t s = KalvIndex(write.slot);
    // The writes to indices 51 to 54 must each carry 78, and there must be exactly four of them.
    if (s >= 51 && s <= 54) {
      EXPECT_EQ(write.value, 78.0f);
      ++translucencies;
    }
  }
  EXPECT_EQ(translucencies, 4);
}

TEST(MachineProfiles, RefusedWritesStillMakeEveryWrite) {
  RecordingWriter ok;
  ASSERT_TRUE(ApplyMachineProfileSpec(ok, kMachineProfiles[0]));
  // Refuses the first write, one in the middle, and the last one in turn. Each time the apply
  // reports failure, yet the recorded sequence matches the accepted run write for write.
  for (int refused : {0, 12, 46}) {
    SCOPED_TRACE(refused);
    RecordingWriter w;
    w.refuseIndex = refused;
    EXPECT_FALSE(ApplyMachineProfileSpec(w, kMachineProfiles[0]));
    EXPECT_EQ(w.writes, ok.writes);
  }
  RecordingWriter sliders;
  // Refuses every slider, 41 of the 47 writes. The popups, int and angle must still be written, in
  // the same order.
  sliders.refuseOp(WriteOp::Slider);
  EXPECT_FALSE(ApplyMachineProfileSpec(sliders, kMachineProfiles[0]));
  EXPECT_EQ(sliders.writes, ok.writes);
}

TEST(MachineProfiles, ChoiceLookup) {
  EXPECT_EQ(KalvFindMachineProfileByChoice(1).status, KalvChoiceStatus::Custom);
  // Choice 2 maps to row 0 and choice 12 to row 10, the last. Both must be pointers into the
  // table.
  EXPECT_EQ(KalvFindMachineProfileByChoice(2).row, &kMachineProfiles[0]);
  EXPECT_EQ(KalvFindMachineProfileByChoice(12).row, &kMachineProfiles[10]);
  for (int bad : {13, 0, -5}) EXPECT_EQ(KalvFindMachineProfileByChoice(bad).status, KalvChoiceStatus::OutOfRange);
  RecordingWriter w;
  // The same writer is reused. Custom succeeds and out-of-range fails, and neither leaves any
  // write behind.
  EXPECT_TRUE(KalvApplyMachineProfileChoice(w, 1));
  EXPECT_FALSE(KalvApplyMachineProfileChoice(w, 13));
  EXPECT_TRUE(w.writes.empty());
}

// The retired show-through amount is carried in the table but never written.
TEST(MachineProfiles, ShowThroughIsCarriedNotWritten) {
  // Rows 0, 5 and 10 carry show-through values, including 0.
  EXPECT_EQ(kMachineProfiles[0].showThrough, 12.0f);
  EXPECT_EQ(kMachineProfiles[5].showThrough, 16.0f);
  EXPECT_EQ(kMachineProfiles[10].showThrough, 0.0f);
  for (const MachineProfileSpec& p : kMachineProfiles) {
    RecordingWriter w;
    // The result is ignored: only the slots written matter here.
    ApplyMachineProfileSpec(w, p);
    for (const Write& write : w.writes) EXPECT_NE(write.slot, PresetSlot::showThrough);
  }
}

}  // namespace
