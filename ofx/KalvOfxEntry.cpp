// The two exported functions, the plug-in record, the host hook-up, the load
// action and the action dispatcher.
#include <cstring>
#include <exception>
#include <new>

#include "ofx/KalvOfxActions.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxLog.h"

namespace KalvOfx {

OfxHost* gHost = nullptr;
const OfxImageEffectSuiteV1* gEffectSuite = nullptr;
const OfxParameterSuiteV1* gParamSuite = nullptr;
const OfxPropertySuiteV1* gPropSuite = nullptr;
const OfxMemorySuiteV1* gMemorySuite = nullptr;
const OfxMessageSuiteV1* gMessageSuite = nullptr;

// The plug-in record returned by OfxGetPlugin(0): the image effect API and its version, the
// plug-in identifier, plug-in version 1.0, then the two callbacks. The host calls SetHostFunc
// before sending any action to MainEntryPoint.
OfxPlugin gPluginDef = {
    kOfxImageEffectPluginApi,
    kOfxImageEffectPluginApiVersion,
    "com.kalvotype.KalvotypePrintEmulation",
    1,
    0,
    &SetHostFunc,
    &MainEntryPoint,
};

// Stored as given, with no check; a null host shows up only later, when LoadAction fails.
void SetHostFunc(OfxHost* host) { gHost = host; }

OfxStatus LoadAction() {
  // Without fetchSuite no suite can be obtained, so the load fails before any suite pointer is
  // written.
  if (gHost == nullptr || gHost->fetchSuite == nullptr) {
    RLog("Load FAILED - host or fetchSuite is unavailable");
    return kOfxStatErrMissingHostFeature;
  }
  // All five are fetched before any is tested, so a host sees the same
  // requests whatever it withholds.
  OfxPropertySetHandle hostProps = gHost->host;
  gEffectSuite = static_cast<const OfxImageEffectSuiteV1*>(gHost->fetchSuite(hostProps, kOfxImageEffectSuite, 1));
  gParamSuite = static_cast<const OfxParameterSuiteV1*>(gHost->fetchSuite(hostProps, kOfxParameterSuite, 1));
  gPropSuite = static_cast<const OfxPropertySuiteV1*>(gHost->fetchSuite(hostProps, kOfxPropertySuite, 1));
  gMemorySuite = static_cast<const OfxMemorySuiteV1*>(gHost->fetchSuite(hostProps, kOfxMemorySuite, 1));
  gMessageSuite = static_cast<const OfxMessageSuiteV1*>(gHost->fetchSuite(hostProps, kOfxMessageSuite, 1));
  // Only the effect, parameter and property suites decide the result. A host without the memory or
  // message suite still loads, with those pointers left null.
  if (!RequiredSuitesPresent()) {
    RLog("Load FAILED - missing required suite(s)");
    return kOfxStatErrMissingHostFeature;
  }
  return kOfxStatOK;
}

namespace {

using Handler = OfxStatus (*)(const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// Every handler except load and unload treats the handle as the image effect handle. The cast
// removes const only to match the OFX handle type.
OfxImageEffectHandle Effect(const void* handle) {
  return static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
}

// Each handler is a captureless lambda that converts to a plain Handler pointer, so the table
// stays a constant array with no dispatch logic in the entries.
struct ActionEntry {
  const char* name;
  Handler handler;
};

// Matched by content, first match wins, in this order.
const ActionEntry kActions[] = {
    {kOfxActionLoad, [](const void*, OfxPropertySetHandle, OfxPropertySetHandle) { return LoadAction(); }},
    {kOfxActionUnload, [](const void*, OfxPropertySetHandle, OfxPropertySetHandle) { return kOfxStatOK; }},
    {kOfxActionDescribe,
     [](const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return DescribeAction(Effect(h)); }},
    {kOfxImageEffectActionDescribeInContext,
     [](const void* h, OfxPropertySetHandle in, OfxPropertySetHandle) { return DescribeInContextAction(Effect(h), in); }},
    {kOfxActionCreateInstance,
     [](const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return CreateInstanceAction(Effect(h)); }},
    {kOfxActionDestroyInstance,
     [](const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return DestroyInstanceAction(Effect(h)); }},
    {kOfxActionInstanceChanged,
     [](const void* h, OfxPropertySetHandle in, OfxPropertySetHandle) { return InstanceChangedAction(Effect(h), in); }},
    {kOfxActionPurgeCaches,
     [](const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return PurgeCachesAction(Effect(h)); }},
    {kOfxImageEffectActionRender,
     [](const void* h, OfxPropertySetHandle in, OfxPropertySetHandle) { return RenderAction(Effect(h), in); }},
    {kOfxImageEffectActionIsIdentity,
     [](const void* h, OfxPropertySetHandle in, OfxPropertySetHandle out) { return IsIdentityAction(Effect(h), in, out); }},
};

} // namespace

// A null action is fatal. Otherwise the table is scanned linearly with strcmp, and the first entry
// with equal text handles the call.
OfxStatus MainEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                         OfxPropertySetHandle outArgs) {
  if (action == nullptr) return kOfxStatErrFatal;
  for (const ActionEntry& entry : kActions) {
    if (std::strcmp(action, entry.name) != 0) continue;
    // Nothing may unwind into the host.
    try {
      return entry.handler(handle, inArgs, outArgs);
    } catch (const std::bad_alloc&) {
      RLog("%s ABORT: out of memory", action);
      return kOfxStatErrMemory;
    } catch (const std::exception& error) {
      RLog("%s ABORT: exception: %s", action, error.what());
      return kOfxStatFailed;
    } catch (...) {
      RLog("%s ABORT: unknown exception", action);
      return kOfxStatFailed;
    }
  }
  // Any action missing from the table, including a standard OFX action not listed, gets
  // kOfxStatReplyDefault so the host applies its own default behaviour.
  return kOfxStatReplyDefault;
}

} // namespace KalvOfx

// A single plug-in: OfxGetPlugin answers index 0 with gPluginDef and every other index with null.
extern "C" __attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) { return 1; }

extern "C" __attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &KalvOfx::gPluginDef : nullptr;
}
