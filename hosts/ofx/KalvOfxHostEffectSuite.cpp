// The image effect suite: property and parameter sets of effects, clips and
// the images lent to renders. A fault with status 0 hands back a null handle
// or image with success.
#include <cstdarg>
#include <cstdio>

#include "hosts/ofx/KalvOfxHost.h"
#include "hosts/ofx/KalvOfxHostSuites.h"

namespace KalvOfxHost {
namespace {

// Formats a handle with %p for the value field of call records, so tests can compare a returned
// handle with the one they hold.
std::string PointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// Calls the test hook before taking the host lock, so a hook that holds the call does not also
// hold the lock. It then hands back the effect's property set unless a fault matches the effect's
// tag. A fault with status 0 gives a null handle with success. Every call that gets past the
// handle check is recorded with the handle as text.
OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* out) {
  Effect* effect = Effect::from(h);
  if (effect == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  Host* host = effect->props().host();
  host->notifySuiteCall("getPropertySet", "");
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  *out = host->faultFor("getPropertySet", effect->tag(), "", status) ? nullptr : effect->props().handle();
  host->record({"getPropertySet", effect->tag(), "", 0, PointerText(*out), status});
  return status;
}

// Same pattern as getPropertySet, for the effect's parameter set: faults match the effect's tag
// and the record carries the returned handle.
OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* out) {
  Effect* effect = Effect::from(h);
  if (effect == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  Host* host = effect->props().host();
  host->notifySuiteCall("getParamSet", "");
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  *out = host->faultFor("getParamSet", effect->tag(), "", status) ? nullptr : effect->params().handle();
  host->record({"getParamSet", effect->tag(), "", 0, PointerText(*out), status});
  return status;
}

// Defining a name that already exists returns that clip, not a second one. On an instance or a
// matching fault no clip is made. The record names the clip but carries no handle text.
OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  Effect* effect = Effect::from(h);
  if (effect == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  Host* host = effect->props().host();
  host->notifySuiteCall("clipDefine", name);
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  Clip* clip = nullptr;
  if (effect->isInstance()) {
    status = kOfxStatErrBadHandle; // clips are defined on descriptors only
  } else if (!host->faultFor("clipDefine", effect->tag(), name, status)) {
    clip = effect->findClip(name);
    if (clip == nullptr) clip = effect->addClip(name);
  }
  // Once past the handle check, a given props pointer is always written: the clip's set on
  // success, null otherwise.
  if (props != nullptr) *props = clip != nullptr ? clip->props().handle() : nullptr;
  host->record({"clipDefine", effect->tag(), name, 0, "", status});
  return status;
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clipOut,
                        OfxPropertySetHandle* props) {
  Effect* effect = Effect::from(h);
  if (effect == nullptr || name == nullptr || clipOut == nullptr) return kOfxStatErrBadHandle;
  Host* host = effect->props().host();
  host->notifySuiteCall("clipGetHandle", name);
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  Clip* clip = nullptr;
  // An unknown clip name gives kOfxStatErrUnknown. A matching fault gives its own status, 0
  // included. In both cases both outs are null.
  if (!host->faultFor("clipGetHandle", effect->tag(), name, status)) {
    clip = effect->findClip(name);
    if (clip == nullptr) status = kOfxStatErrUnknown;
  }
  *clipOut = clip != nullptr ? clip->handle() : nullptr;
  if (props != nullptr) *props = clip != nullptr ? clip->props().handle() : nullptr;
  host->record({"clipGetHandle", effect->tag(), name, 0, PointerText(*clipOut), status});
  return status;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* out) {
  Clip* clip = Clip::from(h);
  if (clip == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  Host* host = clip->props().host();
  host->notifySuiteCall("clipGetPropertySet", clip->name());
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  *out = host->faultFor("clipGetPropertySet", clip->name(), "", status) ? nullptr : clip->props().handle();
  host->record({"clipGetPropertySet", clip->name(), "", 0, "", status});
  return status;
}

// The region argument is ignored; the clip's whole image is lent.
OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out) {
  Clip* clip = Clip::from(h);
  if (clip == nullptr || out == nullptr) return kOfxStatErrBadHandle;
  Host* host = clip->props().host();
  host->notifySuiteCall("clipGetImage", clip->name());
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  *out = nullptr;
  // The request time is appended before the fault check, so faulted and imageless fetches still
  // show in fetchTimes.
  clip->fetchTimes.push_back(time);
  if (!host->faultFor("clipGetImage", clip->name(), "", status)) {
    // Only a successful hand-out raises the image's fetched count. A clip with no image returns
    // the clip's nullImageStatus with a null out, so a test picks how a missing image reads.
    if (clip->image) {
      ++clip->image->fetched;
      *out = clip->image->handle();
    } else {
      status = clip->nullImageStatus;
    }
  }
  host->record({"clipGetImage", clip->name(), "", 0, PointerText(*out), status});
  return status;
}

OfxStatus clipReleaseImage(OfxPropertySetHandle h) {
  PropertySet* props = PropertySet::from(h);
  // A null handle falls back to the active host, so the bad release is still recorded. A handle
  // the host did not lend is refused without touching any count.
  Host* host = props != nullptr ? props->host() : ActiveHost();
  if (host == nullptr) return kOfxStatErrBadHandle;
  host->notifySuiteCall("clipReleaseImage", "");
  std::lock_guard<std::recursive_mutex> guard(host->lock());
  OfxStatus status = kOfxStatOK;
  if (props == nullptr || !host->knownImage(props)) {
    status = kOfxStatErrBadHandle;
  } else {
    // Releases are counted, not paired with fetches: releasing the same image twice counts twice.
    ++props->image()->released;
  }
  host->record({"clipReleaseImage", props != nullptr ? props->tag() : "<null>", "", 0, "", status});
  return status;
}

// Reports the bounds of the clip's current image as doubles at any time, e.g. {0,0,1920,1080}
// becomes {0.0,0.0,1920.0,1080.0}. A clip with no image fails. It calls no hook, checks no fault
// and records nothing.
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* bounds) {
  Clip* clip = Clip::from(h);
  if (clip == nullptr || bounds == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard<std::recursive_mutex> guard(clip->props().host()->lock());
  if (!clip->image) return kOfxStatFailed;
  const OfxRectI& b = clip->image->bounds;
  *bounds = OfxRectD{double(b.x1), double(b.y1), double(b.x2), double(b.y2)};
  return kOfxStatOK;
}

// Always answers that the render should go on.
int abortRender(OfxImageEffectHandle) { return 0; }

// Image memory is not lent by this host.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t, OfxImageMemoryHandle* handle) {
  // The handle is nulled before failing, so a caller that reads it gets null rather than what it
  // held.
  if (handle != nullptr) *handle = nullptr;
  return kOfxStatErrMemory;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle) { return kOfxStatErrBadHandle; }
OfxStatus imageMemoryLock(OfxImageMemoryHandle, void** ptr) {
  if (ptr != nullptr) *ptr = nullptr;
  return kOfxStatErrBadHandle;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) { return kOfxStatErrBadHandle; }

// Positional initialisation: each function fills the struct slot in declaration order, so the
// order here must match the suite struct.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    getPropertySet,   getParamSet,   clipDefine,       clipGetHandle,   clipGetPropertySet,
    clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition, abortRender,
    imageMemoryAlloc, imageMemoryFree, imageMemoryLock, imageMemoryUnlock,
};

