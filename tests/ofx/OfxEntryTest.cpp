// The exports, the dispatcher and the load action, through the bundle.
#include <cstring>
#include <new>
#include <stdexcept>

#include "OfxTestSupport.h"
#include "ofx/KalvOfxGlobals.h"

namespace {

using namespace KalvOfxTest;
using KalvOfxHost::Host;

// Adds nothing to OfxBundleTest: each test below uses that fixture's host, env and log() as given.
class OfxEntry : public OfxBundleTest {};

// The bundle exports exactly one plug-in, so index 1 and index -1 both answer null rather than
// reading past the table.
TEST_F(OfxEntry, ExportsDescribeOneImageEffectPlugin) {
  EXPECT_EQ(host.numberOfPlugins(), 1);
  EXPECT_EQ(host.pluginAt(1), nullptr);
  EXPECT_EQ(host.pluginAt(-1), nullptr);
  const OfxPlugin* plugin = host.pluginAt(0);
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(plugin->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(plugin->apiVersion, 1);
  EXPECT_EQ(plugin->pluginVersionMajor, 1u);
  EXPECT_EQ(plugin->pluginVersionMinor, 0u);
  ASSERT_NE(plugin->pluginIdentifier, nullptr);
  // The only check on the identifier's form is that it contains a dot.
  EXPECT_NE(std::strchr(plugin->pluginIdentifier, '.'), nullptr) << "reverse-DNS identifier";
}

// A good load asks for the suites in this fixed order, each at version 1. It writes nothing to the
// log and makes no memory-suite call.
TEST_F(OfxEntry, LoadFetchesTheFiveSuitesInOrder) {
  EXPECT_EQ(host.load(), kOfxStatOK);
  const auto fetches = host.fetches();
  const char* expected[] = {"OfxImageEffectSuite", "OfxParameterSuite", "OfxPropertySuite", "OfxMemorySuite",
                            "OfxMessageSuite"};
  ASSERT_EQ(fetches.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fetches[i].name, expected[i]);
    EXPECT_EQ(fetches[i].version, 1);
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(host.memorySuiteCalls(), 0);
}

// Each case opens its own host with TMPDIR set to a fresh folder, so the log lines read afterwards
// belong to that case alone. Withholding the image-effect, parameter or property suite fails the
// load with one log line. Withholding the memory or message suite still loads with OK and logs
// nothing.
TEST_F(OfxEntry, EachWithheldSuite) {
  struct Case {
    const char* suite;
    OfxStatus status;
  };
  const Case cases[] = {{"OfxImageEffectSuite", 4}, {"OfxParameterSuite", 4}, {"OfxPropertySuite", 4},
                        {"OfxMemorySuite", 0},      {"OfxMessageSuite", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suite);
    TempFolder folder;
    env.set("TMPDIR", folder.path());
    Host withholding;
    std::string error;
    ASSERT_TRUE(withholding.open(KalvOfxHost::BuiltBundleBinary(), error)) << error;
    withholding.withholdSuite(c.suite);
    EXPECT_EQ(withholding.load(), c.status);
    // Five fetches are recorded even when one suite is withheld, so the plug-in asks for every
    // suite before it checks any result.
    EXPECT_EQ(withholding.fetches().size(), 5u) << "all five are fetched before any is tested";
    const auto lines = LogLines(folder.path());
    if (c.status == kOfxStatOK) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{"Load FAILED - missing required suite(s)"});
    }
  }
}

// After a good prepare, a failed second load leaves the plug-in without its property suite. Every
// action that needs it then answers missing-host-feature before touching a suite, including
// actions on an instance created earlier.
TEST_F(OfxEntry, ActionsNeedingAMissingSuiteAnswerMissingHostFeature) {
  ASSERT_EQ(host.prepare(), kOfxStatOK);
  KalvOfxHost::Effect* instance = createdInstance();
  // A second load against a host without the property suite leaves the
  // plug-in without it.
  host.withholdSuite(kOfxPropertySuite);
  ASSERT_EQ(host.load(), kOfxStatErrMissingHostFeature);
  // Drops what the load recorded, so the calls() check at the end covers only the actions below.
  host.clearRecords();
  KalvOfxHost::RenderRequest request;
  request.window = {0, 0, 4, 4};
  EXPECT_EQ(host.describe(), kOfxStatErrMissingHostFeature);
  EXPECT_EQ(host.describeInContext(kOfxImageEffectContextFilter), kOfxStatErrMissingHostFeature);
  EXPECT_EQ(host.createInstance(host.newInstance()), kOfxStatErrMissingHostFeature);
  EXPECT_EQ(host.paramChanged(instance, "scale", kOfxChangeUserEdited), kOfxStatErrMissingHostFeature);
  EXPECT_EQ(host.render(instance, request), kOfxStatErrMissingHostFeature);
  EXPECT_TRUE(host.calls().empty()) << "no suite is called";
}

