#pragma once
// UI dependency rules: which controls are greyed out because the control they
// depend on makes them meaningless (a zero halo radius disables the halo
// intensity, CMYK mode disables the spot-ink controls, ...). Controls are
// named by a host-neutral UI target; each host maps a target to its own
// parameter. One evaluator serves every host.

#include "core/KalvParamIds.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum class KalvUiTarget : uint32_t {
  colorMode = 0,
  spotSeparation = 1,
  lineArtPlate = 2,
  lineArtThreshold = 3,
  lineArtStrength = 4,
  plateCount = 5,
  plateInkPreset1 = 6,
  plateInkPreset2 = 7,
  plateInkPreset3 = 8,
  plateInkPreset4 = 9,
  overprintMode = 10,
  inkCOpacity = 11,
  inkMOpacity = 12,
  inkYOpacity = 13,
  inkKOpacity = 14,
  haloRadius = 15,
  haloIntensity = 16,
  rollerAmount = 17,
  rollerFreq = 18,
  rollerAngle = 19,
  reticulation = 20,
  reticulationScale = 21,
  specksAmount = 22,
  specksSize = 23,
  inkFade = 24,
  fadeDirection = 25,
  ghostOpacity = 26,
  ghostOffsetX = 27,
  ghostOffsetY = 28,
  magnifyZoom = 29,
  magnifyCenterX = 30,
  magnifyCenterY = 31,
  lightIntensity = 32,
  lightAngle = 33,
  lightElevation = 34,
  ambientLight = 35,
  threePointLighting = 36,
  impressions = 37,
  impressionJitter = 38,
};
constexpr uint32_t kKalvUiTargetCount = 39;

constexpr uint32_t KalvIndex(KalvUiTarget target) { return static_cast<uint32_t>(target); }

namespace KalvOfx {

// Catalogue row shown by each UI target.
inline constexpr CatalogRow kKalvOfxParamByUiTarget[kKalvUiTargetCount] = {
  CatalogRow::colorMode,       CatalogRow::spotSeparation,   CatalogRow::lineArtPlate,
  CatalogRow::lineArtThreshold, CatalogRow::lineArtStrength, CatalogRow::plateCount,
  CatalogRow::plateInkPreset1, CatalogRow::plateInkPreset2,  CatalogRow::plateInkPreset3,
  CatalogRow::plateInkPreset4, CatalogRow::overprintMode,    CatalogRow::inkCOpacity,
  CatalogRow::inkMOpacity,     CatalogRow::inkYOpacity,      CatalogRow::inkKOpacity,
  CatalogRow::haloRadius,      CatalogRow::haloIntensity,    CatalogRow::rollerAmount,
  CatalogRow::rollerFreq,      CatalogRow::rollerAngle,      CatalogRow::reticulation,
  CatalogRow::reticulationScale, CatalogRow::specksAmount,   CatalogRow::specksSize,
  CatalogRow::inkFade,         CatalogRow::fadeDirection,    CatalogRow::ghostOpacity,
  CatalogRow::ghostOffsetX,    CatalogRow::ghostOffsetY,     CatalogRow::magnifyZoom,
  CatalogRow::magnifyCenterX,  CatalogRow::magnifyCenterY,   CatalogRow::lightIntensity,
  CatalogRow::lightAngle,      CatalogRow::lightElevation,   CatalogRow::ambientLight,
  CatalogRow::threePointLighting, CatalogRow::impressions,   CatalogRow::impressionJitter,
};

}  // namespace KalvOfx

// Catalogue row of a UI target; CatalogRow::None for anything past the last.
constexpr CatalogRow KalvUiTargetRow(KalvUiTarget target) {
  return KalvIndex(target) < kKalvUiTargetCount ? KalvOfx::kKalvOfxParamByUiTarget[KalvIndex(target)]
                                                 : CatalogRow::None;
}

// How a rule tests its driver.
enum class KalvUiRuleTest : int32_t {
  ChoiceEquals = 0,  // the driver's 1-based option equals choiceValue
  AtOrBelow = 1,     // the driver's value is at or below threshold
};

// While the test holds, the targets are disabled; otherwise enabled.
struct KalvUiDependencyRule {
  KalvUiTarget driver;
  KalvUiRuleTest test;
  int32_t choiceValue;
  double threshold;
  const KalvUiTarget* targets;
  uint32_t targetCount;
};

inline constexpr KalvUiTarget KALV_UI_TARGET_SPOT_ONLY[] = {
    KalvUiTarget::spotSeparation,  KalvUiTarget::plateCount,      KalvUiTarget::plateInkPreset1,
    KalvUiTarget::plateInkPreset2, KalvUiTarget::plateInkPreset3, KalvUiTarget::plateInkPreset4};
inline constexpr KalvUiTarget KALV_UI_TARGET_LINE_ART[] = {KalvUiTarget::lineArtThreshold,
                                                           KalvUiTarget::lineArtStrength};
inline constexpr KalvUiTarget KALV_UI_TARGET_OPACITY[] = {KalvUiTarget::inkCOpacity, KalvUiTarget::inkMOpacity,
                                                          KalvUiTarget::inkYOpacity, KalvUiTarget::inkKOpacity};
