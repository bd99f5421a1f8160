// Effect description and the parameters declared in a context.
#include <algorithm>
#include <optional>
#include <vector>

#include "OfxTestSupport.h"
#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxDescribe.h"
#include "ofx/KalvOfxGlobals.h"

namespace {

using namespace KalvOfxTest;
using KalvOfxHost::Effect;
using KalvOfxHost::Param;

// The bundle is loaded but not described in SetUp, so each test chooses which describe action to
// drive.
class OfxDescribe : public OfxBundleTest {
protected:
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.load(), kOfxStatOK);
  }
  // The status is only expected, not asserted, so the test still inspects whatever descriptor the
  // host kept for the context.
  Effect* described(const char* context) {
    EXPECT_EQ(host.describeInContext(context), kOfxStatOK);
    return host.contextDescriptor(context);
  }
};

TEST_F(OfxDescribe, EffectPropertiesInCallOrder) {
  // Earlier records are cleared so that the list below holds only calls made by describe.
  host.clearRecords();
  ASSERT_EQ(host.describe(), kOfxStatOK);
  struct Set {
    const char* function;
    const char* name;
    int index;
    const char* value;
  };
  const Set expected[] = {
      {"propSetString", "OfxPropLabel", 0, "Kalvotype"},
      {"propSetString", "OfxPropShortLabel", 0, "Kalvotype"},
      {"propSetString", "OfxPropLongLabel", 0, "Kalvotype Print Emulation"},
      {"propSetString", "OfxImageEffectPluginPropGrouping", 0, "Stylize"},
      {"propSetString", "OfxPropPluginDescription", 0,
       "Kalvotype print emulation: 4-plate halftone, paper substrate, ink physics, drum-press wear. Mirrors the "
       "After Effects build feature-for-feature."},
      {"propSetString", "OfxImageEffectPropSupportedPixelDepths", 0, "OfxBitDepthFloat"},
      {"propSetString", "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter"},
      {"propSetString", "OfxImageEffectPropSupportedContexts", 1, "OfxImageEffectContextGeneral"},
      {"propSetString", "OfxImageEffectPluginRenderThreadSafety", 0, "OfxImageEffectRenderInstanceSafe"},
      {"propSetInt", "OfxImageEffectPropSupportsTiles", 0, "0"},
      {"propSetInt", "OfxImageEffectPropSupportsMultiResolution", 0, "0"},
      {"propSetString", "OfxImageEffectPropOpenCLRenderSupported", 0, "false"},
      {"propSetString", "OfxImageEffectPropCudaRenderSupported", 0, "false"},
      {"propSetString", "OfxImageEffectPropMetalRenderSupported", 0, "true"},
  };
  std::vector<KalvOfxHost::SuiteCall> sets;
  for (const auto& call : host.calls()) {
    // rfind with position 0 is a prefix test. Only propSet* calls are kept, in call order, and an
    // int value is recorded as its text, such as "0".
    if (call.function.rfind("propSet", 0) == 0) sets.push_back(call);
  }
  // The count is asserted first so the indexed loop cannot read past the expected list.
  ASSERT_EQ(sets.size(), std::size(expected));
  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(sets[i].target, "descriptor");
    EXPECT_EQ(sets[i].function, expected[i].function);
    EXPECT_EQ(sets[i].name, expected[i].name);
    EXPECT_EQ(sets[i].index, expected[i].index);
    EXPECT_EQ(sets[i].value, expected[i].value);
  }
}

TEST_F(OfxDescribe, DescribeFailsWithThePropertySetStatus) {
  // The injected fault makes the descriptor's getPropertySet fail, and describe must return that
  // same status.
  host.addFault({"getPropertySet", "descriptor", "", kOfxStatErrBadHandle});
  EXPECT_EQ(host.describe(), kOfxStatErrBadHandle);
}

