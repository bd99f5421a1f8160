// The preset engine: exact write sequences, counts, operation kinds, failure
// handling and the chooser lookups.

#include "RecordingWriter.h"

#include "core/KalvPresetEngine.h"
#include "core/KalvPresets.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// "Soft Studio", in the order the engine must write it.
const Write SoftStudio[] = {
  Write::Slider(PresetSlot::brightness, 5.0f),
  Write::Slider(PresetSlot::contrast, -8.0f),
  Write::Slider(PresetSlot::hue, 0.0f),
  Write::Slider(PresetSlot::saturation, 5.0f),
  Write::Slider(PresetSlot::valueDelta, 0.0f),
  Write::Slider(PresetSlot::gamma, 1.05f),
  Write::Slider(PresetSlot::scale, 300.0f),
  Write::Popup(PresetSlot::dotShape, 2),
  Write::Angle(PresetSlot::angleC, 15.0f),
  Write::Angle(PresetSlot::angleM, 75.0f),
  Write::Angle(PresetSlot::angleY, 0.0f),
  Write::Angle(PresetSlot::angleK, 45.0f),
  Write::Slider(PresetSlot::halftoneIntensity, 100.0f),
  Write::Slider(PresetSlot::softness, 35.0f),
  Write::Slider(PresetSlot::distortion, 5.0f),
  Write::Slider(PresetSlot::halftoneAspect, 0.0f),
  Write::Slider(PresetSlot::dotSmoothness, 45.0f),
  Write::Slider(PresetSlot::cFactor, 110.0f),
  Write::Slider(PresetSlot::mFactor, 105.0f),
  Write::Slider(PresetSlot::yFactor, 100.0f),
  Write::Slider(PresetSlot::kFactor, 105.0f),
  Write::Slider(PresetSlot::enrichDarkTones, 5.0f),
  Write::Slider(PresetSlot::dotGain, 1.3f),
  Write::Slider(PresetSlot::offsetCX, 0.0f),
  Write::Slider(PresetSlot::offsetCY, 0.0f),
  Write::Slider(PresetSlot::offsetMX, 1.0f),
  Write::Slider(PresetSlot::offsetMY, 0.5f),
  Write::Slider(PresetSlot::offsetYX, 0.0f),
  Write::Slider(PresetSlot::offsetYY, 0.0f),
  Write::Slider(PresetSlot::offsetKX, -1.0f),
  Write::Slider(PresetSlot::offsetKY, 0.0f),
  Write::Slider(PresetSlot::rotC, 0.05f),
  Write::Slider(PresetSlot::rotM, -0.05f),
  Write::Slider(PresetSlot::rotY, 0.0f),
  Write::Slider(PresetSlot::rotK, 0.0f),
  Write::Slider(PresetSlot::skewC, 0.0f),
  Write::Slider(PresetSlot::skewM, 0.0f),
  Write::Slider(PresetSlot::skewY, 0.0f),
  Write::Slider(PresetSlot::skewK, 0.0f),
  Write::Slider(PresetSlot::mixFactor, 85.0f),
  Write::Color(PresetSlot::inkC, 80, 180, 220),
  Write::Color(PresetSlot::inkM, 220, 130, 175),
  Write::Color(PresetSlot::inkY, 250, 220, 130),
  Write::Color(PresetSlot::inkK, 80, 80, 90),
  Write::Slider(PresetSlot::multiplyK, 90.0f),
  Write::Slider(PresetSlot::inkColorFactor, 25.0f),
  Write::Color(PresetSlot::paperColor, 250, 245, 230),
  Write::Slider(PresetSlot::paperStructure, 20.0f),
  Write::Slider(PresetSlot::paperScale, 60.0f),
  Write::Slider(PresetSlot::paperCrumpling, 5.0f),
  Write::Slider(PresetSlot::paperTone, 8.0f),
  Write::Color(PresetSlot::paperToneColor, 140, 110, 60),
  Write::Slider(PresetSlot::inkFade, 3.0f),
  Write::Angle(PresetSlot::fadeDirection, 0.0f),
  Write::Slider(PresetSlot::colorIncon, 8.0f),
  Write::Slider(PresetSlot::specksAmount, 5.0f),
  Write::Slider(PresetSlot::specksSize, 50.0f),
  Write::Slider(PresetSlot::darkSpecks, 2.0f),
  Write::Slider(PresetSlot::rollerAmount, 15.0f),
  Write::Slider(PresetSlot::rollerFreq, 14.0f),
  Write::Angle(PresetSlot::rollerAngle, 90.0f),
  Write::Slider(PresetSlot::ghostOffsetX, 0.0f),
  Write::Slider(PresetSlot::ghostOffsetY, 0.0f),
  Write::Slider(PresetSlot::ghostOpacity, 0.0f),
  Write::Slider(PresetSlot::reticulation, 0.0f),
  Write::Slider(PresetSlot::reticulationScale, 60.0f),
  Write::Slider(PresetSlot::lightIntensity, 10.0f),
  Write::Angle(PresetSlot::lightAngle, 45.0f),
  Write::Slider(PresetSlot::lightElevation, 60.0f),
  Write::Slider(PresetSlot::ambientLight, 60.0f),
  Write::Slider(PresetSlot::threePointLighting, 25.0f),
  Write::Slider(PresetSlot::outputGamma, 1.2f),
  Write::Slider(PresetSlot::qualityMaster, 9.0f),
  Write::Popup(PresetSlot::overprintMode, 1),
  Write::Slider(PresetSlot::inkCOpacity, 80.0f),
  Write::Slider(PresetSlot::inkMOpacity, 80.0f),
  Write::Slider(PresetSlot::inkYOpacity, 65.0f),
  Write::Slider(PresetSlot::inkKOpacity, 95.0f),
  Write::Slider(PresetSlot::tacLimit, 280.0f),
  Write::Slider(PresetSlot::inkPool, 0.0f),
  Write::Slider(PresetSlot::haloRadius, 1.5f),
  Write::Slider(PresetSlot::haloIntensity, 25.0f),
  Write::Popup(PresetSlot::colorMode, 1),
  Write::Int(PresetSlot::plateCount, 4),
  Write::Popup(PresetSlot::screenType, 1),
};