// A plug-in that allocates through the memory suite breaks this host's
// accounting: every call is counted (tests require none) and fails.
OfxStatus memoryAlloc(void*, size_t, void** data) {
  // With no active host the call still fails but goes uncounted.
  if (Host* host = ActiveHost()) host->countMemoryCall();
  if (data != nullptr) *data = nullptr;
  return kOfxStatErrMemory;
}
OfxStatus memoryFree(void*) {
  if (Host* host = ActiveHost()) host->countMemoryCall();
  return kOfxStatErrBadHandle;
}
const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// Formats into a 2048-byte buffer; vsnprintf cuts longer text at 2047 characters. A null type or
// id is recorded as <null>. There is no fault check, so the call succeeds whenever a host is
// active.
OfxStatus message(void*, const char* type, const char* id, const char* format, ...) {
  Host* host = ActiveHost();
  if (host == nullptr) return kOfxStatFailed;
  char text[2048] = "";
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  host->notifySuiteCall("message", id != nullptr ? id : "");
  host->recordMessage({type != nullptr ? type : "<null>", id != nullptr ? id : "<null>", text});
  return kOfxStatOK;
}
const OfxMessageSuiteV1 kMessageSuite = {message};

} // namespace

// The tables are namespace-scope constants, so these references stay valid for the life of the
// process.
const OfxImageEffectSuiteV1& ImageEffectSuite() { return kImageEffectSuite; }
const OfxMemorySuiteV1& MemorySuite() { return kMemorySuite; }
const OfxMessageSuiteV1& MessageSuite() { return kMessageSuite; }

} // namespace KalvOfxHost