inline constexpr KalvUiTarget KALV_UI_TARGET_HALO[] = {KalvUiTarget::haloIntensity};
inline constexpr KalvUiTarget KALV_UI_TARGET_ROLLER[] = {KalvUiTarget::rollerFreq, KalvUiTarget::rollerAngle};
inline constexpr KalvUiTarget KALV_UI_TARGET_RETICULATION[] = {KalvUiTarget::reticulationScale};
inline constexpr KalvUiTarget KALV_UI_TARGET_SPECKS[] = {KalvUiTarget::specksSize};
inline constexpr KalvUiTarget KALV_UI_TARGET_FADE[] = {KalvUiTarget::fadeDirection};
inline constexpr KalvUiTarget KALV_UI_TARGET_GHOST[] = {KalvUiTarget::ghostOffsetX, KalvUiTarget::ghostOffsetY};
inline constexpr KalvUiTarget KALV_UI_TARGET_MAGNIFY[] = {KalvUiTarget::magnifyCenterX,
                                                          KalvUiTarget::magnifyCenterY};
inline constexpr KalvUiTarget KALV_UI_TARGET_LIGHT[] = {KalvUiTarget::lightAngle, KalvUiTarget::lightElevation,
                                                        KalvUiTarget::ambientLight,
                                                        KalvUiTarget::threePointLighting};
inline constexpr KalvUiTarget KALV_UI_TARGET_IMPRESSIONS[] = {KalvUiTarget::impressionJitter};

constexpr size_t kKalvUiDependencyRuleCount = 12;

#define KALV_UI_RULE_TARGETS(list) list, static_cast<uint32_t>(sizeof(list) / sizeof(list[0]))
inline constexpr KalvUiDependencyRule KALV_UI_DEPENDENCY_RULES[kKalvUiDependencyRuleCount] = {
    {KalvUiTarget::colorMode, KalvUiRuleTest::ChoiceEquals, 1, 0.0, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_SPOT_ONLY)},
    {KalvUiTarget::lineArtPlate, KalvUiRuleTest::ChoiceEquals, 1, 0.0, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_LINE_ART)},
    {KalvUiTarget::overprintMode, KalvUiRuleTest::ChoiceEquals, 1, 0.0, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_OPACITY)},
    {KalvUiTarget::haloRadius, KalvUiRuleTest::AtOrBelow, 0, 0.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_HALO)},
    {KalvUiTarget::rollerAmount, KalvUiRuleTest::AtOrBelow, 0, 0.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_ROLLER)},
    {KalvUiTarget::reticulation, KalvUiRuleTest::AtOrBelow, 0, 0.0001,
     KALV_UI_RULE_TARGETS(KALV_UI_TARGET_RETICULATION)},
    {KalvUiTarget::specksAmount, KalvUiRuleTest::AtOrBelow, 0, 0.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_SPECKS)},
    {KalvUiTarget::inkFade, KalvUiRuleTest::AtOrBelow, 0, 0.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_FADE)},
    {KalvUiTarget::ghostOpacity, KalvUiRuleTest::AtOrBelow, 0, 0.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_GHOST)},
    {KalvUiTarget::magnifyZoom, KalvUiRuleTest::AtOrBelow, 0, 1.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_MAGNIFY)},
    {KalvUiTarget::lightIntensity, KalvUiRuleTest::AtOrBelow, 0, 0.0001, KALV_UI_RULE_TARGETS(KALV_UI_TARGET_LIGHT)},
    {KalvUiTarget::impressions, KalvUiRuleTest::AtOrBelow, 0, 1.0001,
     KALV_UI_RULE_TARGETS(KALV_UI_TARGET_IMPRESSIONS)},
};
#undef KALV_UI_RULE_TARGETS

// Where the evaluator reads the drivers' current values. A value the host
// cannot read comes back as 0.
class IKalvUiValueSource {
 public:
  virtual ~IKalvUiValueSource() = default;
  // The 1-based option of a choice driver.
  virtual int32_t choiceValue(KalvUiTarget driver) = 0;
  // The value of a numeric driver, as the host stores it (an integer slider
  // as that number).
  virtual double numericValue(KalvUiTarget driver) = 0;
};

// The outcome for every UI target. Targets that no rule names are left
// enabled and flagged ungoverned: the host leaves their state alone.
struct KalvUiEnabledStates {
  std::array<bool, kKalvUiTargetCount> enabled;
  std::array<bool, kKalvUiTargetCount> governed;

  bool isEnabled(KalvUiTarget t) const { return enabled[KalvIndex(t)]; }
  bool isGoverned(KalvUiTarget t) const { return governed[KalvIndex(t)]; }
};

// True while the rule disables its targets. A test kind other than the two
// known ones never holds.
bool KalvUiRuleHolds(const KalvUiDependencyRule& rule, IKalvUiValueSource& values);

// Applies the rules in order; a later rule naming the same target overrides an
// earlier one. Targets past the last UI target are ignored.
KalvUiEnabledStates KalvEvaluateUiRules(IKalvUiValueSource& values, const KalvUiDependencyRule* rules,
                                        size_t ruleCount);

// The same over KALV_UI_DEPENDENCY_RULES.
KalvUiEnabledStates KalvEvaluateUiRules(IKalvUiValueSource& values);
