// Instance creation, the states it leaves, destruction and the registry.
#include <cmath>
#include <limits>

#include "OfxTestSupport.h"
#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxInstance.h"

namespace {

using namespace KalvOfxTest;
using KalvOfxHost::Effect;
using KalvOfxHost::Fault;

// Every test starts after host.prepare() has returned OK.
class OfxInstance : public OfxBundleTest {
protected:
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
  }
  // Renders an empty request and checks the first new log line. An unknown handle logs "Render: NO
  // INSTANCE" first, and any other outcome counts as registered. The render's status is ignored.
  bool registered(Effect* instance) {
    KalvOfxHost::RenderRequest request; // no images: a registered instance gets past the lookup
    request.window = {0, 0, 1, 1};
    const auto before = log().size();
    host.render(instance, request);
    const auto lines = log();
    return !(lines.size() > before && lines[before] == "Render: NO INSTANCE");
  }
};

TEST_F(OfxInstance, CreationFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> omitted;
    std::vector<Fault> faults;
    OfxStatus status;
    std::vector<std::string> linePrefixes;
  };
  // The Page-kind rows of kParamSpec are the groups. Omitting all of them still creates the
  // instance, with one "missing optional" line per group. Omitting one ordinary parameter aborts
  // creation with kOfxStatErrBadHandle.
  std::vector<std::string> groups;
  for (const auto& spec : KalvOfx::kParamSpec) {
    if (spec.kind == KalvOfx::ParamKind::Page) groups.push_back(spec.name);
  }
  std::vector<std::string> groupLines;
  for (const auto& g : groups) groupLines.push_back("CreateInstance: missing optional page/group param '" + g + "' (stat=3)");
  const Case cases[] = {
      {"one ordinary parameter", {"offsetYY"}, {}, kOfxStatErrBadHandle,
       {"CreateInstance: missing required param 'offsetYY' (stat=3)",
        "CreateInstance ABORT: 1 required param handles missing"}},
      {"no groups", groups, {}, kOfxStatOK, groupLines},
      {"source clip", {}, {{"clipGetHandle", "", "Source", kOfxStatErrUnknown}}, kOfxStatErrBadHandle,
       {"CreateInstance ABORT: clip handles unavailable (srcStat=3 src=(nil) dstStat=0 dst=0x"}},
      {"output clip handle null", {}, {{"clipGetHandle", "", "Output", kOfxStatOK}}, kOfxStatErrBadHandle,
       {"CreateInstance ABORT: clip handles unavailable (srcStat=0 src=0x"}},
      {"parameter set", {}, {{"getParamSet", "", "", kOfxStatErrBadHandle}}, kOfxStatErrBadHandle,
       {"CreateInstance ABORT: param set unavailable (stat=9 set=(nil))"}},
      {"instance-data property", {}, {{"propSetPointer", "", kOfxPropInstanceData, kOfxStatErrUnknown}}, kOfxStatOK,
       {"CreateInstance: canonical instance-data property unavailable (stat=3 props=0x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting the log before each case leaves log() holding only that case's lines.
    fs::remove(logFolder.path() + "/kalvotype_ofx.log");
    host.omittedParams = c.omitted;
    for (const Fault& fault : c.faults) host.addFault(fault);
    Effect* instance = host.newInstance();
    EXPECT_EQ(host.createInstance(instance), c.status);
    // Faults are cleared right after creation, so the render inside registered() runs without
    // them.
    host.clearFaults();
    const auto lines = log();
    ASSERT_EQ(lines.size(), c.linePrefixes.size());
    // rfind(prefix, 0) == 0 tests that the line starts with the prefix. Prefixes stop before the
    // pointer values, which differ from run to run.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.linePrefixes[i], 0), 0u) << lines[i];
    // A failed creation must leave no registry entry. The instance-data property case returns OK,
    // so that instance is still registered even though its property could not be set.
    EXPECT_EQ(registered(instance), c.status == kOfxStatOK);
  }
}

// Creation marks a row secret only for row 3, rows 5 to 15, row 134 and row 150. Every other row
// is shown, including haloHalfRes, which was hidden at description.
TEST_F(OfxInstance, CreationShowsRowsAndAppliesTheUiRules) {
  Effect* instance = createdInstance();
  for (uint32_t row = 0; row < kCatalogRowCount; ++row) {
    const KalvOfxHost::Param* param = instance->params().find(KalvOfx::kParamSpec[row].name);
    ASSERT_NE(param, nullptr);
    // These indices refer to positions in kParamSpec, so reordering the catalog changes which
    // names are expected hidden.
    const bool hidden = row == 3 || (row >= 5 && row <= 15) || row == 134 || row == 150;
    EXPECT_EQ(const_cast<KalvOfxHost::Param*>(param)->props().getInt(kOfxParamPropSecret), hidden ? 1 : 0)
        << KalvOfx::kParamSpec[row].name << " (haloHalfRes, hidden at description, is shown)";
  }
  // The instance-data property names the plug-in's record; destroy clears it.
  EXPECT_NE(instance->props().getPointer(kOfxPropInstanceData), nullptr);
  EXPECT_EQ(host.destroyInstance(instance), kOfxStatOK);
  EXPECT_EQ(instance->props().getPointer(kOfxPropInstanceData), nullptr);
  EXPECT_FALSE(registered(instance));
  // Destroying the same handle a second time still answers OK.
  EXPECT_EQ(host.destroyInstance(instance), kOfxStatOK);
}

// A failure to clear the instance-data property still lets destroy return OK and drop the instance
// from the registry. Destroy logs one line carrying the failed status, here 11.
TEST_F(OfxInstance, DestroyLogsAnUnclearableInstanceDataProperty) {
  Effect* instance = createdInstance();
  host.addFault({"propSetPointer", "", kOfxPropInstanceData, kOfxStatErrValue});
  EXPECT_EQ(host.destroyInstance(instance), kOfxStatOK);
  const auto lines = log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("DestroyInstance: canonical instance-data property clear failed (stat=11 props=0x", 0), 0u)
      << lines[0];
  host.clearFaults();
  EXPECT_FALSE(registered(instance));
}

