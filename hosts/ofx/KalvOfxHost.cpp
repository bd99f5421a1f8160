/*
 * Loads an OFX plug-in bundle and drives it through its actions as a host would, recording what
 * the plug-in asks of the host. The plug-in reaches the host through fetchSuite, which finds the
 * Host from the host property set and hands out only version 1 of five suites, skipping withheld
 * ones. prepare runs load, describe and then describe-in-context for the filter context. Instances
 * copy a context descriptor's clips, params and defaults. Render and parameter-change calls build
 * argument sets that the host keeps. Armed faults, recorded calls and optional echoing of param
 * writes as instance-changed actions let callers check the plug-in, and a recursive mutex guards
 * the shared lists.
 */
#include "hosts/ofx/KalvOfxHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

#include "hosts/ofx/KalvOfxHostSuites.h"
#include "platform/os/KalvLibraryCheck.h"
#include "platform/os/KalvOs.h"

namespace KalvOfxHost {
namespace {

// Holds the host the plug-in was most recently given. It is reset only by a host that still holds
// it.
std::atomic<Host*> gActiveHost{nullptr};

const void* FetchSuite(OfxPropertySetHandle hostHandle, const char* name, int version) {
  // If the handle maps to no property set or host, or the name is null, no suite is returned.
  PropertySet* props = PropertySet::from(hostHandle);
  Host* host = props != nullptr ? props->host() : nullptr;
  if (host == nullptr || name == nullptr) return nullptr;
  // The fetch is recorded before the version and withheld checks, so refused requests also appear
  // in fetches().
  host->recordFetch(name, version);
  if (version != 1 || host->isWithheld(name)) return nullptr;
  const std::string suite = name;
  if (suite == kOfxPropertySuite) return &PropertySuite();
  if (suite == kOfxImageEffectSuite) return &ImageEffectSuite();
  if (suite == kOfxParameterSuite) return &ParameterSuite();
  if (suite == kOfxMemorySuite) return &MemorySuite();
  if (suite == kOfxMessageSuite) return &MessageSuite();
  return nullptr;
}

// An empty pattern in a fault matches any value; otherwise the match must be exact.
bool Matches(const std::string& pattern, const std::string& value) { return pattern.empty() || pattern == value; }

// Unknown components or an unknown depth contribute 0, so the product is 0. For example, RGBA
// float gives 4 x 4 = 16, and RGB half gives 3 x 2 = 6.
int BytesPerPixel(const std::string& components, const std::string& depth) {
  const int channels = components == kOfxImageComponentRGBA ? 4
                       : components == kOfxImageComponentRGB ? 3
                       : components == kOfxImageComponentAlpha ? 1
                                                                : 0;
  const int bytes = depth == kOfxBitDepthFloat ? 4
                    : (depth == kOfxBitDepthHalf || depth == kOfxBitDepthShort) ? 2
                    : depth == kOfxBitDepthByte ? 1
                                                : 0;
  return channels * bytes;
}

} // namespace

Host* ActiveHost() { return gActiveHost.load(); }

Host::Host() : hostProps_(this, "host"), descriptor_(this, "descriptor", false) {
  // The host property set's handle is the value the plug-in passes back to fetchSuite.
  ofxHost_.host = hostProps_.handle();
  ofxHost_.fetchSuite = &FetchSuite;
  hostProps_.setString(kOfxPropName, 0, "com.kalvotype.StandInHost");
  hostProps_.setString(kOfxPropLabel, 0, "Kalvotype stand-in host");
  hostProps_.setString(kOfxPropType, 0, kOfxTypeImageEffectHost);
  descriptor_.props().setString(kOfxPropType, 0, kOfxTypeImageEffect);
}

Host::~Host() {
  // Echo threads call paramChanged on instances, so they are joined before anything is torn down.
  drainEchoes();
  // The plug-in outlives this host in the process: destroy every instance
  // handed to it, so none stays registered under an address that a later
  // host may reuse. Unknown handles are answered with OK.
  clearFaults();
  // Faults, the suite-call callback and echoing are switched off first, so the destroy actions
  // below run without armed failures and start no new echo threads.
  onSuiteCall = nullptr;
  setEchoMode(EchoMode::None, "");
  if (plugin_ != nullptr) {
    for (const auto& instance : instances_) action(kOfxActionDestroyInstance, instance->handle());
  }
  Host* self = this;
  // Clears the active host only if it is still this one, so a newer host stays registered.
  gActiveHost.compare_exchange_strong(self, nullptr);
  // The library stays loaded: its static destructors must not run while a
  // test's other hosts may still hold its handles. The process ends soon.
}

bool Host::open(const std::string& bundleBinary, std::string& error) {
  if (!KalvOs::CheckLoadableLibrary(bundleBinary, error)) return false;
  // The path names a file, as the check read it; never one for the loader to search for.
  library_ = dlopen(KalvOs::LoadableFilePath(bundleBinary).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "dlopen failed";
    return false;
  }
  // Nothing of a refused bundle has been handed a host: it is closed at once.
  auto refuse = [this, &error](const char* why) {
    error = why;
    dlclose(library_);
    library_ = nullptr;
    getNumberOfPlugins_ = nullptr;
    getPlugin_ = nullptr;
    plugin_ = nullptr;
    return false;
  };
  getNumberOfPlugins_ = reinterpret_cast<int (*)()>(dlsym(library_, "OfxGetNumberOfPlugins"));
  getPlugin_ = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(library_, "OfxGetPlugin"));
  if (getNumberOfPlugins_ == nullptr || getPlugin_ == nullptr)
    return refuse("the bundle does not export OfxGetNumberOfPlugins and OfxGetPlugin");
  // Only plug-in 0 is bound to this host.
  plugin_ = getPlugin_(0);
  if (plugin_ == nullptr || plugin_->setHost == nullptr || plugin_->mainEntry == nullptr)
    return refuse("plug-in 0 is missing or incomplete");
  // The active host is stored before setHost, so anything the plug-in does inside setHost through
  // ActiveHost already sees this host.
  gActiveHost.store(this);
  plugin_->setHost(&ofxHost_);
  return true;
}

