// Hidden and enabled states of the parameters.
#include "core/KalvParamSpec.h"
#include "core/KalvUiRules.h"
#include "ofx/KalvOfxDescribe.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxInstance.h"

namespace KalvOfx {
namespace {

// Reads the drivers' current values; a missing handle or a failed read is 0.
class OfxUiValueSource final : public IKalvUiValueSource {
public:
  explicit OfxUiValueSource(const Instance& instance) : instance_(instance) {}

  // The host's zero-based index becomes one-based, so 0 only ever means missing or unreadable.
  int32_t choiceValue(KalvUiTarget driver) override {
    int index = 0;
    OfxParamHandle param = instance_.param(KalvUiTargetRow(driver));
    if (param == nullptr || gParamSuite->paramGetValue(param, &index) != kOfxStatOK) return 0;
    return index + 1;
  }

  // The spec's kind decides whether a double or an int is read, so the value type passed matches
  // the parameter.
  double numericValue(KalvUiTarget driver) override {
    const CatalogRow row = KalvUiTargetRow(driver);
    OfxParamHandle param = instance_.param(row);
    if (param == nullptr) return 0.0;
    const ParamSpec* spec = FindParamSpec(row);
    if (spec != nullptr && spec->kind == ParamKind::Double) {
      double value = 0.0;
      return gParamSuite->paramGetValue(param, &value) == kOfxStatOK ? value : 0.0;
    }
    int value = 0; // integer sliders (impressions) are read as the integer they are
    return gParamSuite->paramGetValue(param, &value) == kOfxStatOK ? static_cast<double>(value) : 0.0;
  }

private:
  const Instance& instance_;
};

// A missing property set leaves the parameter unchanged, silently.
void SetParamProperty(OfxParamHandle param, const char* property, int value) {
  OfxPropertySetHandle props = nullptr;
  if (gParamSuite->paramGetPropertySet(param, &props) != kOfxStatOK || props == nullptr) return;
  gPropSuite->propSetInt(props, property, 0, value);
}

} // namespace

// Two passes. The first sets the secret flag on every existing row, clearing it wherever
// IsAlwaysSecretRow is false. The second sets the enabled flag from the evaluated rules.
void RefreshParamEnabledState(Instance* instance) {
  if (instance == nullptr || gParamSuite == nullptr || gPropSuite == nullptr) return;
  for (uint32_t row = 0; row < kCatalogRowCount; ++row) {
    if (instance->params[row] == nullptr) continue;
    SetParamProperty(instance->params[row], kOfxParamPropSecret, IsAlwaysSecretRow(row) ? 1 : 0);
  }
  OfxUiValueSource values(*instance);
  const KalvUiEnabledStates states = KalvEvaluateUiRules(values);
  for (uint32_t target = 0; target < kKalvUiTargetCount; ++target) {
    const KalvUiTarget t = static_cast<KalvUiTarget>(target);
    // Targets the rules do not govern keep whatever enabled state they already have.
    if (!states.isGoverned(t)) continue;
    OfxParamHandle param = instance->param(KalvUiTargetRow(t));
    if (param != nullptr) SetParamProperty(param, kOfxParamPropEnabled, states.isEnabled(t) ? 1 : 0);
  }
}

} // namespace KalvOfx
