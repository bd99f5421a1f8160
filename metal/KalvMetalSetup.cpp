// Setting up and down a kernel context: find the compiled kernel library in
// the plug-in bundle, load it and build one pipeline per kernel.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "metal/KalvMetal.h"
#include "metal/KalvMetalMessage.h"

namespace {

constexpr const char* kLibraryResource = "Kalvotype_Kernel";
constexpr const char* kLibraryType = "metallib";
constexpr const char* kLibraryInContents = "Resources/Kalvotype_Kernel.metallib";
constexpr size_t kPathCapacity = 4096;

// The kernels in pipeline-field order.
constexpr const char* kKernelNames[4] = {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel",
                                         "KalvPass3Kernel"};

// Drops the last component of a path in place, as Foundation does: trailing
// slashes go first; "/x" leaves "/", "x" leaves "".
void DropLastComponent(char* path) {
  size_t n = std::strlen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    path[0] = '\0';
  } else if (slash == path) {
    path[1] = '\0';
  } else {
    *slash = '\0';
  }
}

// False when the result would not fit (the candidate is then unusable).
bool AppendComponent(char* path, size_t capacity, const char* component) {
  const size_t n = std::strlen(path);
  const bool needsSlash = n > 0 && path[n - 1] != '/';
  const int written = std::snprintf(path + n, capacity - n, "%s%s", needsSlash ? "/" : "", component);
  return written >= 0 && static_cast<size_t>(written) < capacity - n;
}

bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The library's path from a bundle, or null. Autoreleased.
NSString* LibraryInBundle(NSBundle* bundle) {
  if (bundle == nullptr) return nullptr;
  return bundle->pathForResource(NSString::stringWithUTF8String(kLibraryResource),
                                 NSString::stringWithUTF8String(kLibraryType));
}

// Finds the library: beside the image's Contents folder, through the image's
// bundle, then through the bundle registered under the plug-ins' identifier.
// On failure `tried` holds the first candidate, or is empty when the image
// path is unknown.
NSString* FindLibrary(char* tried, size_t triedCapacity) {
  tried[0] = '\0';
  Dl_info info{};
  const bool imageKnown = dladdr(reinterpret_cast<void*>(&Kalv_Metal_Setup), &info) != 0 &&
                          info.dli_fname != nullptr && info.dli_fname[0] != '\0';
  if (imageKnown) {
    char contents[kPathCapacity];
    std::snprintf(contents, sizeof contents, "%s", info.dli_fname);
    DropLastComponent(contents);
    DropLastComponent(contents);
    char candidate[kPathCapacity];
    std::snprintf(candidate, sizeof candidate, "%s", contents);
    if (AppendComponent(candidate, sizeof candidate, kLibraryInContents)) {
      std::snprintf(tried, triedCapacity, "%s", candidate);
      if (FileExists(candidate)) return NSString::stringWithUTF8String(candidate);
    }
    DropLastComponent(contents);  // the bundle folder
    NSString* found = LibraryInBundle(NSBundle::bundleWithPath(NSString::stringWithUTF8String(contents)));
    if (found != nullptr) return found;
  }
  return LibraryInBundle(
      NSBundle::bundleWithIdentifier(NSString::stringWithUTF8String(kKalvMetalBundleIdentifier)));
}

MTLComputePipelineState** PipelineField(KalvMetalContext* context, int kernel) {
  switch (kernel) {
    case 0: return &context->pass1Pipeline;
    case 1: return &context->pass2Pipeline;
    case 2: return &context->haloPipeline;
    default: return &context->pass3Pipeline;
  }
}

}  // namespace

bool Kalv_Metal_Setup(MTLDevice* device, const char* /*sourceText: kernels are precompiled*/,
                      KalvMetalContext* context, char* message, size_t messageSize) {
  NSAutoreleasePool pool;
  if (device == nullptr || context == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "null arg to Kalv_Metal_Setup");
    return false;
  }
  // Whatever the record held before is not ours to release.
  std::memset(context, 0, sizeof *context);
  NSError* error = nullptr;

  char tried[kPathCapacity];
  NSString* libraryPath = FindLibrary(tried, sizeof tried);
  if (libraryPath == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: Kalvotype_Kernel.metallib not found (tried %s)",
                          tried[0] != '\0' ? tried : "(no bundle path)");
    return false;
  }

  MTLLibrary* library = device->newLibraryWithURL(NSURL::fileURLWithPath(libraryPath), &error);
  if (library == nullptr) {
    KalvMetalWriteMessage(message, messageSize, "Metal: newLibraryWithURL(%s): %s",
                          libraryPath->UTF8String(),
                          error != nullptr ? error->localizedDescription()->UTF8String()
                                           : "(no error detail)");
    return false;
  }

  for (int kernel = 0; kernel < 4; ++kernel) {
    const char* name = kKernelNames[kernel];
    MTLFunction* function = library->newFunctionWithName(NSString::stringWithUTF8String(name));
    if (function == nullptr) {
      KalvMetalWriteMessage(message, messageSize, "Metal: function %s not found in library", name);
      library->release();
      Kalv_Metal_Setdown(context);
      return false;
    }
    error = nullptr;
    MTLComputePipelineState* pipeline = device->newComputePipelineStateWithFunction(function, &error);
    function->release();
    if (pipeline == nullptr) {
      // Without an error object there is nothing to say beyond the result.
      if (error != nullptr)
        KalvMetalWriteMessage(message, messageSize, "Metal pipeline %s: %s", name,
                              error->localizedDescription()->UTF8String());
      library->release();
      Kalv_Metal_Setdown(context);
      return false;
    }
    *PipelineField(context, kernel) = pipeline;
  }
  // Stored last: a context with a library always has all four pipelines.
  context->library = library;
  return true;
}

void Kalv_Metal_Setdown(KalvMetalContext* context) {
  if (context == nullptr) return;
  NSAutoreleasePool pool;
  KalvReleaseAndClear(context->pass1Pipeline);
  KalvReleaseAndClear(context->pass2Pipeline);
  KalvReleaseAndClear(context->haloPipeline);
  KalvReleaseAndClear(context->pass3Pipeline);
  KalvReleaseAndClear(context->library);
  std::memset(context, 0, sizeof *context);
}