// "KalvFest 2-color", in the order the engine must write it.
const Write KalvFest2color[] = {
  Write::Slider(PresetSlot::brightness, 3.0f),
  Write::Slider(PresetSlot::contrast, 12.0f),
  Write::Slider(PresetSlot::hue, 0.0f),
  Write::Slider(PresetSlot::saturation, 35.0f),
  Write::Slider(PresetSlot::valueDelta, 5.0f),
  Write::Slider(PresetSlot::gamma, 1.05f),
  Write::Slider(PresetSlot::scale, 260.0f),
  Write::Popup(PresetSlot::dotShape, 2),
  Write::Angle(PresetSlot::angleC, 15.0f),
  Write::Angle(PresetSlot::angleM, 75.0f),
  Write::Angle(PresetSlot::angleY, 0.0f),
  Write::Angle(PresetSlot::angleK, 45.0f),
  Write::Slider(PresetSlot::halftoneIntensity, 125.0f),
  Write::Slider(PresetSlot::softness, 28.0f),
  Write::Slider(PresetSlot::distortion, 8.0f),
  Write::Slider(PresetSlot::halftoneAspect, 0.0f),
  Write::Slider(PresetSlot::dotSmoothness, 40.0f),
  Write::Slider(PresetSlot::cFactor, 140.0f),
  Write::Slider(PresetSlot::mFactor, 140.0f),
  Write::Slider(PresetSlot::yFactor, 80.0f),
  Write::Slider(PresetSlot::kFactor, 90.0f),
  Write::Slider(PresetSlot::enrichDarkTones, 15.0f),
  Write::Slider(PresetSlot::dotGain, 1.5f),
  Write::Slider(PresetSlot::offsetCX, 0.0f),
  Write::Slider(PresetSlot::offsetCY, 0.0f),
  Write::Slider(PresetSlot::offsetMX, 1.5f),
  Write::Slider(PresetSlot::offsetMY, 0.0f),
  Write::Slider(PresetSlot::offsetYX, 0.0f),
  Write::Slider(PresetSlot::offsetYY, 0.0f),
  Write::Slider(PresetSlot::offsetKX, 0.0f),
  Write::Slider(PresetSlot::offsetKY, 0.0f),
  Write::Slider(PresetSlot::rotC, 0.0f),
  Write::Slider(PresetSlot::rotM, 0.2f),
  Write::Slider(PresetSlot::rotY, 0.0f),
  Write::Slider(PresetSlot::rotK, 0.0f),
  Write::Slider(PresetSlot::skewC, 0.0f),
  Write::Slider(PresetSlot::skewM, 0.0f),
  Write::Slider(PresetSlot::skewY, 0.0f),
  Write::Slider(PresetSlot::skewK, 0.0f),
  Write::Slider(PresetSlot::mixFactor, 100.0f),
  Write::Color(PresetSlot::inkC, 130, 207, 171),
  Write::Color(PresetSlot::inkM, 255, 73, 142),
  Write::Color(PresetSlot::inkY, 255, 220, 50),
  Write::Color(PresetSlot::inkK, 50, 45, 60),
  Write::Slider(PresetSlot::multiplyK, 60.0f),
  Write::Slider(PresetSlot::inkColorFactor, 35.0f),
  Write::Color(PresetSlot::paperColor, 253, 250, 240),
  Write::Slider(PresetSlot::paperStructure, 15.0f),
  Write::Slider(PresetSlot::paperScale, 70.0f),
  Write::Slider(PresetSlot::paperCrumpling, 8.0f),
  Write::Slider(PresetSlot::paperTone, 5.0f),
  Write::Color(PresetSlot::paperToneColor, 160, 110, 60),
  Write::Slider(PresetSlot::inkFade, 5.0f),
  Write::Angle(PresetSlot::fadeDirection, 0.0f),
  Write::Slider(PresetSlot::colorIncon, 12.0f),
  Write::Slider(PresetSlot::specksAmount, 4.0f),
  Write::Slider(PresetSlot::specksSize, 60.0f),
  Write::Slider(PresetSlot::darkSpecks, 1.0f),
  Write::Slider(PresetSlot::rollerAmount, 12.0f),
  Write::Slider(PresetSlot::rollerFreq, 16.0f),
  Write::Angle(PresetSlot::rollerAngle, 90.0f),
  Write::Slider(PresetSlot::ghostOffsetX, 0.5f),
  Write::Slider(PresetSlot::ghostOffsetY, 0.5f),
  Write::Slider(PresetSlot::ghostOpacity, 8.0f),
  Write::Slider(PresetSlot::reticulation, 6.0f),
  Write::Slider(PresetSlot::reticulationScale, 65.0f),
  Write::Slider(PresetSlot::lightIntensity, 15.0f),
  Write::Angle(PresetSlot::lightAngle, 60.0f),
  Write::Slider(PresetSlot::lightElevation, 55.0f),
  Write::Slider(PresetSlot::ambientLight, 70.0f),
  Write::Slider(PresetSlot::threePointLighting, 30.0f),
  Write::Slider(PresetSlot::outputGamma, 1.25f),
  Write::Slider(PresetSlot::qualityMaster, 9.0f),
  Write::Popup(PresetSlot::overprintMode, 2),
  Write::Slider(PresetSlot::inkCOpacity, 80.0f),
  Write::Slider(PresetSlot::inkMOpacity, 85.0f),
  Write::Slider(PresetSlot::inkYOpacity, 65.0f),
  Write::Slider(PresetSlot::inkKOpacity, 95.0f),
  Write::Slider(PresetSlot::tacLimit, 280.0f),
  Write::Slider(PresetSlot::inkPool, 8.0f),
  Write::Slider(PresetSlot::haloRadius, 2.0f),
  Write::Slider(PresetSlot::haloIntensity, 30.0f),
  Write::Popup(PresetSlot::colorMode, 2),
  Write::Int(PresetSlot::plateCount, 2),
  Write::Popup(PresetSlot::screenType, 1),
};