TEST_F(OfxDescribe, ClipsAndParameterKinds) {
  Effect* effect = described(kOfxImageEffectContextFilter);
  ASSERT_EQ(effect->clips().size(), 2u);
  EXPECT_EQ(effect->clips()[0]->name(), "Source");
  EXPECT_EQ(effect->clips()[1]->name(), "Output");
  for (const auto& clip : effect->clips()) {
    EXPECT_EQ(clip->props().dimension(kOfxImageEffectPropSupportedComponents), 1);
    EXPECT_EQ(clip->props().getString(kOfxImageEffectPropSupportedComponents), kOfxImageComponentRGBA);
  }
  std::map<std::string, int> byType;
  // Parameters are counted by declared type. The expected counts add up to 152.
  for (const auto& param : effect->params().params()) ++byType[param->type()];
  const std::map<std::string, int> expected = {
      {kOfxParamTypeDouble, 101}, {kOfxParamTypeChoice, 23}, {kOfxParamTypeBoolean, 7}, {kOfxParamTypeRGB, 6},
      {kOfxParamTypeInteger, 2},  {kOfxParamTypeString, 1},  {kOfxParamTypeGroup, 12},
  };
  EXPECT_EQ(byType, expected);
  // Groups first: the two fixed ones, then the catalogue's page rows in order.
  const char* groups[] = {"pagePresets", "pageSimple"};
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(effect->params().params()[i]->name(), groups[i]);
}

TEST_F(OfxDescribe, RepresentativeParameters) {
  Effect* effect = described(kOfxImageEffectContextFilter);
  Param* preset = effect->params().find("preset");
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->type(), kOfxParamTypeChoice);
  // A choice default is a zero-based index; 29 options run from index 0 to 28.
  EXPECT_EQ(preset->props().getInt(kOfxParamPropDefault), 0);
  EXPECT_EQ(preset->props().dimension(kOfxParamPropChoiceOption), 29);
  EXPECT_EQ(preset->props().getString(kOfxParamPropChoiceOption, 0), "Custom");
  EXPECT_EQ(preset->props().getString(kOfxParamPropChoiceOption, 28), "Torn Edge Flyer");
  EXPECT_EQ(preset->props().getString(kOfxPropLabel), "Press Preset");
  EXPECT_EQ(preset->props().getString(kOfxParamPropParent), "pagePresets");

  Param* inkC = effect->params().find("inkC");
  ASSERT_NE(inkC, nullptr);
  EXPECT_EQ(inkC->type(), kOfxParamTypeRGB);
  ASSERT_EQ(inkC->props().dimension(kOfxParamPropDefault), 3);
  EXPECT_DOUBLE_EQ(inkC->props().getDouble(kOfxParamPropDefault, 0), 0.0);
  // RGB defaults are 8-bit values scaled by 255, so 170 becomes about 0.667.
  EXPECT_DOUBLE_EQ(inkC->props().getDouble(kOfxParamPropDefault, 1), 170.0 / 255.0);
  EXPECT_DOUBLE_EQ(inkC->props().getDouble(kOfxParamPropDefault, 2), 214.0 / 255.0);

  Param* status = effect->params().find("renderStatus");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->type(), kOfxParamTypeString);
  EXPECT_EQ(status->props().getString(kOfxParamPropDefault), "Waiting for first render");
  // Each of these flags must be a single int 0 on the status text parameter.
  for (const char* off : {kOfxParamPropEnabled, kOfxParamPropPersistant, kOfxParamPropAnimates,
                          kOfxParamPropEvaluateOnChange}) {
    EXPECT_EQ(status->props().dimension(off), 1) << off;
    EXPECT_EQ(status->props().getInt(off), 0) << off;
  }

  const KalvOfx::ParamSpec& plateSpec = *KalvOfx::FindParamSpec("plateCount");
  Param* plateCount = effect->params().find("plateCount");
  ASSERT_NE(plateCount, nullptr);
  EXPECT_EQ(plateCount->type(), kOfxParamTypeInteger);
  EXPECT_EQ(plateCount->props().getInt(kOfxParamPropDefault), int(plateSpec.defaultValue));
  EXPECT_EQ(plateCount->props().getInt(kOfxParamPropMin), int(plateSpec.minValue));
  EXPECT_EQ(plateCount->props().getInt(kOfxParamPropMax), int(plateSpec.maxValue));
  // The slider maximum equals the catalogue maximum, the same rule the range test checks for every
  // number parameter.
  EXPECT_EQ(plateCount->props().getInt(kOfxParamPropDisplayMax), int(plateSpec.maxValue));
  EXPECT_EQ(plateCount->props().getString(kOfxParamPropParent),
            KalvOfx::kParamSpec[KalvIndex(plateSpec.page)].name);

  // Every option text of every choice, empty pieces included, in order.
  for (const KalvOfx::ParamSpec& spec : KalvOfx::kParamSpec) {
    if (spec.kind != KalvOfx::ParamKind::Choice) continue;
    Param* choice = effect->params().find(spec.name);
    ASSERT_NE(choice, nullptr) << spec.name;
    std::string joined;
    for (int i = 0; i < choice->props().dimension(kOfxParamPropChoiceOption); ++i) {
      // The options are joined with "|", so an empty option shows as two bars side by side. One
      // comparison then checks count, order and empty entries together.
      joined += (i ? "|" : "") + choice->props().getString(kOfxParamPropChoiceOption, i);
    }
    EXPECT_EQ(joined, spec.options) << spec.name;
    // The catalogue default is 1-based and the OpenFX choice default is 0-based, so a catalogue
    // default of 1 must become 0.
    EXPECT_EQ(choice->props().getInt(kOfxParamPropDefault), int(spec.defaultValue) - 1) << spec.name;
  }
}