void Host::attach(OfxPlugin* plugin) {
  // The plugin must be non-null and must have setHost; neither is checked here.
  plugin_ = plugin;
  gActiveHost.store(this);
  plugin_->setHost(&ofxHost_);
}

int Host::numberOfPlugins() const { return getNumberOfPlugins_ != nullptr ? getNumberOfPlugins_() : 0; }
OfxPlugin* Host::pluginAt(int index) const { return getPlugin_ != nullptr ? getPlugin_(index) : nullptr; }

OfxStatus Host::action(const char* name, const void* handle, OfxPropertySetHandle inArgs,
                       OfxPropertySetHandle outArgs) {
  // Without a bound plug-in, every action answers kOfxStatErrFatal.
  if (plugin_ == nullptr) return kOfxStatErrFatal;
  return plugin_->mainEntry(name, handle, inArgs, outArgs);
}

Effect* Host::newContextDescriptor(const std::string& context) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Descriptors are kept in creation order, and each one starts from the general descriptor's
  // properties as they stand at this call.
  contextDescriptors_.push_back(std::make_unique<Effect>(this, "descriptor:" + context, false));
  Effect* effect = contextDescriptors_.back().get();
  effect->props().copyFrom(descriptor_.props());
  effect->props().setString(kOfxImageEffectPropContext, 0, context);
  return effect;
}

OfxStatus Host::describeInContext(const std::string& context) {
  Effect* effect = newContextDescriptor(context);
  PropertySet* args = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The argument set is stored in argSets_ so its handle stays valid after the action returns.
    // The lock covers only the list, not the action itself.
    argSets_.push_back(std::make_unique<PropertySet>(this, "describeInContextArgs"));
    args = argSets_.back().get();
  }
  args->setString(kOfxImageEffectPropContext, 0, context);
  return action(kOfxImageEffectActionDescribeInContext, effect->handle(), args->handle());
}

OfxStatus Host::prepare() {
  OfxStatus status = load();
  if (status == kOfxStatOK) status = describe();
  if (status == kOfxStatOK) status = describeInContext(kOfxImageEffectContextFilter);
  return status;
}

