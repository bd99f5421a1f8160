// UI dependency rules: targets and their rows, every rule at and just past its
// threshold, unreadable drivers, unknown test kinds and rule order.

#include "core/KalvParamSpec.h"
#include "core/KalvUiRules.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

// Driver values by target; everything starts in the state that enables all
// dependent controls (Spot, line art on, Beer-Lambert, effects on).
class MapSource : public IKalvUiValueSource {
 public:
  // Choice 2 and number 50 sit on the enabling side of every rule in the table: choice rules
  // disable only at 1, and numeric thresholds lie near 0 or 1.
  MapSource() {
    choice.fill(2);
    number.fill(50.0);
  }
  int32_t choiceValue(KalvUiTarget t) override { return choice[KalvIndex(t)]; }
  double numericValue(KalvUiTarget t) override { return number[KalvIndex(t)]; }
  // Indexed by the target's KalvIndex; a test changes one entry to move one driver.
  std::array<int32_t, kKalvUiTargetCount> choice;
  std::array<double, kKalvUiTargetCount> number;
};

// Unreadable drivers come back as 0.
class ZeroSource : public IKalvUiValueSource {
 public:
  int32_t choiceValue(KalvUiTarget) override { return 0; }
  double numericValue(KalvUiTarget) override { return 0.0; }
};

using T = KalvUiTarget;

// One expected rule: its driver, whether it tests a choice (ChoiceEquals) or a number (AtOrBelow),
// two probe values and the targets it governs.
struct RuleCase {
  T driver;
  bool choice;
  double holds;     // the driver value at which the targets are disabled
  double pastIt;    // the nearest value past it that enables them
  std::vector<T> targets;
};

const std::vector<RuleCase>& Cases() {
  static const std::vector<RuleCase> cases = {
      {T::colorMode, true, 1, 2,
       {T::spotSeparation, T::plateCount, T::plateInkPreset1, T::plateInkPreset2, T::plateInkPreset3,
        T::plateInkPreset4}},
      {T::lineArtPlate, true, 1, 2, {T::lineArtThreshold, T::lineArtStrength}},
      {T::overprintMode, true, 1, 2, {T::inkCOpacity, T::inkMOpacity, T::inkYOpacity, T::inkKOpacity}},
      {T::haloRadius, false, 0.0001, 0.0002, {T::haloIntensity}},
      {T::rollerAmount, false, 0.0001, 0.0002, {T::rollerFreq, T::rollerAngle}},
      {T::reticulation, false, 0.0001, 0.0002, {T::reticulationScale}},
      {T::specksAmount, false, 0.0001, 0.0002, {T::specksSize}},
      {T::inkFade, false, 0.0001, 0.0002, {T::fadeDirection}},
      {T::ghostOpacity, false, 0.0001, 0.0002, {T::ghostOffsetX, T::ghostOffsetY}},
      {T::magnifyZoom, false, 1.0001, 1.0002, {T::magnifyCenterX, T::magnifyCenterY}},
      {T::lightIntensity, false, 0.0001, 0.0002,
       {T::lightAngle, T::lightElevation, T::ambientLight, T::threePointLighting}},
      {T::impressions, false, 1, 2, {T::impressionJitter}},
  };
  return cases;
}

// Writes the probe value into whichever array the rule reads; choice values are truncated to
// integers.
void Set(MapSource& s, const RuleCase& c, double v) {
  if (c.choice) {
    s.choice[KalvIndex(c.driver)] = static_cast<int32_t>(v);
  } else {
    s.number[KalvIndex(c.driver)] = v;
  }
}