// Every double and integer parameter has the catalogue's range as both its
// range and its slider range: each end one value, in the parameter's own
// property type. No other kind sets a range: a colour's catalogue range is
// an unused 0..0 and a choice's is 1-based, so either would be wrong here.
TEST_F(OfxDescribe, RangesAndSliderRangesAreTheCatalogues) {
  using KalvOfx::ParamKind;
  using KalvOfxHost::PropType;
  // Each catalogue kind maps to its OpenFX parameter type and, for numbers only, to the property
  // type its range must use.
  const struct {
    ParamKind kind;
    const char* type;
    std::optional<PropType> range; // type of the range properties; none: no range
  } kinds[] = {
      {ParamKind::Double, kOfxParamTypeDouble, PropType::Double},
      {ParamKind::Int, kOfxParamTypeInteger, PropType::Int},
      {ParamKind::Rgb, kOfxParamTypeRGB, std::nullopt},
      {ParamKind::Bool, kOfxParamTypeBoolean, std::nullopt},
      {ParamKind::Choice, kOfxParamTypeChoice, std::nullopt},
      {ParamKind::String, kOfxParamTypeString, std::nullopt},
      {ParamKind::Page, kOfxParamTypeGroup, std::nullopt},
  };
  const char* const rangeProps[] = {kOfxParamPropMin, kOfxParamPropMax, kOfxParamPropDisplayMin,
                                    kOfxParamPropDisplayMax};
  for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    Effect* effect = described(context);
    for (const KalvOfx::ParamSpec& spec : KalvOfx::kParamSpec) {
      SCOPED_TRACE(spec.name);
      const auto* kind = std::find_if(std::begin(kinds), std::end(kinds),
                                      [&](const auto& k) { return k.kind == spec.kind; });
      // A catalogue kind missing from this table stops the test instead of being skipped.
      ASSERT_NE(kind, std::end(kinds));
      Param* param = effect->params().find(spec.name);
      ASSERT_NE(param, nullptr);
      EXPECT_EQ(param->type(), kind->type);
      if (!kind->range) {
        for (const char* prop : rangeProps) EXPECT_FALSE(param->props().has(prop)) << prop;
        continue;
      }
      // Ends that differ, so a swapped or collapsed range cannot pass.
      ASSERT_LT(spec.minValue, spec.maxValue);
      // The expected values, in the same order as rangeProps: min, max, slider min, slider max.
      const double ends[] = {spec.minValue, spec.maxValue, spec.minValue, spec.maxValue};
      for (size_t i = 0; i < std::size(rangeProps); ++i) {
        const auto found = param->props().values().find(rangeProps[i]);
        ASSERT_NE(found, param->props().values().end()) << rangeProps[i];
        // The stored type is checked as well as the value, so a double range set on an integer
        // parameter fails even when it reads back equal.
        EXPECT_EQ(found->second.type, *kind->range) << rangeProps[i];
        EXPECT_EQ(found->second.dimension(), 1) << rangeProps[i];
        const double read = *kind->range == PropType::Double ? param->props().getDouble(rangeProps[i])
                                                             : param->props().getInt(rangeProps[i]);
        EXPECT_EQ(read, ends[i]) << rangeProps[i];
      }
    }
  }
}

