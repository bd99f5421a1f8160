// The stand-in OpenFX host. It loads a plug-in bundle with dlopen and drives
// it only through the two exported functions, the set-host call and the main
// entry, as a real host does. It hands out the five version-1 suites, records
// every suite call, counts the images it lends and injects faults on demand.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/ofx/KalvOfxHostTypes.h"

namespace KalvOfxHost {

struct SuiteCall {
  std::string function; // suite slot name, e.g. "propSetString"
  std::string target;   // tag of the set, effect or clip, or the parameter name
  std::string name;     // property, parameter or clip name
  int index = 0;
  std::string value;    // the value set or read, as text
  OfxStatus status = kOfxStatOK;
};

struct SuiteFetch {
  std::string name;
  int version = 0;
};

struct Message {
  std::string type;
  std::string id;
  std::string text;
};

struct ParamWrite {
  std::string param;
  std::string value;
  std::thread::id thread;
};

struct TimedRead {
  std::string param;
  double time = 0.0;
};

// A suite call that fails. `function` is a suite slot name; an empty target
// or name matches any. With a status of 0 the call succeeds but hands back a
// null handle or image.
struct Fault {
  std::string function;
  std::string target;
  std::string name;
  OfxStatus status = kOfxStatFailed;
};

// What the host does after the plug-in sets a parameter value.
enum class EchoMode {
  None,      // nothing
  Immediate, // instance changed on the writing thread, before the set returns
  Deferred,  // instance changed later on another thread (never blocks the set)
};

struct RenderRequest {
  double time = 0.0;
  OfxRectI window{0, 0, 0, 0};
  int cudaEnabled = 0;
  int openclEnabled = 0;
  int metalEnabled = 0;
  void* cudaStream = nullptr;
  void* openclQueue = nullptr;
  void* metalQueue = nullptr;
};

class Host {
public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The check of the file (no library for this machine, or damaged: refused
  // unloaded, naming it), dlopen (RTLD_NOW | RTLD_LOCAL), the two exports,
  // plug-in 0, set-host. A bundle refused after the load is closed again.
  bool open(const std::string& bundleBinary, std::string& error);
  // Drives a plug-in record linked into this process instead of a loaded
  // bundle (tests that inspect the plug-in's internal state).
  void attach(OfxPlugin* plugin);
  int numberOfPlugins() const;
  OfxPlugin* pluginAt(int index) const;
  OfxPlugin* plugin() const { return plugin_; }

  // One action through the plug-in's main entry.
  OfxStatus action(const char* name, const void* handle, OfxPropertySetHandle inArgs = nullptr,
                   OfxPropertySetHandle outArgs = nullptr);

  OfxStatus load() { return action(kOfxActionLoad, nullptr); }
  OfxStatus describe() { return action(kOfxActionDescribe, descriptor_.handle()); }
  // A fresh descriptor for the context (not yet described in it).
  Effect* newContextDescriptor(const std::string& context);
  // A fresh descriptor for the context, described in it.
  OfxStatus describeInContext(const std::string& context);
  // Load, describe and describe in the filter context.
  OfxStatus prepare();

  Effect& descriptor() { return descriptor_; }
  Effect* contextDescriptor(const std::string& context) const;

  // An instance copied from the context's descriptor (parameters at their
  // defaults, both clips), then the create action. The instance stays owned
  // by the host whatever the status.
  Effect* newInstance(const std::string& context = kOfxImageEffectContextFilter);
  OfxStatus createInstance(Effect* instance) { return action(kOfxActionCreateInstance, instance->handle()); }
  OfxStatus destroyInstance(Effect* instance) { return action(kOfxActionDestroyInstance, instance->handle()); }
  OfxStatus render(Effect* instance, const RenderRequest& request);
  // Instance changed for a parameter, with a reason (empty: none given).
  OfxStatus paramChanged(Effect* instance, const std::string& param, const std::string& reason);

  // The frame rate instances report; NaN is allowed, `omitFrameRate` leaves
  // the property out.
  double frameRate = 24.0;
  bool omitFrameRate = false;
  // The project's frame rate changed: the instance reports `rate` from now on.
  void changeFrameRate(Effect* instance, double rate);
  // Parameters left out of new instances.
  std::vector<std::string> omittedParams;

  // Faults and withholding.
  void withholdSuite(const std::string& name) { withheld_.push_back(name); }
  void addFault(const Fault& fault);
  void clearFaults();
  // The status of a matching fault, when there is one.
  bool faultFor(const char* function, const std::string& target, const std::string& name, OfxStatus& status) const;

  void setEchoMode(EchoMode mode, const std::string& reason);
  void drainEchoes();

  // Called at the start of every suite call, outside the host lock, with the
  // slot name and the property, parameter or clip name (may be empty); a
  // test latches a call here to hold a render.
  std::function<void(const std::string& function, const std::string& name)> onSuiteCall;

  // Records.
  std::vector<SuiteCall> calls() const;
  std::vector<SuiteFetch> fetches() const;
  std::vector<Message> messages() const;
  std::vector<ParamWrite> writes() const;
  std::vector<TimedRead> timedReads() const;
  void clearRecords();
  int memorySuiteCalls() const { return memoryCalls_.load(); }

  // Images handed out and given back, over every clip.
  int imagesFetched() const;
  int imagesReleased() const;

  std::recursive_mutex& lock() const { return lock_; }
  OfxHost* ofxHost() { return &ofxHost_; }
  PropertySet& hostProps() { return hostProps_; }

  // Used by the suite functions.
  void record(SuiteCall call);
  void recordFetch(const char* name, int version);
  void recordMessage(Message message);
  void recordWrite(ParamWrite write);
  void recordTimedRead(TimedRead read);
  void countMemoryCall() { ++memoryCalls_; }
  bool isWithheld(const char* name) const;
  void notifySuiteCall(const std::string& function, const std::string& name);
  void echoParamWrite(Param* param);
  bool knownImage(PropertySet* props) const;

private:
  mutable std::recursive_mutex lock_;
  PropertySet hostProps_;
  OfxHost ofxHost_{};
  void* library_ = nullptr;
  int (*getNumberOfPlugins_)() = nullptr;
  OfxPlugin* (*getPlugin_)(int) = nullptr;
  OfxPlugin* plugin_ = nullptr;

  Effect descriptor_;
  std::vector<std::unique_ptr<Effect>> contextDescriptors_;
  std::vector<std::unique_ptr<Effect>> instances_;
  std::vector<std::unique_ptr<PropertySet>> argSets_;

  std::vector<std::string> withheld_;
  std::vector<Fault> faults_;
  std::vector<SuiteCall> calls_;
  std::vector<SuiteFetch> fetches_;
  std::vector<Message> messages_;
  std::vector<ParamWrite> writes_;
  std::vector<TimedRead> timedReads_;
  std::atomic<int> memoryCalls_{0};

  EchoMode echoMode_ = EchoMode::None;
  std::string echoReason_;
  std::mutex echoLock_;
  std::vector<std::thread> echoThreads_;
};

// The host that suite calls without a handle (messages) report to: the one
// that opened the plug-in last.
Host* ActiveHost();

// CPU image of float RGBA (or the given components and depth) over `bounds`,
// zero-filled, with the given row bytes (0: tight). The data names the bottom
// row; each row above lies row bytes further, before it when they are negative.
std::shared_ptr<Image> MakeCpuImage(Host& host, const std::string& tag, const OfxRectI& bounds, int rowBytes = 0,
                                    const std::string& components = kOfxImageComponentRGBA,
                                    const std::string& depth = kOfxBitDepthFloat);
// GPU image: the data property is an opaque token.
std::shared_ptr<Image> MakeGpuImage(Host& host, const std::string& tag, const OfxRectI& bounds, int rowBytes,
                                    void* token);

// The bundle's binary in this build tree (set by CMake for tests and tools).
std::string BuiltBundleBinary();
std::string BuiltBundleFolder();

} // namespace KalvOfxHost