// Each rule's driver, test kind and targets are compared, position by position, with the expected
// table.
TEST(UiRules, TableMatchesTheRulesInOrder) {
  ASSERT_EQ(Cases().size(), kKalvUiDependencyRuleCount);
  for (size_t i = 0; i < kKalvUiDependencyRuleCount; ++i) {
    const KalvUiDependencyRule& r = KALV_UI_DEPENDENCY_RULES[i];
    const RuleCase& c = Cases()[i];
    EXPECT_EQ(r.driver, c.driver) << i;
    EXPECT_EQ(r.test, c.choice ? KalvUiRuleTest::ChoiceEquals : KalvUiRuleTest::AtOrBelow) << i;
    ASSERT_EQ(r.targetCount, c.targets.size()) << i;
    for (uint32_t t = 0; t < r.targetCount; ++t) EXPECT_EQ(r.targets[t], c.targets[t]) << i;
  }
  // The Spot and impressions rules point at the shared named target arrays.
  EXPECT_EQ(KALV_UI_DEPENDENCY_RULES[0].targets, KALV_UI_TARGET_SPOT_ONLY);
  EXPECT_EQ(KALV_UI_DEPENDENCY_RULES[11].targets, KALV_UI_TARGET_IMPRESSIONS);
}

// Each rule at its threshold disables exactly its targets; just past it
// enables them again. Nothing else moves.
TEST(UiRules, EveryRuleAtAndJustPastItsThreshold) {
  // Each case starts from a new all-enabled source, so only its own driver moves.
  for (const RuleCase& c : Cases()) {
    SCOPED_TRACE(KalvIndex(c.driver));
    MapSource source;
    const KalvUiEnabledStates before = KalvEvaluateUiRules(source);
    for (uint32_t t = 0; t < kKalvUiTargetCount; ++t) EXPECT_TRUE(before.enabled[t]) << t;
    Set(source, c, c.holds);
    const KalvUiEnabledStates at = KalvEvaluateUiRules(source);
    std::set<uint32_t> targets;
    for (T t : c.targets) targets.insert(KalvIndex(t));
    // At the threshold a target is disabled exactly when this rule names it; every other target
    // stays on.
    for (uint32_t t = 0; t < kKalvUiTargetCount; ++t) EXPECT_EQ(at.enabled[t], targets.count(t) == 0) << t;
    Set(source, c, c.pastIt);
    const KalvUiEnabledStates past = KalvEvaluateUiRules(source);
    for (uint32_t t = 0; t < kKalvUiTargetCount; ++t) EXPECT_TRUE(past.enabled[t]) << t;
  }
}

// Hand-picked values: magnify zoom at 1.0 and 1.5, halo radius at 0 and below its range, and a
// colour mode other than 1.
TEST(UiRules, NamedExamples) {
  MapSource s;
  s.number[KalvIndex(T::magnifyZoom)] = 1.0;
  EXPECT_FALSE(KalvEvaluateUiRules(s).isEnabled(T::magnifyCenterX));
  s.number[KalvIndex(T::magnifyZoom)] = 1.5;
  EXPECT_TRUE(KalvEvaluateUiRules(s).isEnabled(T::magnifyCenterY));
  s.number[KalvIndex(T::haloRadius)] = 0.0;
  EXPECT_FALSE(KalvEvaluateUiRules(s).isEnabled(T::haloIntensity));
  s.number[KalvIndex(T::haloRadius)] = -1.0;  // below the range still counts as off
  EXPECT_FALSE(KalvEvaluateUiRules(s).isEnabled(T::haloIntensity));
  s.choice[KalvIndex(T::colorMode)] = 3;  // not CMYK
  EXPECT_TRUE(KalvEvaluateUiRules(s).isEnabled(T::plateCount));
}

// With every driver on its enabling side, no driver is governed by any rule, while each named
// target is.
TEST(UiRules, DriversAreUngovernedAndEachTargetHasOneRule) {
  MapSource s;
  const KalvUiEnabledStates st = KalvEvaluateUiRules(s);
  std::set<uint32_t> seen;
  size_t named = 0;
  for (const KalvUiDependencyRule& r : KALV_UI_DEPENDENCY_RULES) {
    EXPECT_FALSE(st.isGoverned(r.driver));
    for (uint32_t t = 0; t < r.targetCount; ++t) {
      seen.insert(KalvIndex(r.targets[t]));
      ++named;
      EXPECT_TRUE(st.isGoverned(r.targets[t]));
    }
  }
  EXPECT_EQ(named, 27u);
  EXPECT_EQ(seen.size(), named);  // no target is named by two rules
  // 27 targets plus 12 drivers cover the whole target list, so every target is either a driver or
  // governed by exactly one rule.
  EXPECT_EQ(seen.size() + kKalvUiDependencyRuleCount, kKalvUiTargetCount);
}

