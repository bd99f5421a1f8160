// The fallback's values read from checked-out host parameters by slot.
#include <gtest/gtest.h>

#include <vector>

#include "ae/KalvAeParamTable.h"
#include "ae/opengl/KalvGLSnapshotValues.h"

namespace {

// Walks every entry of the field table. SCOPED_TRACE puts the field's name on any failure, and
// ASSERT_GT stops the test before AeParamRow is read with an index that is not positive. The row's
// one-letter type must then match the field's kind; a kind with no case in the switch gets no type
// check.
TEST(GLSnapshotValues, EveryValueHasAHostParameterOfTheRightKind) {
  for (size_t f = 0; f < kKalvGLParamFieldCount; ++f) {
    const KalvGLParamField& field = kKalvGLParamFields[f];
    SCOPED_TRACE(field.name);
    const PF_ParamIndex index = KalvGLParamHostIndex(field.name);
    ASSERT_GT(index, 0);
    const char type = AeParamRow(index)->type;
    switch (field.kind) {
      case KalvGLParamKind::Slider: EXPECT_EQ(type, 'F'); break;
      case KalvGLParamKind::Angle: EXPECT_EQ(type, 'A'); break;
      case KalvGLParamKind::Popup: EXPECT_EQ(type, 'P'); break;
      case KalvGLParamKind::Checkbox: EXPECT_EQ(type, 'C'); break;
      case KalvGLParamKind::Colour: EXPECT_EQ(type, 'K'); break;
    }
  }
}

// Slots in a shuffled order, one definition each: every kind is decoded
// from its own slot.
TEST(GLSnapshotValues, ValuesComeFromTheirOwnSlots) {
  std::vector<PF_ParamIndex> slots;
  // `f-- > 0` runs f from the last field down to 0, so slot k belongs to field count-1-k. Values
  // can then come out right only if KalvGLParamValuesFromDefs looks each field up by its host
  // index rather than by its position in the list.
  for (size_t f = kKalvGLParamFieldCount; f-- > 0;) slots.push_back(KalvGLParamHostIndex(kKalvGLParamFields[f].name));
  std::vector<PF_ParamDef> defs(slots.size());
  // Returns the definition paired with the named field's slot. A name with no slot in the list
  // throws runtime_error carrying the name, which gtest reports as an uncaught exception.
  auto def = [&](const char* name) -> PF_ParamDef& {
    const PF_ParamIndex index = KalvGLParamHostIndex(name);
    for (size_t k = 0; k < slots.size(); ++k)
      if (slots[k] == index) return defs[k];
    throw std::runtime_error(name);
  };
  def("softness").u.fs_d.value = 37.5;
  // 30 << 16 is 1966080, and the same integer is expected back unchanged.
  def("angleK").u.ad.value = 30 << 16;
  def("proofMode").u.pd.value = 7;
  def("haloHalfRes").u.bd.value = 1;
  // In PF_Pixel order this is alpha 255, red 10, green 20, blue 30, which is why red reads 10 and
  // blue reads 30.
  def("paperToneColor").u.cd.value = PF_Pixel{255, 10, 20, 30};
  KalvGLParamValues values;
  std::string missing;
  ASSERT_TRUE(KalvGLParamValuesFromDefs(defs.data(), slots.data(), static_cast<int>(slots.size()), &values, &missing))
      << missing;
  EXPECT_EQ(values.softness, 37.5);
  EXPECT_EQ(values.angleK, 30 << 16);
  // angleC was never set, and the vector value-initialised every definition, so it must read zero
  // rather than some other slot's value.
  EXPECT_EQ(values.angleC, 0);
  EXPECT_EQ(values.proofMode, 7);
  EXPECT_EQ(values.haloHalfRes, 1);
  EXPECT_EQ(values.paperToneColor.red, 10);
  EXPECT_EQ(values.paperToneColor.blue, 30);

  // A list without one of them names it.
  slots.erase(slots.begin());
  // The first slot pushed belongs to the last table field, so after the erase that field has no
  // slot and its name must come back in `missing`.
  EXPECT_FALSE(KalvGLParamValuesFromDefs(defs.data(), slots.data(), static_cast<int>(slots.size()), &values, &missing));
  EXPECT_EQ(missing, kKalvGLParamFields[kKalvGLParamFieldCount - 1].name);
}

}  // namespace