TEST_F(OfxDescribe, HiddenRowsAndParents) {
  Effect* effect = described(kOfxImageEffectContextFilter);
  for (uint32_t row = 0; row < kCatalogRowCount; ++row) {
    const KalvOfx::ParamSpec& spec = KalvOfx::kParamSpec[row];
    Param* param = effect->params().find(spec.name);
    ASSERT_NE(param, nullptr) << spec.name;
    // The secret flag must be set on exactly these rows: 3, 5, 6 to 15, 25, 134 and 150.
    const bool hidden = row == 3 || row == 5 || (row >= 6 && row <= 15) || row == 25 || row == 134 || row == 150;
    EXPECT_EQ(param->props().getInt(kOfxParamPropSecret), hidden ? 1 : 0) << spec.name;
    const bool retired = row == 3 || (row >= 6 && row <= 15);
    // Rows 3 and 6 to 15 must still declare a single-value animates property.
    if (retired) {
      EXPECT_EQ(param->props().dimension(kOfxParamPropAnimates), 1) << spec.name;
    }
    // Pages and rows whose page is None must have no parent property at all, not an empty one.
    if (spec.kind == KalvOfx::ParamKind::Page || spec.page == CatalogRow::None) {
      EXPECT_FALSE(param->props().has(kOfxParamPropParent)) << spec.name;
    } else {
      EXPECT_EQ(param->props().getString(kOfxParamPropParent), KalvOfx::kParamSpec[KalvIndex(spec.page)].name)
          << spec.name;
    }
    EXPECT_EQ(param->props().getString(kOfxPropLabel), spec.label) << spec.name;
    // The hint property must be present exactly when the catalogue row has a hint.
    EXPECT_EQ(param->props().has(kOfxParamPropHint), spec.hint != nullptr) << spec.name;
  }
}

TEST_F(OfxDescribe, FilterAndGeneralContextsAreIdentical) {
  Effect* filter = described(kOfxImageEffectContextFilter);
  Effect* general = described(kOfxImageEffectContextGeneral);
  ASSERT_EQ(filter->params().params().size(), general->params().params().size());
  for (size_t i = 0; i < filter->params().params().size(); ++i) {
    Param* a = filter->params().params()[i].get();
    Param* b = general->params().params()[i].get();
    EXPECT_EQ(a->name(), b->name());
    EXPECT_EQ(a->type(), b->type());
    // Property names come from the filter descriptor, and each must exist in the general one with
    // equal int, double and string arrays, whichever of them the property uses.
    for (const std::string& name : a->props().names()) {
      const auto& va = a->props().values().at(name);
      ASSERT_TRUE(b->props().has(name)) << a->name() << " " << name;
      const auto& vb = b->props().values().at(name);
      EXPECT_TRUE(va.ints == vb.ints && va.doubles == vb.doubles && va.strings == vb.strings)
          << a->name() << " " << name;
    }
  }
  EXPECT_EQ(filter->clips().size(), general->clips().size());
}