Effect* Host::contextDescriptor(const std::string& context) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The search runs newest first, so describing the same context again makes the later descriptor
  // win.
  for (auto it = contextDescriptors_.rbegin(); it != contextDescriptors_.rend(); ++it) {
    if ((*it)->props().getString(kOfxImageEffectPropContext) == context) return it->get();
  }
  return nullptr;
}

Effect* Host::newInstance(const std::string& context) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The recursive mutex lets contextDescriptor take the same lock again while this one is held.
  Effect* source = contextDescriptor(context);
  instances_.push_back(
      std::make_unique<Effect>(this, "instance" + std::to_string(instances_.size() + 1), true));
  Effect* instance = instances_.back().get();
  instance->props().setString(kOfxPropType, 0, kOfxTypeImageEffectInstance);
  instance->props().setString(kOfxImageEffectPropContext, 0, context);
  instance->props().setInt(kOfxPropIsInteractive, 0, 0);
  if (!omitFrameRate) instance->props().setDouble(kOfxImageEffectPropFrameRate, 0, frameRate);
  // With no descriptor for the context, the instance gets only the basic properties above and no
  // clips or params.
  if (source == nullptr) return instance;
  for (const auto& clip : source->clips()) instance->addClip(clip->name())->props().copyFrom(clip->props());
  for (const auto& param : source->params().params()) {
    if (std::find(omittedParams.begin(), omittedParams.end(), param->name()) != omittedParams.end()) continue;
    Param* copy = instance->params().add(param->type(), param->name());
    copy->props().copyFrom(param->props());
    const PropertySet& props = param->props();
    // Defaults become the parameter's current value. Strings take the text, double and RGB take
    // every dimension, other types take only the first integer, and a type with no default stays
    // empty.
    const int dimension = props.dimension(kOfxParamPropDefault);
    if (param->type() == kOfxParamTypeString) {
      copy->text = props.getString(kOfxParamPropDefault);
    } else if (param->type() == kOfxParamTypeDouble || param->type() == kOfxParamTypeRGB) {
      for (int i = 0; i < dimension; ++i) copy->numbers.push_back(props.getDouble(kOfxParamPropDefault, i));
    } else if (dimension > 0) {
      copy->numbers.push_back(props.getInt(kOfxParamPropDefault));
    }
  }
  return instance;
}

void Host::changeFrameRate(Effect* instance, double rate) {
  instance->props().setDouble(kOfxImageEffectPropFrameRate, 0, rate);
}

OfxStatus Host::render(Effect* instance, const RenderRequest& request) {
  PropertySet* args = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    argSets_.push_back(std::make_unique<PropertySet>(this, "renderArgs"));
    args = argSets_.back().get();
  }
  args->setDouble(kOfxPropTime, 0, request.time);
  // The window is sent as x1, y1, x2, y2. The render scale is always 1,1 and no field is rendered.
  args->setInts(kOfxImageEffectPropRenderWindow,
                {request.window.x1, request.window.y1, request.window.x2, request.window.y2});
  args->setDouble(kOfxImageEffectPropRenderScale, 0, 1.0);
  args->setDouble(kOfxImageEffectPropRenderScale, 1, 1.0);
  args->setString(kOfxImageEffectPropFieldToRender, 0, "OfxImageFieldNone");
  args->setInt(kOfxImageEffectPropCudaEnabled, 0, request.cudaEnabled);
  args->setInt(kOfxImageEffectPropOpenCLEnabled, 0, request.openclEnabled);
  args->setInt(kOfxImageEffectPropMetalEnabled, 0, request.metalEnabled);
  // A stream or queue is set only when its API is enabled, so a disabled API has no such property
  // at all.
  if (request.cudaEnabled) args->setPointer(kOfxImageEffectPropCudaStream, 0, request.cudaStream);
  if (request.openclEnabled) args->setPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, request.openclQueue);
  if (request.metalEnabled) args->setPointer(kOfxImageEffectPropMetalCommandQueue, 0, request.metalQueue);
  return action(kOfxImageEffectActionRender, instance->handle(), args->handle());
}

