/*
 * Turns the rule table into an enabled flag and a governed flag for every UI target.
 * KalvEvaluateUiRules starts with every target enabled and ungoverned, then walks the rules in
 * order, asking KalvUiRuleHolds about each rule's driver and disabling that rule's targets while
 * the test holds.
 */
#include "core/KalvUiRules.h"

bool KalvUiRuleHolds(const KalvUiDependencyRule& rule, IKalvUiValueSource& values) {
  switch (rule.test) {
    case KalvUiRuleTest::ChoiceEquals:
      return values.choiceValue(rule.driver) == rule.choiceValue;
    case KalvUiRuleTest::AtOrBelow:
      // Example: a haloRadius of 0.00005 against the threshold 0.0001 holds, so haloIntensity is
      // disabled; a radius of 0.5 does not hold.
      return values.numericValue(rule.driver) <= rule.threshold;
  }
  return false;
}

KalvUiEnabledStates KalvEvaluateUiRules(IKalvUiValueSource& values, const KalvUiDependencyRule* rules,
                                        size_t ruleCount) {
  KalvUiEnabledStates states{};
  states.enabled.fill(true);
  states.governed.fill(false);
  for (size_t i = 0; i < ruleCount; ++i) {
    const KalvUiDependencyRule& rule = rules[i];
    if (rule.targets == nullptr) continue;
    const bool holds = KalvUiRuleHolds(rule, values);
    for (uint32_t t = 0; t < rule.targetCount; ++t) {
      const uint32_t target = KalvIndex(rule.targets[t]);
      if (target >= kKalvUiTargetCount) continue;
      states.enabled[target] = !holds;
      states.governed[target] = true;
    }
  }
  return states;
}

KalvUiEnabledStates KalvEvaluateUiRules(IKalvUiValueSource& values) {
  return KalvEvaluateUiRules(values, KALV_UI_DEPENDENCY_RULES, kKalvUiDependencyRuleCount);
}