// A size mismatch stops this helper before the element loop, so out-of-range indexing is avoided.
// The test itself carries on. Each mismatch names its write index.
void ExpectSequence(const std::vector<Write>& got, const Write* expected, size_t count) {
  ASSERT_EQ(got.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(got[i], expected[i]) << "write " << i;
}

TEST(PresetEngine, SoftStudioWritesItsFullSequence) {
  RecordingWriter w;
  // kPresets[0] is choice 2.
  EXPECT_TRUE(ApplyPresetSpec(w, kPresets[0]));
  ExpectSequence(w.writes, SoftStudio, std::size(SoftStudio));
}

TEST(PresetEngine, KalvFestWritesItsFullSequence) {
  RecordingWriter w;
  // kPresets[4] is choice 6.
  EXPECT_TRUE(ApplyPresetSpec(w, kPresets[4]));
  ExpectSequence(w.writes, KalvFest2color, std::size(KalvFest2color));
}

// Every preset: 85 writes, each of the 85 controlled slots once, screenType
// last, and the same operation kinds in the same slot order.
TEST(PresetEngine, EveryPresetWritesEachControlledSlotOnceWithTheSameOperations) {
  for (size_t i = 0; i < kKalvPresetCount; ++i) {
    SCOPED_TRACE(i + 2);
    RecordingWriter w;
    EXPECT_TRUE(ApplyPresetSpec(w, kPresets[i]));
    // 67 sliders, 7 angles, 6 colours, 4 popups and 1 int make the 85 writes.
    ASSERT_EQ(w.writes.size(), 85u);
    EXPECT_EQ(w.count(WriteOp::Slider), 67u);
    EXPECT_EQ(w.count(WriteOp::Angle), 7u);
    EXPECT_EQ(w.count(WriteOp::Color), 6u);
    EXPECT_EQ(w.count(WriteOp::Popup), 4u);
    EXPECT_EQ(w.count(WriteOp::Int), 1u);
    std::set<uint32_t> slots;
    for (size_t k = 0; k < w.writes.size(); ++k) {
      slots.insert(KalvIndex(w.writes[k].slot));
      // Soft Studio's sequence serves as the slot and operation template for every preset. So all
      // presets share one write order, and only the values differ.
      EXPECT_EQ(w.writes[k].slot, SoftStudio[k].slot) << "write " << k;
      EXPECT_EQ(w.writes[k].op, SoftStudio[k].op) << "write " << k;
    }
    // 85 distinct slots out of 85 writes means each controlled slot is written exactly once.
    EXPECT_EQ(slots.size(), 85u);
    EXPECT_EQ(slots.count(KalvIndex(PresetSlot::drumAnimSpeed)), 0u);
    EXPECT_EQ(slots.count(KalvIndex(PresetSlot::showThrough)), 0u);
    EXPECT_EQ(slots.count(KalvIndex(PresetSlot::paperType)), 0u);
    // screenType must be the final write for every preset.
    EXPECT_EQ(w.writes.back().slot, PresetSlot::screenType);
  }
}

TEST(PresetEngine, ColourFailuresStillMakeEveryWrite) {
  RecordingWriter ok;
  ASSERT_TRUE(ApplyPresetSpec(ok, kPresets[0]));
  RecordingWriter failing;
  // Refuses the six colour writes. The apply fails, but the 85 writes must match the accepted run
  // exactly.
  failing.refuseOp(WriteOp::Color);
  EXPECT_FALSE(ApplyPresetSpec(failing, kPresets[0]));
  ASSERT_EQ(failing.writes.size(), 85u);
  EXPECT_EQ(failing.writes, ok.writes);
}

// A single refusal anywhere (first, inside the registration block, last)
// makes the apply fail without cutting the sequence short.
TEST(PresetEngine, OneRefusedWriteAnywhereFailsTheApplyButNotTheSequence) {
  // The indices are the first write (0), offsetCX (23), offsetKY (30) and screenType (84).
  // Whichever write is refused, the whole KalvFest sequence must still be recorded.
  for (int refused : {0, 23, 30, 84}) {
    SCOPED_TRACE(refused);
    RecordingWriter w;
    w.refuseIndex = refused;
    EXPECT_FALSE(ApplyPresetSpec(w, kPresets[4]));
    ExpectSequence(w.writes, KalvFest2color, std::size(KalvFest2color));
  }
}

TEST(PresetEngine, RegistrationFieldsGoToSlots27To42InMemberOrder) {
  // The sixteen fields are numbered 1 to 16. Field n must land on slot 26 + n as a slider with
  // value n, which pins member order to slot order.
  const KalvRegistrationWriteSpec reg{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  RecordingWriter w;
  // Refusing the fourth write fails the call, but all 16 writes are still recorded.
  w.refuseIndex = 3;
  EXPECT_FALSE(KalvWriteRegistrationFields(w, reg));
  ASSERT_EQ(w.writes.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(w.writes[i], Write::Slider(static_cast<PresetSlot>(27 + i), static_cast<float>(i + 1)));
  }
  RecordingWriter accepting;
  EXPECT_TRUE(KalvWriteRegistrationFields(accepting, reg));
}

TEST(PresetEngine, PressPresetControlsEverySlotButThree) {
  for (uint32_t s = 0; s < 100; ++s) {
    // Slots 0 to 87 are controlled, except 26, 64 and 87, which leaves 85. That matches the 85
    // writes per preset. Slots from 88 up are not controlled.
    const bool expected = s < 88 && s != 26 && s != 64 && s != 87;
    EXPECT_EQ(KalvPressPresetControlsSlot(static_cast<PresetSlot>(s)), expected) << s;
  }
  EXPECT_FALSE(KalvPressPresetControlsSlot(PresetSlot::None));
  // Both PresetSlot::None and the all-ones index must be reported as not controlled.
  EXPECT_FALSE(KalvPressPresetControlsSlot(static_cast<PresetSlot>(0xFFFFFFFFu)));
  // It agrees with what a preset actually writes.
  RecordingWriter w;
  ApplyPresetSpec(w, kPresets[0]);
  // Every slot Soft Studio writes must also be reported as controlled.
  for (const Write& write : w.writes) EXPECT_TRUE(KalvPressPresetControlsSlot(write.slot));
}

TEST(PresetEngine, PresetChoiceLookup) {
  EXPECT_EQ(KalvFindPresetByChoice(1).status, KalvChoiceStatus::Custom);
  // Custom returns no row, and so does every out-of-range choice below.
  EXPECT_EQ(KalvFindPresetByChoice(1).row, nullptr);
  EXPECT_EQ(KalvFindPresetByChoice(2).row, &kPresets[0]);
  EXPECT_EQ(KalvFindPresetByChoice(6).row, &kPresets[4]);
  // Choice 29 is the last preset, kPresets[27], and choice 30 is the first out of range.
  EXPECT_EQ(KalvFindPresetByChoice(29).row, &kPresets[27]);
  EXPECT_EQ(KalvFindPresetByChoice(29).status, KalvChoiceStatus::Found);
  for (int bad : {30, 0, -1, 1000}) {
    EXPECT_EQ(KalvFindPresetByChoice(bad).status, KalvChoiceStatus::OutOfRange) << bad;
    EXPECT_EQ(KalvFindPresetByChoice(bad).row, nullptr) << bad;
  }
}

TEST(PresetEngine, ApplyByChoiceCustomSucceedsOutOfRangeFailsBothWriteNothing) {
  RecordingWriter custom;
  // Custom succeeds and writes nothing. This is what lets a host leave the current values alone.
  EXPECT_TRUE(KalvApplyPresetChoice(custom, 1));
  EXPECT_TRUE(custom.writes.empty());
  RecordingWriter bad;
  // Choices 30 and 0 both fail without a single write, on the same writer.
  EXPECT_FALSE(KalvApplyPresetChoice(bad, 30));
  EXPECT_FALSE(KalvApplyPresetChoice(bad, 0));
  EXPECT_TRUE(bad.writes.empty());
  RecordingWriter soft;
  EXPECT_TRUE(KalvApplyPresetChoice(soft, 2));
  ExpectSequence(soft.writes, SoftStudio, std::size(SoftStudio));
  RecordingWriter refusing;
  // Refuses only the plateCount int. Applying by choice reports failure, but all 85 writes still
  // happen.
  refusing.refuseOp(WriteOp::Int);
  EXPECT_FALSE(KalvApplyPresetChoice(refusing, 2));
  EXPECT_EQ(refusing.writes.size(), 85u);
}

// The hosts apply a machine profile, then a preset over it.
TEST(PresetEngine, PresetOverProfileLeavesThePresetsValuesAndTheUntouchedSlots) {
  // SlotStore keeps the last write per slot and a written flag. Two slots no preset controls are
  // seeded first to act as user values.
  SlotStore store;
  store.writeSlider(PresetSlot::drumAnimSpeed, 42.0f);
  store.writePopup(PresetSlot::paperType, 4);
  // Profile choice 2, then preset choice 5, which is kPresets[3].
  ASSERT_TRUE(KalvApplyMachineProfileChoice(store, 2));
  ASSERT_TRUE(KalvApplyPresetChoice(store, 5));
  RecordingWriter preset;
  ApplyPresetSpec(preset, kPresets[3]);
  // Every slot the profile owns lies below 88 and avoids 26, 64 and 87, so the preset rewrites all
  // of them. Every slot must therefore end with the preset's value.
  for (const Write& w : preset.writes) EXPECT_EQ(store.last[KalvIndex(w.slot)], w);
  // Slots the preset does not control keep the values set before the profile and preset.
  EXPECT_EQ(store.last[KalvIndex(PresetSlot::drumAnimSpeed)], Write::Slider(PresetSlot::drumAnimSpeed, 42.0f));
  EXPECT_EQ(store.last[KalvIndex(PresetSlot::paperType)], Write::Popup(PresetSlot::paperType, 4));
  // Neither the profile nor the preset ever writes showThrough.
  EXPECT_FALSE(store.written[KalvIndex(PresetSlot::showThrough)]);
}

}  // namespace