// A defect in the table is caught before anything is defined.
TEST(OfxDescribeInProcess, BrokenCatalogueDefinesNothing) {
  TempFolder folder;
  EnvGuard env;
  // TMPDIR points at the folder so the plug-in's log file lands where LogLines reads it.
  env.set("TMPDIR", folder.path());
  KalvOfxHost::Host host;
  // The plug-in definition linked into this process is attached directly, so the table-driven
  // describe can be called with an altered copy of the catalogue.
  host.attach(&KalvOfx::gPluginDef);
  ASSERT_EQ(host.load(), kOfxStatOK);

  struct Case {
    const char* name;
    void (*breakTable)(std::vector<KalvOfx::ParamSpec>&);
    OfxStatus status;
    const char* line;
  };
  // Each case breaks a copy of the table in one way. A defect must return status 10 and log
  // exactly one line; the last case must be accepted.
  const Case cases[] = {
      {"id", [](std::vector<KalvOfx::ParamSpec>& t) { t[7].id = static_cast<CatalogRow>(8); }, 10,
       "ParamSpec ABORT: kParamSpec[7].id=8 name=simplePaperAge"},
      {"page", [](std::vector<KalvOfx::ParamSpec>& t) { t[2].page = CatalogRow::preset; }, 10,
       "ParamSpec ABORT: kParamSpec[2].page=1 is not a page"},
      {"no options", [](std::vector<KalvOfx::ParamSpec>& t) { t[1].options = ""; }, 10,
       "ParamSpec ABORT: kParamSpec[1].name=preset choice has no options"},
      {"five expected, four counted",
       [](std::vector<KalvOfx::ParamSpec>& t) {
         // With a maximum of 5 the choice expects five options, but "A|B|C|D" splits into four.
         t[1].options = "A|B|C|D";
         t[1].maxValue = 5;
       },
       10, "ParamSpec ABORT: kParamSpec[1].name=preset choice has 4 options, expected 5"},
      {"five expected, five counted",
       [](std::vector<KalvOfx::ParamSpec>& t) {
         // "A|B|C||E" splits into five options, the fourth empty, so an empty piece counts as an
         // option.
         t[1].options = "A|B|C||E";
         t[1].maxValue = 5;
       },
       0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh copy of the table, so one case's break does not carry into
    // the next.
    std::vector<KalvOfx::ParamSpec> table(std::begin(KalvOfx::kParamSpec), std::end(KalvOfx::kParamSpec));
    c.breakTable(table);
    Effect* effect = host.newContextDescriptor(kOfxImageEffectContextFilter);
    // The old log is removed so that LogLines sees only this case's output.
    fs::remove(folder.path() + "/kalvotype_ofx.log");
    EXPECT_EQ(KalvOfx::DescribeInContextFromTable(effect->handle(), table.data(), table.size()), c.status);
    if (c.status == kOfxStatOK) {
      EXPECT_EQ(effect->clips().size(), 2u);
      Param* preset = effect->params().find("preset");
      ASSERT_NE(preset, nullptr);
      EXPECT_EQ(preset->props().dimension(kOfxParamPropChoiceOption), 5);
      EXPECT_EQ(preset->props().getString(kOfxParamPropChoiceOption, 3), "");
      EXPECT_TRUE(LogLines(folder.path()).empty());
    } else {
      // On a defect neither clips nor parameters are defined, because the table is checked before
      // anything is declared on the descriptor.
      EXPECT_TRUE(effect->clips().empty());
      EXPECT_TRUE(effect->params().params().empty());
      EXPECT_EQ(LogLines(folder.path()), std::vector<std::string>{c.line});
    }
  }
}

} // namespace