// ZeroSource stands for a host that cannot read any driver value.
TEST(UiRules, UnreadableDriversReadAsZero) {
  ZeroSource zero;
  const KalvUiEnabledStates st = KalvEvaluateUiRules(zero);
  // Choice 0 matches no option: the choice rules leave their targets on.
  EXPECT_TRUE(st.isEnabled(T::spotSeparation));
  EXPECT_TRUE(st.isEnabled(T::lineArtStrength));
  EXPECT_TRUE(st.isEnabled(T::inkKOpacity));
  // 0 is at or below every threshold: the numeric rules switch theirs off.
  EXPECT_FALSE(st.isEnabled(T::haloIntensity));
  EXPECT_FALSE(st.isEnabled(T::magnifyCenterX));
  EXPECT_FALSE(st.isEnabled(T::impressionJitter));
}

TEST(UiRules, UnknownTestKindNeverHoldsAndLaterRulesWin) {
  const KalvUiTarget one[] = {T::haloIntensity};
  const KalvUiTarget bad[] = {T::haloIntensity, static_cast<T>(200)};
  // MapSource holds haloRadius at 50, so the first rule holds and the second, with unknown test
  // kind 7, does not.
  const KalvUiDependencyRule rules[] = {
      {T::haloRadius, KalvUiRuleTest::AtOrBelow, 0, 100.0, one, 1},         // holds: off
      {T::haloRadius, static_cast<KalvUiRuleTest>(7), 0, 100.0, bad, 2},  // never holds: on
  };
  MapSource s;
  EXPECT_TRUE(KalvUiRuleHolds(rules[0], s));
  EXPECT_FALSE(KalvUiRuleHolds(rules[1], s));
  // The count argument limits evaluation to the first n rules of the given table; with only the
  // first rule haloIntensity is off.
  const KalvUiEnabledStates first = KalvEvaluateUiRules(s, rules, 1);
  EXPECT_FALSE(first.isEnabled(T::haloIntensity));
  const KalvUiEnabledStates both = KalvEvaluateUiRules(s, rules, 2);
  EXPECT_TRUE(both.isEnabled(T::haloIntensity));  // the later rule overrides; target 200 ignored
}

TEST(UiRules, TargetsShowTheirCatalogueRows) {
  const char* names[kKalvUiTargetCount] = {
      "colorMode",       "spotSeparation",  "lineArtPlate",      "lineArtThreshold", "lineArtStrength",
      "plateCount",      "plateInkPreset1", "plateInkPreset2",   "plateInkPreset3",  "plateInkPreset4",
      "overprintMode",   "inkCOpacity",     "inkMOpacity",       "inkYOpacity",      "inkKOpacity",
      "haloRadius",      "haloIntensity",   "rollerAmount",      "rollerFreq",       "rollerAngle",
      "reticulation",    "reticulationScale", "specksAmount",    "specksSize",       "inkFade",
      "fadeDirection",   "ghostOpacity",    "ghostOffsetX",      "ghostOffsetY",     "magnifyZoom",
      "magnifyCenterX",  "magnifyCenterY",  "lightIntensity",    "lightAngle",       "lightElevation",
      "ambientLight",    "threePointLighting", "impressions",    "impressionJitter"};
  // Catalogue row index for each target, in target order; each row must resolve to a ParamSpec
  // bearing the target's name.
  const uint32_t rows[kKalvUiTargetCount] = {41,  42,  43,  44,  45,  46,  52,  53,  54,  55,
                                             58,  59,  60,  61,  62,  65,  66,  126, 127, 128,
                                             132, 133, 123, 124, 120, 121, 131, 129, 130, 18,
                                             19,  20,  140, 141, 142, 143, 144, 135, 136};
  for (uint32_t t = 0; t < kKalvUiTargetCount; ++t) {
    const CatalogRow row = KalvUiTargetRow(static_cast<T>(t));
    EXPECT_EQ(KalvIndex(row), rows[t]) << t;
    const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(row);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(std::string(spec->name), names[t]);
  }
  // Index 39, one past the last target, maps to no row.
  EXPECT_EQ(KalvUiTargetRow(static_cast<T>(39)), CatalogRow::None);
}

}  // namespace