OfxStatus Host::paramChanged(Effect* instance, const std::string& param, const std::string& reason) {
  PropertySet* args = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    argSets_.push_back(std::make_unique<PropertySet>(this, "changeArgs"));
    args = argSets_.back().get();
  }
  args->setString(kOfxPropType, 0, kOfxTypeParameter);
  args->setString(kOfxPropName, 0, param);
  // An empty reason leaves the property unset rather than set to an empty string.
  if (!reason.empty()) args->setString(kOfxPropChangeReason, 0, reason);
  args->setDouble(kOfxPropTime, 0, 0.0);
  return action(kOfxActionInstanceChanged, instance->handle(), args->handle());
}

void Host::addFault(const Fault& fault) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  faults_.push_back(fault);
}

void Host::clearFaults() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  faults_.clear();
}

bool Host::faultFor(const char* function, const std::string& target, const std::string& name,
                    OfxStatus& status) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const Fault& fault : faults_) {
    // The first matching fault wins, in the order faults were added. The function name must match
    // exactly.
    if (fault.function == function && Matches(fault.target, target) && Matches(fault.name, name)) {
      status = fault.status;
      return true;
    }
  }
  return false;
}

void Host::setEchoMode(EchoMode mode, const std::string& reason) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  echoMode_ = mode;
  echoReason_ = reason;
}

void Host::echoParamWrite(Param* param) {
  EchoMode mode;
  std::string reason;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Mode and reason are copied under the lock and then used outside it, so a concurrent
    // setEchoMode does not change a write already in progress.
    mode = echoMode_;
    reason = echoReason_;
  }
  Effect* instance = param->owner();
  // Writes on descriptors never echo.
  if (mode == EchoMode::None || !instance->isInstance()) return;
  const std::string name = param->name();
  if (mode == EchoMode::Immediate) {
    // Immediate mode runs the instance-changed action on the calling thread, nested inside the
    // plug-in's own param write.
    paramChanged(instance, name, reason);
    return;
  }
  std::lock_guard<std::mutex> guard(echoLock_);
  // Otherwise the action runs on a new thread, which is stored so drainEchoes can join it. The
  // lambda holds raw this and instance pointers, and the destructor drains these threads before
  // anything else.
  echoThreads_.emplace_back([this, instance, name, reason] { paramChanged(instance, name, reason); });
}

void Host::drainEchoes() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(echoLock_);
    // The list is swapped out under the lock and joined outside it. An echo that causes another
    // write can therefore add threads without waiting on this lock; threads added that way are not
    // joined by this call.
    threads.swap(echoThreads_);
  }
  for (std::thread& thread : threads) thread.join();
}

void Host::notifySuiteCall(const std::string& function, const std::string& name) {
  if (onSuiteCall) onSuiteCall(function, name);
}

void Host::record(SuiteCall call) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  calls_.push_back(std::move(call));
}
void Host::recordFetch(const char* name, int version) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  fetches_.push_back({name, version});
}
void Host::recordMessage(Message message) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  messages_.push_back(std::move(message));
}
void Host::recordWrite(ParamWrite write) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  writes_.push_back(std::move(write));
}
void Host::recordTimedRead(TimedRead read) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  timedReads_.push_back(std::move(read));
}
bool Host::isWithheld(const char* name) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return std::find(withheld_.begin(), withheld_.end(), name) != withheld_.end();
}
bool Host::knownImage(PropertySet* props) const { return props->image() != nullptr; }

// The records are returned as copies, so callers can read them while the plug-in keeps adding
// more.
std::vector<SuiteCall> Host::calls() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return calls_;
}
std::vector<SuiteFetch> Host::fetches() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return fetches_;
}
std::vector<Message> Host::messages() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return messages_;
}
std::vector<ParamWrite> Host::writes() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return writes_;
}
std::vector<TimedRead> Host::timedReads() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return timedReads_;
}
void Host::clearRecords() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  calls_.clear();
  fetches_.clear();
  messages_.clear();
  writes_.clear();
  timedReads_.clear();
}

