// Reactions to the user's edits through the bundle: what each edit writes, in
// order, compared with the core's own writes where the core decides them;
// the change filters; the enabled states after an edit.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "OfxTestSupport.h"
#include "core/KalvInkTables.h"
#include "core/KalvMachineProfiles.h"
#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvPresets.h"
#include "core/KalvRandomize.h"
#include "ofx/KalvOfxParamInteraction.h"

namespace {

using namespace KalvOfxTest;

using Write = std::pair<std::string, std::string>; // parameter, value as the host records it

std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The writes a core routine makes, as the host would record them from the
// plug-in's writer (choices 0-based, colours /255 as doubles).
class ExpectedWrites final : public IParamWriter {
public:
  bool writeSlider(PresetSlot slot, float value) override { return add(slot, Number(double(value))); }
  bool writeInt(PresetSlot slot, int value) override { return add(slot, std::to_string(value)); }
  bool writePopup(PresetSlot slot, int value) override { return add(slot, std::to_string(value - 1)); }
  bool writeAngle(PresetSlot slot, float degrees) override { return add(slot, Number(double(degrees))); }
  bool writeColor(PresetSlot slot, int r, int g, int b) override {
    return add(slot, Number(r / 255.0) + "," + Number(g / 255.0) + "," + Number(b / 255.0));
  }
  std::vector<Write> writes;
  std::set<uint32_t> slots;

private:
  bool add(PresetSlot slot, std::string value) {
    slots.insert(KalvIndex(slot));
    writes.emplace_back(KalvOfx::kParamSpec[KalvIndex(KalvOfx::RowForPresetSlot(slot))].name, std::move(value));
    return true;
  }
};

std::vector<Write> Plus(std::vector<Write> a, const std::vector<Write>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class OfxEdits : public OfxBundleTest {
public:
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
    instance = createdInstance();
  }
  KalvOfxHost::Param* param(const std::string& name) const {
    KalvOfxHost::Param* p = instance->params().find(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  // The host's stored value, as a user leaves it (choices 0-based).
  void hostValue(const std::string& name, std::vector<double> numbers) { param(name)->numbers = std::move(numbers); }
  void hostValue(const std::string& name, double number) { hostValue(name, std::vector<double>{number}); }
  // The user's edit: the value, then instance changed with the given reason.
  std::vector<Write> edit(const std::string& name, double number, const std::string& reason = kOfxChangeUserEdited) {
    return edit(name, std::vector<double>{number}, reason);
  }
  std::vector<Write> edit(const std::string& name, std::vector<double> numbers,
                          const std::string& reason = kOfxChangeUserEdited) {
    hostValue(name, std::move(numbers));
    host.clearRecords();
    EXPECT_EQ(host.paramChanged(instance, name, reason), kOfxStatOK);
    host.drainEchoes();
    std::vector<Write> writes;
    for (const auto& w : host.writes()) writes.emplace_back(w.param, w.value);
    return writes;
  }
  int enabled(const std::string& name) const { return param(name)->props().getInt(kOfxParamPropEnabled); }
  bool refreshed() const {
    for (const auto& call : host.calls()) {
      if (call.function == "propSetInt" && call.name == kOfxParamPropSecret) return true;
    }
    return false;
  }
  // Preset 5, profile 3, resolution 2 and ink kit 2 chosen.
  void chooseAll() {
    hostValue("preset", 4);
    hostValue("machineProfile", 2);
    hostValue("dpiPreset", 1);
    hostValue("inkKit", 1);
  }

  KalvOfxHost::Effect* instance = nullptr;
};

// A hand edit returns exactly the choosers that control the parameter to
// Custom, each read first and written only when not Custom already.
TEST_F(OfxEdits, HandEditsResetTheChoosersThatControlTheParameter) {
  const struct {
    const char* param;
    double value;
    std::vector<Write> writes;
  } cases[] = {
      {"scale", 120.0, {{"preset", "0"}, {"machineProfile", "0"}, {"dpiPreset", "0"}}},
      {"haloRadius", 2.0, {{"preset", "0"}, {"machineProfile", "0"}, {"dpiPreset", "0"}}},
      {"reticulationScale", 30.0, {{"preset", "0"}, {"machineProfile", "0"}, {"dpiPreset", "0"}}},
      // Every ink colour of the kit and the two kit settings reset the kit;
      // the slots on either side of the inks do not.
      {"mixFactor", 80.0, {{"preset", "0"}}},
      {"inkC", 0.5, {{"preset", "0"}, {"inkKit", "0"}}},
      {"inkM", 0.5, {{"preset", "0"}, {"inkKit", "0"}}},
      {"inkY", 0.5, {{"preset", "0"}, {"inkKit", "0"}}},
      {"inkK", 0.5, {{"preset", "0"}, {"inkKit", "0"}}},
      {"multiplyK", 120.0, {{"preset", "0"}}},
      {"haloIntensity", 30.0, {{"preset", "0"}, {"machineProfile", "0"}}},
      {"colorMode", 1, {{"preset", "0"}, {"machineProfile", "0"}, {"inkKit", "0"}}},
      {"plateCount", 3, {{"preset", "0"}, {"machineProfile", "0"}, {"inkKit", "0"}}},
      {"ghostOffsetX", 2.0, {{"preset", "0"}, {"machineProfile", "0"}}},
      {"brightness", 10.0, {{"preset", "0"}}},
      {"tacLimit", 250.0, {{"preset", "0"}, {"machineProfile", "0"}}},
      {"drumAnimSpeed", 2.0, {}},
      {"paperType", 2, {}},
      {"magnifyZoom", 2.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    chooseAll();
    const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(c.param);
    ASSERT_NE(spec, nullptr);
    if (spec->kind == KalvOfx::ParamKind::Rgb) {
      EXPECT_EQ(edit(c.param, {c.value, c.value, c.value}), c.writes);
    } else {
      EXPECT_EQ(edit(c.param, c.value), c.writes);
    }
    EXPECT_TRUE(refreshed());
  }
  // With every chooser at Custom nothing is written.
  for (const char* name : {"preset", "machineProfile", "dpiPreset", "inkKit"}) hostValue(name, 0);
  EXPECT_TRUE(edit("scale", 90.0).empty());
}

// All-plates controls copy their value to the four plates; offsets reset both
// choosers, rotation and skew the preset only, without reading them first.
TEST_F(OfxEdits, AllPlatesControlsCopyToEachPlate) {
  const struct {
    const char* param;
    std::vector<const char*> plates;
    std::vector<const char*> resets;
  } cases[] = {
      {"allPlatesRotation", {"rotC", "rotM", "rotY", "rotK"}, {"preset"}},
      {"allPlatesSkew", {"skewC", "skewM", "skewY", "skewK"}, {"preset"}},
      {"allPlatesOffsetX", {"offsetCX", "offsetMX", "offsetYX", "offsetKX"}, {"preset", "machineProfile"}},
      {"allPlatesOffsetY", {"offsetCY", "offsetMY", "offsetYY", "offsetKY"}, {"preset", "machineProfile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    hostValue("preset", 0); // already Custom: written all the same
    hostValue("machineProfile", 2);
    std::vector<Write> expected;
    for (const char* plate : c.plates) expected.emplace_back(plate, "1.5");
    for (const char* reset : c.resets) expected.emplace_back(reset, "0");
    EXPECT_EQ(edit(c.param, 1.5), expected);
    EXPECT_EQ(param("machineProfile")->numbers[0], c.resets.size() == 2 ? 0.0 : 2.0);
  }
}

// Choosing a preset with a profile selected applies the profile, then the
// preset over it; the profile back at Custom re-applies the preset alone.
TEST_F(OfxEdits, PresetsLayerOverTheMachineProfile) {
  ExpectedWrites profile3, preset5;
  ASSERT_TRUE(ApplyMachineProfileSpec(profile3, kMachineProfiles[1]));
  ASSERT_TRUE(ApplyPresetSpec(preset5, kPresets[3]));

  hostValue("machineProfile", 2);
  EXPECT_EQ(edit("preset", 4), Plus(profile3.writes, preset5.writes));
  EXPECT_EQ(param("scale")->numbers[0], double(kPresets[3].scale)) << "the preset wins where both write";
  EXPECT_EQ(edit("machineProfile", 0), preset5.writes);
  EXPECT_EQ(edit("preset", 0), std::vector<Write>{});
  EXPECT_EQ(edit("machineProfile", 2), profile3.writes);
}

// Ink kits: kit 2 writes its inks, black 15/255, Spot and its plate count,
// then the four plate-ink choosers; Custom resets only those choosers.
TEST_F(OfxEdits, InkKitsAndPlateInks) {
  ExpectedWrites kit2;
  ASSERT_TRUE(KalvWriteInkKit(kit2, kKalvInkKits[0]));
  const std::vector<Write> plateResets = {
      {"plateInkPreset1", "0"}, {"plateInkPreset2", "0"}, {"plateInkPreset3", "0"}, {"plateInkPreset4", "0"}};
  const std::vector<Write> kitWrites = edit("inkKit", 1);
  EXPECT_EQ(kitWrites, Plus(kit2.writes, plateResets));
  ASSERT_GE(kitWrites.size(), 6u);
  EXPECT_EQ(kitWrites[3], Write("inkK", Number(15 / 255.0) + "," + Number(15 / 255.0) + "," + Number(15 / 255.0)));
  EXPECT_EQ(kitWrites[4], Write("colorMode", "1"));
  EXPECT_EQ(kitWrites[5], Write("plateCount", std::to_string(kKalvInkKits[0].plateCount)));
  EXPECT_EQ(edit("inkKit", 0), plateResets);

  // Plate 3: Custom changes nothing; option 2 is the palette's first ink.
  EXPECT_TRUE(edit("plateInkPreset3", 0).empty());
  const KalvPaletteInk first = KALV_PALETTE[0];
  EXPECT_EQ(edit("plateInkPreset3", 1),
            (std::vector<Write>{{"inkY", Number(first.r) + "," + Number(first.g) + "," + Number(first.b)},
                                {"inkKit", "0"},
                                {"preset", "0"}}));
  EXPECT_EQ(param("machineProfile")->numbers[0], 0.0);
}

// Print resolutions write scale, halo radius and reticulation scale.
TEST_F(OfxEdits, PrintResolutionsWriteTheirThreeValues) {
  const KalvPrintResolution& res = kKalvPrintResolutions[1];
  EXPECT_EQ(edit("dpiPreset", 2), (std::vector<Write>{{"scale", Number(res.scale)},
                                                      {"haloRadius", Number(res.haloRadius)},
                                                      {"reticulationScale", Number(res.reticulationScale)}}));
  EXPECT_TRUE(edit("dpiPreset", 0).empty());
}

// Shuffle: 0 and NaN write nothing; 17.9 randomises with 17 and resets all
// eight choosers; values past the int range clamp.
TEST_F(OfxEdits, ShuffleSeeds) {
  const std::vector<Write> resets = {{"preset", "0"},          {"machineProfile", "0"},  {"dpiPreset", "0"},
                                     {"inkKit", "0"},          {"plateInkPreset1", "0"}, {"plateInkPreset2", "0"},
                                     {"plateInkPreset3", "0"}, {"plateInkPreset4", "0"}};
  EXPECT_TRUE(edit("shuffleSeed", 0.0).empty());
  EXPECT_TRUE(edit("shuffleSeed", std::nan("")).empty());
  const struct {
    double seed;
    uint32_t used;
  } cases[] = {{17.9, 17u}, {1e12, uint32_t(INT_MAX)}, {-2.5, uint32_t(-2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    ExpectedWrites randomised;
    ASSERT_TRUE(ApplyRandomize(randomised, c.used));
    EXPECT_EQ(edit("shuffleSeed", c.seed), Plus(randomised.writes, resets));
  }
}

TEST(OfxShuffleSeed, ConvertsEveryDoubleWithoutOverflow) {
  const struct {
    double seed;
    int expected;
  } cases[] = {{0.0, 0},
               {17.9, 17},
               {-3.7, -3},
               {2147483646.9, 2147483646},
               {2147483648.0, INT_MAX},
               {1e300, INT_MAX},
               {-1e300, INT_MIN},
               {HUGE_VAL, INT_MAX},
               {-HUGE_VAL, INT_MIN},
               {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(KalvOfx::ShuffleSeedAsInt(c.seed), c.expected) << c.seed;
}

// Edits the plug-in does not react to: other reasons, the status row, its
// own writes echoed on the same thread, names it does not know.
TEST_F(OfxEdits, ChangesThatAreNotUserEditsAreIgnored) {
  chooseAll();
  EXPECT_TRUE(edit("scale", 100.0, kOfxChangePluginEdited).empty());
  EXPECT_FALSE(refreshed());
  EXPECT_TRUE(edit("scale", 100.0, kOfxChangeTime).empty());
  EXPECT_FALSE(refreshed());
  EXPECT_TRUE(edit("renderStatus", 0.0).empty());
  EXPECT_FALSE(refreshed());
  host.clearRecords();
  EXPECT_EQ(host.paramChanged(instance, "noSuchParam", kOfxChangeUserEdited), kOfxStatOK);
  EXPECT_FALSE(refreshed());
  EXPECT_TRUE(host.writes().empty());

  // No reason at all counts as the user's edit.
  EXPECT_EQ(edit("scale", 100.0, ""), (std::vector<Write>{{"preset", "0"}, {"machineProfile", "0"}, {"dpiPreset", "0"}}));

  // The reaction's own writes come straight back on this thread without a
  // reason: ignored, so the profile is not applied again by the echo of
  // "preset".
  chooseAll();
  host.setEchoMode(KalvOfxHost::EchoMode::Immediate, "");
  EXPECT_EQ(edit("scale", 90.0), (std::vector<Write>{{"preset", "0"}, {"machineProfile", "0"}, {"dpiPreset", "0"}}));
}

// A reaction that ends in an exception (thrown from a host call) leaves
// neither this thread muted nor the instance locked.
TEST_F(OfxEdits, AnExceptionInAReactionReleasesTheFlagAndTheLock) {
  chooseAll();
  host.onSuiteCall = [](const std::string& function, const std::string& name) {
    if (function == "paramSetValue" && name == "machineProfile") throw std::runtime_error("host broke");
  };
  hostValue("scale", 80.0);
  EXPECT_EQ(host.paramChanged(instance, "scale", kOfxChangeUserEdited), kOfxStatFailed);
  host.onSuiteCall = nullptr;
  EXPECT_EQ(host.action(kOfxActionPurgeCaches, instance->handle()), kOfxStatOK) << "the lock is free";
  chooseAll();
  EXPECT_EQ(edit("scale", 90.0), (std::vector<Write>{{"preset", "0"}, {"machineProfile", "0"}, {"dpiPreset", "0"}}));
}

// The writer logs its first failure only; the application is reported
// incomplete, the layered apply too, and the action still answers OK.
TEST_F(OfxEdits, TwoFailingWritesLogOneLine) {
  host.addFault({"paramSetValue", "contrast", "", kOfxStatErrValue});
  host.addFault({"paramSetValue", "gamma", "", kOfxStatErrUnknown});
  ExpectedWrites preset5;
  ASSERT_TRUE(ApplyPresetSpec(preset5, kPresets[3]));
  const std::vector<Write> writes = edit("preset", 4);
  EXPECT_EQ(writes.size(), preset5.writes.size() - 2) << "every other write still made";
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "OFX param write failed: kind=slider slot=1 param=contrast status=11 reason=paramSetValue",
                       "OFX ApplyPressPresetToOfx incomplete: slot=5",
                       "OFX layered machine/preset apply incomplete: machine=1 preset=5"}));
}

// The enabled states follow the drivers after an edit, integer and double
// thresholds and choices alike.
TEST_F(OfxEdits, EnabledStatesFollowTheDrivers) {
  const struct {
    const char* driver;
    double value;
    const char* target;
    int enabled;
  } cases[] = {
      {"impressions", 1, "impressionJitter", 0},      {"impressions", 2, "impressionJitter", 1},
      {"impressions", 3, "impressionJitter", 1},      {"magnifyZoom", 1.0, "magnifyCenterX", 0},
      {"magnifyZoom", 1.01, "magnifyCenterY", 1},     {"colorMode", 0, "plateInkPreset2", 0},
      {"colorMode", 0, "plateCount", 0},              {"colorMode", 1, "plateInkPreset2", 1},
      {"colorMode", 1, "plateCount", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "=" + std::to_string(c.value));
    edit(c.driver, c.value);
    EXPECT_EQ(enabled(c.target), c.enabled);
  }
}

// The core's machine-profile slots are exactly those the profiles write.
TEST(OfxProfileSlots, CoreSlotsEqualWhatProfilesWrite) {
  ExpectedWrites all;
  for (const MachineProfileSpec& profile : kMachineProfiles) ApplyMachineProfileSpec(all, profile);
  for (uint32_t slot = 0; slot <= kPresetSlotCount; ++slot) {
    EXPECT_EQ(KalvMachineProfileControlsSlot(static_cast<PresetSlot>(slot)), all.slots.count(slot) == 1) << slot;
  }
  EXPECT_FALSE(KalvMachineProfileControlsSlot(static_cast<PresetSlot>(1000)));
}

} // namespace
