// Foundation stand-in: the reference-counted objects, autorelease pools,
// strings, errors, file URLs and bundles that the Metal back end uses.
//
// Ownership follows Cocoa: objects from new.../Create... calls are owned
// (release them once); everything else comes back autoreleased and lives
// until the innermost autorelease pool of the calling thread drains.
// An object autoreleased with no pool open is leaked, as on macOS, and
// counted (KalvMetalStandIn::AutoreleasedWithoutPool) so tests can catch it.
#pragma once

#include <atomic>
#include <string>

#define KALV_MTL_API __attribute__((visibility("default")))

// Kinds of object, for the live-object counts.
enum class KalvObjectKind : int {
  String,
  Error,
  URL,
  Bundle,
  Device,
  CommandQueue,
  CommandBuffer,
  ComputeEncoder,
  BlitEncoder,
  Buffer,
  Library,
  Function,
  PipelineState,
  Count
};

class KALV_MTL_API NSObject {
 public:
  NSObject* retain();
  void release();
  // Hands one reference to the innermost pool of this thread.
  NSObject* autorelease();
  unsigned long retainCount() const { return refs_.load(); }
  KalvObjectKind kind() const { return kind_; }

  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

 protected:
  explicit NSObject(KalvObjectKind kind);
  virtual ~NSObject();
  // Drops one reference without destroying: true when it was the last one,
  // and the caller must then delete the object.
  bool DropReference();

 private:
  std::atomic<unsigned long> refs_{1};
  KalvObjectKind kind_;
};

// Typed forms of retain and autorelease.
template <typename T>
T* KalvRetain(T* object) {
  if (object != nullptr) object->retain();
  return object;
}
template <typename T>
T* KalvAutorelease(T* object) {
  if (object != nullptr) object->autorelease();
  return object;
}
// Releases and clears an owned reference (nothing when null).
template <typename T>
void KalvReleaseAndClear(T*& object) {
  if (object != nullptr) object->release();
  object = nullptr;
}

// A scope that collects autoreleased objects of this thread and releases
// them when it ends (the @autoreleasepool block). Pools nest.
class KALV_MTL_API NSAutoreleasePool {
 public:
  NSAutoreleasePool();
  ~NSAutoreleasePool();
  NSAutoreleasePool(const NSAutoreleasePool&) = delete;
  NSAutoreleasePool& operator=(const NSAutoreleasePool&) = delete;

 private:
  NSAutoreleasePool* outer_;
  void* objects_;  // the pool's list
  friend class NSObject;
};

class KALV_MTL_API NSString : public NSObject {
 public:
  // Autoreleased; nil for a null text.
  static NSString* stringWithUTF8String(const char* text);
  const char* UTF8String() const { return text_.c_str(); }

 private:
  explicit NSString(const char* text);
  std::string text_;
  friend NSString* KalvNewOwnedString(const char* text);
};

// An owned string (for objects that keep their own).
KALV_MTL_API NSString* KalvNewOwnedString(const char* text);

class KALV_MTL_API NSError : public NSObject {
 public:
  // Autoreleased.
  static NSError* errorWithDescription(long code, const char* description);
  long code() const { return code_; }
  // Owned by the error.
  NSString* localizedDescription() const { return description_; }

 private:
  NSError(long code, const char* description);
  ~NSError() override;
  friend NSError* KalvNewOwnedError(long code, const char* description);
  long code_;
  NSString* description_;
};

// An owned error (for code that runs outside any autorelease pool).
KALV_MTL_API NSError* KalvNewOwnedError(long code, const char* description);

class KALV_MTL_API NSURL : public NSObject {
 public:
  // Autoreleased; nil for a nil path.
  static NSURL* fileURLWithPath(NSString* path);
  // Owned by the URL.
  NSString* path() const { return path_; }

 private:
  explicit NSURL(NSString* path);
  ~NSURL() override;
  NSString* path_;
};

class KALV_MTL_API NSBundle : public NSObject {
 public:
  // Autoreleased; nil when the path is not a folder.
  static NSBundle* bundleWithPath(NSString* path);
  // Autoreleased; nil unless a bundle was registered under the identifier
  // (KalvMetalStandIn::RegisterBundle plays the system's bundle registry).
  static NSBundle* bundleWithIdentifier(NSString* identifier);
  // Contents/Resources/<name>.<type> when that file exists, else nil.
  // Autoreleased.
  NSString* pathForResource(NSString* name, NSString* type) const;
  const char* bundlePath() const { return path_.c_str(); }

 private:
  explicit NSBundle(const std::string& path);
  std::string path_;
};