// Each driver value is set before createInstance, so the enabled states under test are the ones
// written at creation. For example, impressions at index 1 disables impressionJitter and index 2
// enables it. A magnifyZoom of 1.0 disables both centres and 1.01 enables them. A haloRadius of 0
// disables haloIntensity.
TEST_F(OfxInstance, EnabledStatesFollowTheDriversAtCreation) {
  struct Case {
    const char* driver;
    double value; // a choice as its 0-based index
    std::vector<const char*> targets;
    int enabled;
  };
  const Case cases[] = {
      {"impressions", 1, {"impressionJitter"}, 0},
      {"impressions", 2, {"impressionJitter"}, 1},
      {"magnifyZoom", 1.0, {"magnifyCenterX", "magnifyCenterY"}, 0},
      {"magnifyZoom", 1.01, {"magnifyCenterX", "magnifyCenterY"}, 1},
      {"colorMode", 0, {"plateCount", "plateInkPreset1", "plateInkPreset4", "spotSeparation"}, 0},
      {"colorMode", 1, {"plateCount", "plateInkPreset1", "plateInkPreset4", "spotSeparation"}, 1},
      {"haloRadius", 0.0, {"haloIntensity"}, 0},
      {"haloRadius", 0.5, {"haloIntensity"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + "=" + std::to_string(c.value));
    Effect* instance = host.newInstance();
    instance->params().find(c.driver)->numbers = {c.value};
    ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
    for (const char* target : c.targets) {
      EXPECT_EQ(instance->params().find(target)->props().getInt(kOfxParamPropEnabled), c.enabled) << target;
    }
  }
}

// The registry and the frame rate are internal: these run the plug-in code
// linked into the test itself.
class OfxInstanceInProcess : public ::testing::Test {
protected:
  // Attaches the statically linked gPluginDef instead of the bundle, so AcquireInstance reads the
  // same registry the host's calls fill. TMPDIR is set first so the plug-in's log lines go to
  // folder.
  void SetUp() override {
    env.set("TMPDIR", folder.path());
    host.attach(&KalvOfx::gPluginDef);
    ASSERT_EQ(host.prepare(), kOfxStatOK);
  }
  TempFolder folder;
  EnvGuard env;
  KalvOfxHost::Host host;
};

// A host rate of zero, a negative rate, 200000, NaN or a missing property all give a stored rate
// of 1.0. A rate of 23.976 is kept as given.
TEST_F(OfxInstanceInProcess, FrameRateAtCreation) {
  struct Case {
    double hostRate;
    bool omitted;
    double expected;
  };
  const Case cases[] = {{0.0, false, 1.0},      {-1.0, false, 1.0},    {200000.0, false, 1.0},
                        {std::nan(""), false, 1.0}, {23.976, false, 23.976}, {24.0, true, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostRate);
    host.frameRate = c.hostRate;
    host.omitFrameRate = c.omitted;
    Effect* instance = host.newInstance();
    ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
    KalvOfx::InstanceRef created = KalvOfx::AcquireInstance(instance->handle());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->frameRate, c.expected);
  }
  // The render's read keeps a usable stored rate when the host's is unusable.
  EXPECT_EQ(KalvOfx::ReadEffectFrameRate(nullptr, 30.0), 30.0);
  EXPECT_EQ(KalvOfx::ReadEffectFrameRate(nullptr, std::nan("")), 1.0);
}

// Creating a handle twice replaces its registry entry, and the first record is freed because
// nothing else holds it. The property then points at the new record, whose effect is the handle
// and whose renderStatus starts empty.
TEST_F(OfxInstanceInProcess, SecondCreateReplacesTheFirst) {
  Effect* instance = host.newInstance();
  ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
  std::weak_ptr<KalvOfx::Instance> first = KalvOfx::AcquireInstance(instance->handle());
  ASSERT_FALSE(first.expired());
  ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
  EXPECT_TRUE(first.expired()) << "the first instance is freed once nothing holds it";
  KalvOfx::InstanceRef second = KalvOfx::AcquireInstance(instance->handle());
  ASSERT_TRUE(second);
  EXPECT_EQ(instance->props().getPointer(kOfxPropInstanceData), second.get());
  EXPECT_EQ(second->effect, instance->handle());
  EXPECT_EQ(std::string(second->renderStatus), "") << "the status text starts empty";
}

// Destroy takes the handle out of the registry at once, so AcquireInstance returns empty. The held
// reference keeps the record alive with destroying set, and it is freed only when that last
// reference is reset.
TEST_F(OfxInstanceInProcess, DestroyWhileHeldFreesAfterTheLastReference) {
  Effect* instance = host.newInstance();
  ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
  KalvOfx::InstanceRef held = KalvOfx::AcquireInstance(instance->handle());
  std::weak_ptr<KalvOfx::Instance> watch = held;
  EXPECT_EQ(host.destroyInstance(instance), kOfxStatOK);
  EXPECT_FALSE(KalvOfx::AcquireInstance(instance->handle()));
  ASSERT_FALSE(watch.expired());
  EXPECT_TRUE(held->destroying);
  held.reset();
  EXPECT_TRUE(watch.expired());
}

} // namespace
