/*
 * Implements reference counting with atomic counts, per-thread nested autorelease pools, and the
 * string, error, URL and bundle objects built on them. Each pool remembers the pool it replaced on
 * its thread and restores it when destroyed, so autorelease lands in the innermost open pool.
 * Objects report creation and destruction to KalvMetalStandInState by kind, for the live-object
 * counts.
 */
#include "platform/metal/KalvFoundationStandIn.h"

#include <sys/stat.h>

#include <new>
#include <vector>

#include "platform/metal/KalvMetalStandInState.h"

namespace {

// Per thread, so a pool only ever collects objects autoreleased on the thread that opened it.
thread_local NSAutoreleasePool* tInnermostPool = nullptr;

using PoolList = std::vector<NSObject*>;

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- NSObject ----

NSObject::NSObject(KalvObjectKind kind) : kind_(kind) { KalvMetalStandInState::CountCreated(kind); }

NSObject::~NSObject() { KalvMetalStandInState::CountDestroyed(kind_); }

NSObject* NSObject::retain() {
  // An increment needs no ordering; the acq_rel decrement in DropReference makes writes made
  // through every reference visible before the last owner deletes.
  refs_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void NSObject::release() {
  if (DropReference()) delete this;
}

bool NSObject::DropReference() { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

NSObject* NSObject::autorelease() {
  NSAutoreleasePool* pool = tInnermostPool;
  if (pool == nullptr) {
    KalvMetalStandInState::CountAutoreleasedWithoutPool();
    return this;
  }
  try {
    // push_back can throw bad_alloc; the object is then counted and left unreleased, like one
    // autoreleased with no pool.
    static_cast<PoolList*>(pool->objects_)->push_back(this);
  } catch (const std::bad_alloc&) {
    KalvMetalStandInState::CountAutoreleasedWithoutPool();  // leaked, as without a pool
  }
  return this;
}

// ---- NSAutoreleasePool ----

NSAutoreleasePool::NSAutoreleasePool()
    : outer_(tInnermostPool), objects_(new (std::nothrow) PoolList()) {
  tInnermostPool = this;
}

NSAutoreleasePool::~NSAutoreleasePool() {
  PoolList* list = static_cast<PoolList*>(objects_);
  // Releasing may destroy objects whose own clean-up autoreleases more, so
  // drain until the list stays empty.
  while (list != nullptr && !list->empty()) {
    // Swapping into a local lets releases that autorelease again append to the emptied list, which
    // the next round drains.
    PoolList batch;
    batch.swap(*list);
    for (NSObject* object : batch) object->release();
  }
  delete list;
  // Restores the pool that was innermost when this one was made.
  tInnermostPool = outer_;
}

// ---- NSString ----

NSString::NSString(const char* text) : NSObject(KalvObjectKind::String), text_(text) {}

NSString* KalvNewOwnedString(const char* text) {
  // Unlike stringWithUTF8String, a null text gives an empty string, and the caller owns the
  // result; nothrow new may give null.
  return new (std::nothrow) NSString(text != nullptr ? text : "");
}

NSString* NSString::stringWithUTF8String(const char* text) {
  if (text == nullptr) return nullptr;
  return KalvAutorelease(new (std::nothrow) NSString(text));
}

// ---- NSError ----

NSError::NSError(long code, const char* description)
    : NSObject(KalvObjectKind::Error),
      code_(code),
      description_(KalvNewOwnedString(description)) {}

NSError::~NSError() { KalvReleaseAndClear(description_); }

NSError* NSError::errorWithDescription(long code, const char* description) {
  return KalvAutorelease(KalvNewOwnedError(code, description));
}

NSError* KalvNewOwnedError(long code, const char* description) {
  NSError* error = new (std::nothrow) NSError(code, description);
  // If the description string could not be allocated, the error is released and null comes back
  // instead of an error without a description.
  if (error != nullptr && error->description_ == nullptr) KalvReleaseAndClear(error);
  return error;
}

// ---- NSURL ----

NSURL::NSURL(NSString* path) : NSObject(KalvObjectKind::URL), path_(KalvRetain(path)) {}

NSURL::~NSURL() { KalvReleaseAndClear(path_); }

NSURL* NSURL::fileURLWithPath(NSString* path) {
  if (path == nullptr) return nullptr;
  return KalvAutorelease(new (std::nothrow) NSURL(path));
}

// ---- NSBundle ----

NSBundle::NSBundle(const std::string& path) : NSObject(KalvObjectKind::Bundle), path_(path) {}

NSBundle* NSBundle::bundleWithPath(NSString* path) {
  // Anything that is not an existing folder, the empty path included, gives nil.
  if (path == nullptr || !IsFolder(path->UTF8String())) return nullptr;
  return KalvAutorelease(new (std::nothrow) NSBundle(path->UTF8String()));
}

NSBundle* NSBundle::bundleWithIdentifier(NSString* identifier) {
  if (identifier == nullptr) return nullptr;
  const std::string path = KalvMetalStandInState::RegisteredBundlePath(identifier->UTF8String());
  if (!IsFolder(path)) return nullptr;
  return KalvAutorelease(new (std::nothrow) NSBundle(path));
}

NSString* NSBundle::pathForResource(NSString* name, NSString* type) const {
  if (name == nullptr) return nullptr;
  std::string path = path_ + "/Contents/Resources/" + name->UTF8String();
  // An empty type adds no extension; name "kernels" with type "bin" looks for
  // <bundle>/Contents/Resources/kernels.bin.
  if (type != nullptr && type->UTF8String()[0] != '\0') path += std::string(".") + type->UTF8String();
  if (!IsFile(path)) return nullptr;
  return NSString::stringWithUTF8String(path.c_str());
}
