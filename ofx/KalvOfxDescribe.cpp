/*
 * Describes the plug-in to an OpenFX host: first the effect's labels and capabilities, then, for
 * each context, the two RGBA clips and every parameter in a catalogue table.
 * DescribeInContextFromTable validates the whole table first and refuses it on any defect. It then
 * defines group pages before parameters, so each parameter can name an existing parent. Fixed row
 * numbers mark retired or initially hidden slots. Choice, Rgb and String defaults are translated
 * from the catalogue's encoding into OpenFX form, and all host calls go through the global suite
 * pointers that RequiredSuitesPresent guards.
 */
#include "ofx/KalvOfxDescribe.h"

#include <string>

#include "ofx/KalvOfxActions.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxLog.h"

namespace KalvOfx {
namespace {

// Page rows have no parameter type and map to null; DescribeInContextFromTable skips Page rows
// before calling paramDefine.
const char* OfxParamType(ParamKind kind) {
  switch (kind) {
  case ParamKind::Double: return kOfxParamTypeDouble;
  case ParamKind::Int: return kOfxParamTypeInteger;
  case ParamKind::Bool: return kOfxParamTypeBoolean;
  case ParamKind::Choice: return kOfxParamTypeChoice;
  case ParamKind::Rgb: return kOfxParamTypeRGB;
  case ParamKind::String: return kOfxParamTypeString;
  case ParamKind::Page: break;
  }
  return nullptr;
}

// Rows 3 and 6 through 15 are still defined so their names exist for the host, but they are never
// shown or animated.
bool IsRetiredSlot(uint32_t row) { return row == 3 || (row >= 6 && row <= 15); }

// Hidden at description only; the first enabled-state refresh shows it.
bool IsHiddenAtDescription(uint32_t row) { return row == 25 || row == 134 || row == 150; }

// With secret set, the group page is defined but hidden from the user.
void DefineGroup(OfxParamSetHandle params, const char* name, const char* label, bool secret) {
  OfxPropertySetHandle props = nullptr;
  gParamSuite->paramDefine(params, kOfxParamTypeGroup, name, &props);
  gPropSuite->propSetString(props, kOfxPropLabel, 0, label);
  if (secret) gPropSuite->propSetInt(props, kOfxParamPropSecret, 0, 1);
}

// Double and Int rows use the catalogue's min and max both as hard limits and as display limits.
void SetKindProperties(OfxPropertySetHandle props, const ParamSpec& spec) {
  const OfxPropertySuiteV1& p = *gPropSuite;
  switch (spec.kind) {
  case ParamKind::Double:
    p.propSetDouble(props, kOfxParamPropDefault, 0, spec.defaultValue);
    p.propSetDouble(props, kOfxParamPropMin, 0, spec.minValue);
    p.propSetDouble(props, kOfxParamPropMax, 0, spec.maxValue);
    p.propSetDouble(props, kOfxParamPropDisplayMin, 0, spec.minValue);
    p.propSetDouble(props, kOfxParamPropDisplayMax, 0, spec.maxValue);
    break;
  case ParamKind::Int:
    // The catalogue holds every value as a double; Int rows are truncated toward zero here.
    p.propSetInt(props, kOfxParamPropDefault, 0, static_cast<int>(spec.defaultValue));
    p.propSetInt(props, kOfxParamPropMin, 0, static_cast<int>(spec.minValue));
    p.propSetInt(props, kOfxParamPropMax, 0, static_cast<int>(spec.maxValue));
    p.propSetInt(props, kOfxParamPropDisplayMin, 0, static_cast<int>(spec.minValue));
    p.propSetInt(props, kOfxParamPropDisplayMax, 0, static_cast<int>(spec.maxValue));
    break;
  case ParamKind::Bool:
    p.propSetInt(props, kOfxParamPropDefault, 0, static_cast<int>(spec.defaultValue));
    break;
  case ParamKind::Choice: {
    // OpenFX choices are 0-based; the catalogue's are 1-based.
    p.propSetInt(props, kOfxParamPropDefault, 0, static_cast<int>(spec.defaultValue - 1.0));
    // "a|b|c" gives options 0, 1 and 2, and "a||b" gives three options with an empty middle one;
    // null or empty options give a single empty option.
    const std::string options = spec.options != nullptr ? spec.options : "";
    size_t start = 0;
    for (int index = 0;; ++index) {
      const size_t bar = options.find('|', start);
      const std::string piece = options.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      p.propSetString(props, kOfxParamPropChoiceOption, index, piece.c_str()); // empty pieces kept
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    break;
  }
  case ParamKind::Rgb: {
    // The catalogue packs the RGB default into one double; each 0–255 channel is scaled to the 0–1
    // range OpenFX expects.
    const RgbBytes rgb = UnpackRgbDefault(spec.defaultValue);
    p.propSetDouble(props, kOfxParamPropDefault, 0, rgb.r / 255.0);
    p.propSetDouble(props, kOfxParamPropDefault, 1, rgb.g / 255.0);
    p.propSetDouble(props, kOfxParamPropDefault, 2, rgb.b / 255.0);
    break;
  }
  case ParamKind::String:
    // A read-only status line: not stored in projects, never triggers a render.
    p.propSetString(props, kOfxParamPropDefault, 0, spec.options != nullptr ? spec.options : "");
    p.propSetInt(props, kOfxParamPropEnabled, 0, 0);
    p.propSetInt(props, kOfxParamPropPersistant, 0, 0);
    p.propSetInt(props, kOfxParamPropAnimates, 0, 0);
    p.propSetInt(props, kOfxParamPropEvaluateOnChange, 0, 0);
    break;
  case ParamKind::Page:
    break;
  }
}

} // namespace

// Covers the retired slots, plus row 5 and description-hidden rows 134 and 150; unlike
// IsHiddenAtDescription, it leaves out row 25.
bool IsAlwaysSecretRow(uint32_t row) {
  return row == 3 || (row >= 5 && row <= 15) || row == 134 || row == 150;
}

OfxStatus DescribeAction(OfxImageEffectHandle effect) {
  // Returns before any suite pointer is used when the host lacks a required suite.
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  OfxPropertySetHandle props = nullptr;
  const OfxStatus status = gEffectSuite->getPropertySet(effect, &props);
  if (status != kOfxStatOK) return status;
  const OfxPropertySuiteV1& p = *gPropSuite;
  p.propSetString(props, kOfxPropLabel, 0, "Kalvotype");
  p.propSetString(props, kOfxPropShortLabel, 0, "Kalvotype");
  p.propSetString(props, kOfxPropLongLabel, 0, "Kalvotype Print Emulation");
  p.propSetString(props, kOfxImageEffectPluginPropGrouping, 0, "Stylize");
  p.propSetString(props, kOfxPropPluginDescription, 0,
                  "Kalvotype print emulation: 4-plate halftone, paper substrate, ink physics, drum-press wear. "
                  "Mirrors the After Effects build feature-for-feature.");
  // Only 32-bit float images are accepted.
  p.propSetString(props, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  p.propSetString(props, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  p.propSetString(props, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
  // Instance-safe: the host may render different instances at once, but never one instance on
  // several threads.
  p.propSetString(props, kOfxImageEffectPluginRenderThreadSafety, 0, kOfxImageEffectRenderInstanceSafe);
  p.propSetInt(props, kOfxImageEffectPropSupportsTiles, 0, 0);
  p.propSetInt(props, kOfxImageEffectPropSupportsMultiResolution, 0, 0);
  // Metal is the only GPU path advertised; these properties take the strings "false" and "true".
  p.propSetString(props, kOfxImageEffectPropOpenCLRenderSupported, 0, "false");
  p.propSetString(props, kOfxImageEffectPropCudaRenderSupported, 0, "false");
  p.propSetString(props, kOfxImageEffectPropMetalRenderSupported, 0, "true");
  return kOfxStatOK;
}

OfxStatus DescribeInContextAction(OfxImageEffectHandle effect, OfxPropertySetHandle /*inArgs*/) {
  // Every context gets the same clips and parameters.
  return DescribeInContextFromTable(effect, kParamSpec, kCatalogRowCount);
}

OfxStatus DescribeInContextFromTable(OfxImageEffectHandle effect, const ParamSpec* rows, size_t count) {
  if (!RequiredSuitesPresent()) return kOfxStatErrMissingHostFeature;
  // Any catalogue defect is logged, and the call fails with kOfxStatErrBadIndex before any clip or
  // parameter is defined.
  const std::string defect = CheckParamSpecCatalog(rows, count);
  if (!defect.empty()) {
    RLog("%s", defect.c_str());
    return kOfxStatErrBadIndex;
  }

  for (const char* clipName : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
    OfxPropertySetHandle clipProps = nullptr;
    gEffectSuite->clipDefine(effect, clipName, &clipProps);
    gPropSuite->propSetString(clipProps, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  }

  OfxParamSetHandle params = nullptr;
  gEffectSuite->getParamSet(effect, &params);

  // The two fixed pages are defined by name, then every Page row from row 6 on; Page rows below 6
  // are not scanned.
  DefineGroup(params, "pagePresets", "Presets", false);
  DefineGroup(params, "pageSimple", "Retired UI Slot", true);
  for (size_t row = 6; row < count; ++row) {
    if (rows[row].kind == ParamKind::Page) DefineGroup(params, rows[row].name, rows[row].label, false);
  }

  // Runs after every group exists, so kOfxParamPropParent always names a defined group.
  for (size_t i = 0; i < count; ++i) {
    const ParamSpec& spec = rows[i];
    if (spec.kind == ParamKind::Page) continue;
    const uint32_t row = static_cast<uint32_t>(i);
    OfxPropertySetHandle props = nullptr;
    gParamSuite->paramDefine(params, OfxParamType(spec.kind), spec.name, &props);
    gPropSuite->propSetString(props, kOfxPropLabel, 0, spec.label);
    if (spec.hint != nullptr) gPropSuite->propSetString(props, kOfxParamPropHint, 0, spec.hint);
    // Retired rows are made secret and non-animating; the rows hidden at description are only made
    // secret.
    if (IsRetiredSlot(row)) {
      gPropSuite->propSetInt(props, kOfxParamPropAnimates, 0, 0);
      gPropSuite->propSetInt(props, kOfxParamPropSecret, 0, 1);
    }
    if (IsHiddenAtDescription(row)) gPropSuite->propSetInt(props, kOfxParamPropSecret, 0, 1);
    SetKindProperties(props, spec);
    // The parent is set only when the page index falls within the table, so an out-of-range page
    // leaves the parameter at top level.
    if (spec.page != CatalogRow::None && KalvIndex(spec.page) < count) {
      gPropSuite->propSetString(props, kOfxParamPropParent, 0, rows[KalvIndex(spec.page)].name);
    }
  }
  return kOfxStatOK;
}

} // namespace KalvOfx