int Host::imagesFetched() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int total = 0;
  for (const auto& instance : instances_) {
    // Only instances' clips are counted, and a clip without an image counts zero.
    for (const auto& clip : instance->clips()) total += clip->image ? clip->image->fetched : 0;
  }
  return total;
}

int Host::imagesReleased() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int total = 0;
  for (const auto& instance : instances_) {
    for (const auto& clip : instance->clips()) total += clip->image ? clip->image->released : 0;
  }
  return total;
}

std::shared_ptr<Image> MakeCpuImage(Host& host, const std::string& tag, const OfxRectI& bounds, int rowBytes,
                                    const std::string& components, const std::string& depth) {
  auto image = std::make_shared<Image>(&host, tag);
  const int bpp = BytesPerPixel(components, depth);
  // Computed in long long so that x2 - x1 cannot overflow an int.
  const long long width = static_cast<long long>(bounds.x2) - bounds.x1;
  const long long height = static_cast<long long>(bounds.y2) - bounds.y1;
  // Negative sizes count as zero. For example, bounds 0,0 to 10,4 in RGBA byte give tight 40; with
  // rowBytes 0 the pitch is 40, so the block is 160 bytes.
  const long long tight = std::max(0LL, width) * bpp;
  const int pitch = rowBytes != 0 ? rowBytes : static_cast<int>(tight);
  const long long magnitude = std::llabs(static_cast<long long>(pitch));
  image->block.assign(static_cast<size_t>(magnitude * std::max(0LL, height)), 0);
  // The data property names the lower-left pixel; bottom-up rows start at the
  // block's end.
  image->data = image->block.data();
  // For example, pitch -40 and height 4 move data 120 bytes in, to the start of the block's last
  // row.
  if (pitch < 0 && height > 0) image->data += magnitude * (height - 1);
  image->bounds = bounds;
  image->rowBytes = pitch;
  image->bytesPerPixel = bpp;
  PropertySet& p = image->props();
  p.setString(kOfxPropType, 0, kOfxTypeImage);
  p.setPointer(kOfxImagePropData, 0, image->data);
  p.setInts(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
  p.setInts(kOfxImagePropRegionOfDefinition, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
  // The signed pitch is published, so the plug-in sees negative row bytes for bottom-up images.
  p.setInt(kOfxImagePropRowBytes, 0, pitch);
  p.setString(kOfxImageEffectPropComponents, 0, components);
  p.setString(kOfxImageEffectPropPixelDepth, 0, depth);
  p.setString(kOfxImageEffectPropPreMultiplication, 0, "OfxImagePreMultiplied");
  p.setDouble(kOfxImagePropPixelAspectRatio, 0, 1.0);
  return image;
}

std::shared_ptr<Image> MakeGpuImage(Host& host, const std::string& tag, const OfxRectI& bounds, int rowBytes,
                                    void* token) {
  auto image = std::make_shared<Image>(&host, tag);
  // The token becomes the data pointer and no buffer is allocated, so the image owns no pixel
  // memory.
  image->data = static_cast<unsigned char*>(token);
  image->bounds = bounds;
  image->rowBytes = rowBytes;
  // Fixed at 16 bytes to match the RGBA float format published below.
  image->bytesPerPixel = 16;
  PropertySet& p = image->props();
  p.setString(kOfxPropType, 0, kOfxTypeImage);
  p.setPointer(kOfxImagePropData, 0, token);
  p.setInts(kOfxImagePropBounds, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
  p.setInt(kOfxImagePropRowBytes, 0, rowBytes);
  p.setString(kOfxImageEffectPropComponents, 0, kOfxImageComponentRGBA);
  p.setString(kOfxImageEffectPropPixelDepth, 0, kOfxBitDepthFloat);
  return image;
}

std::string BuiltBundleFolder() { return KALV_OFX_BUNDLE_DIR; }
// Both paths come from a build-time macro, and only the Linux x86-64 binary path is formed.
std::string BuiltBundleBinary() { return std::string(KALV_OFX_BUNDLE_DIR) + "/Contents/Linux-x86-64/kalvotype.ofx"; }

} // namespace KalvOfxHost