// The handle never went through createInstance. A null action name is fatal, the
// region-of-definition and clip-preferences actions reply default, and isIdentity replies No.
// Purge, destroy and unload with a null handle answer OK. None of them calls a suite or logs.
TEST_F(OfxEntry, DispatchOfNamesAndHandles) {
  ASSERT_EQ(host.prepare(), kOfxStatOK);
  host.clearRecords();
  KalvOfxHost::Effect* unknown = host.newInstance(); // never created
  EXPECT_EQ(host.action(nullptr, unknown), kOfxStatErrFatal);
  EXPECT_EQ(host.action(kOfxImageEffectActionGetRegionOfDefinition, unknown), kOfxStatReplyDefault);
  EXPECT_EQ(host.action(kOfxImageEffectActionGetClipPreferences, unknown), kOfxStatReplyDefault);
  // Matched by content, not by address.
  const std::string purge = kOfxActionPurgeCaches;
  // The name is a std::string copy, so its pointer differs from the constant's.
  EXPECT_EQ(host.action(purge.c_str(), unknown), kOfxStatOK);
  EXPECT_EQ(host.destroyInstance(unknown), kOfxStatOK);
  EXPECT_EQ(host.action(std::string(kOfxImageEffectActionIsIdentity).c_str(), unknown), kOfxStatReplyNo);
  EXPECT_EQ(host.action(kOfxActionUnload, nullptr), kOfxStatOK);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(log().empty());
}

// A throw from a host suite during describe-in-context is caught at the entry point and turned
// into a status. std::bad_alloc gives kOfxStatErrMemory and logs "out of memory". Any other
// std::exception gives kOfxStatFailed and logs its what() text.
TEST_F(OfxEntry, ExceptionsStopAtTheEntryPoint) {
  ASSERT_EQ(host.load(), kOfxStatOK);
  ASSERT_EQ(host.describe(), kOfxStatOK);
  struct Case {
    bool outOfMemory;
    OfxStatus status;
    const char* line;
  };
  const Case cases[] = {
      {true, kOfxStatErrMemory, "OfxImageEffectActionDescribeInContext ABORT: out of memory"},
      {false, kOfxStatFailed, "OfxImageEffectActionDescribeInContext ABORT: exception: host gave up"},
  };
  for (const Case& c : cases) {
    // Only paramDefine throws, so the exception comes from the first parameter definition. The
    // hook holds c by reference.
    host.onSuiteCall = [&](const std::string& function, const std::string&) {
      if (function != "paramDefine") return;
      if (c.outOfMemory) throw std::bad_alloc();
      throw std::runtime_error("host gave up");
    };
    EXPECT_EQ(host.describeInContext(kOfxImageEffectContextFilter), c.status);
    EXPECT_TRUE(HasLine(log(), c.line)) << c.line;
  }
  // Clears the hook, which still refers to the loop's case, before the fixture uses the host
  // again.
  host.onSuiteCall = nullptr;
}

// Calls the plug-in code linked into the test directly. A null host and a host whose fetchSuite is
// null both fail the load with missing-host-feature. Each writes the same line, so the log ends
// with two identical lines.
TEST(OfxEntryInProcess, LoadWithoutHostOrFetchSuite) {
  TempFolder folder;
  EnvGuard env;
  env.set("TMPDIR", folder.path());
  KalvOfx::SetHostFunc(nullptr);
  EXPECT_EQ(KalvOfx::MainEntryPoint(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatErrMissingHostFeature);
  // The host property set and fetchSuite are both null.
  OfxHost noFetch{nullptr, nullptr};
  KalvOfx::SetHostFunc(&noFetch);
  EXPECT_EQ(KalvOfx::MainEntryPoint(kOfxActionLoad, nullptr, nullptr, nullptr), kOfxStatErrMissingHostFeature);
  EXPECT_EQ(LogLines(folder.path()), std::vector<std::string>(2, "Load FAILED - host or fetchSuite is unavailable"));
}

// A failed load keeps the suites it did fetch in the globals, and only the withheld one stays
// null.
TEST(OfxEntryInProcess, AFailedLoadKeepsWhatItFetched) {
  TempFolder folder;
  EnvGuard env;
  env.set("TMPDIR", folder.path());
  Host host;
  host.withholdSuite(kOfxPropertySuite);
  host.attach(&KalvOfx::gPluginDef);
  EXPECT_EQ(host.load(), kOfxStatErrMissingHostFeature);
  EXPECT_NE(KalvOfx::gEffectSuite, nullptr);
  EXPECT_NE(KalvOfx::gParamSuite, nullptr);
  EXPECT_EQ(KalvOfx::gPropSuite, nullptr);
  EXPECT_NE(KalvOfx::gMessageSuite, nullptr);
  // Unload leaves the pointers; the next load replaces them.
  EXPECT_EQ(host.action(kOfxActionUnload, nullptr), kOfxStatOK);
  EXPECT_NE(KalvOfx::gEffectSuite, nullptr);
}

} // namespace
