// Devices, buffers, libraries, functions and pipeline states.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/gpu/KalvKernelIsa.h"
#include "platform/metal/KalvMetalStandIn.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "platform/metal/KalvMetalStandInState.h"
#include "platform/os/KalvLibraryCheck.h"
#include "platform/os/KalvOs.h"

using KalvMetalStandIn::Fault;
using KalvMetalStandInState::TakeFault;

namespace {

// Registry ID of the device that MTLCreateSystemDefaultDevice returns; the counter below starts
// one above it, so devices made through NewDevice never share the default device's ID.
constexpr uint64_t kDefaultDeviceRegistryId = 0x100000401ull;
// fetch_add gives each extra device its own ID, even when devices are created on several threads
// at once.
std::atomic<uint64_t> gNextRegistryId{kDefaultDeviceRegistryId + 1};

using LayoutFn = void (*)(uint32_t* bufferCount, uint32_t* valueBytes);

// Private memory on a GPU holds whatever was there before; all-ones bytes
// (NaN floats) make a read of never-written private memory show.
constexpr int kPrivateFillByte = 0xff;

// A caller that passes a null error pointer gets no error object; the failure still shows as the
// nil result.
void SetError(NSError** error, long code, const std::string& text) {
  if (error != nullptr) *error = NSError::errorWithDescription(code, text.c_str());
}

}  // namespace

// Every library, function and pipeline made from one load shares this module, so the shared object
// stays mapped until the last of them lets go. A failed dlopen leaves the handle null, and nothing
// is closed.
KalvKernelModule::~KalvKernelModule() {
  if (handle != nullptr) dlclose(handle);
}

// ---- MTLDevice ----

MTLDevice::MTLDevice(const char* name, uint64_t registryID)
    : NSObject(KalvObjectKind::Device), name_(KalvNewOwnedString(name)), registryID_(registryID) {}

MTLDevice::~MTLDevice() { KalvReleaseAndClear(name_); }

// The NoDevice fault is checked on every call, before the device exists. The function-local static
// is built once; each call adds a reference, so each caller owns one and must release it.
MTLDevice* MTLCreateSystemDefaultDevice() {
  if (TakeFault(Fault::NoDevice)) return nullptr;
  // The system keeps one reference for the life of the process.
  static MTLDevice* device = new MTLDevice("Kalvotype Metal Stand-in", kDefaultDeviceRegistryId);
  return KalvRetain(device);
}

// A NoQueue fault gives nil.
MTLCommandQueue* MTLDevice::newCommandQueue() {
  if (TakeFault(Fault::NoQueue)) return nullptr;
  return new (std::nothrow) MTLCommandQueue(this);
}

MTLBuffer* MTLDevice::newBufferWithLength(uint64_t length, uint64_t options) {
  return NewBuffer(length, options, false);
}

// All refusals come before any allocation, so a refused buffer leaks nothing. Shared memory comes
// zeroed from calloc, while private memory is filled with all-ones bytes. The log entry is written
// only for a buffer that was actually made, and withBytes only marks that entry.
MTLBuffer* MTLDevice::NewBuffer(uint64_t length, uint64_t options, bool withBytes) {
  if (length == 0 || TakeFault(Fault::NilBuffer) || KalvMetalStandInState::BufferRefused(length))
    return nullptr;
  const bool isPrivate = (options & MTLResourceStorageModeMask) == MTLResourceStorageModePrivate;
  void* memory = isPrivate ? std::malloc(length) : std::calloc(1, length);
  if (memory == nullptr) return nullptr;
  if (isPrivate) std::memset(memory, kPrivateFillByte, length);
  MTLBuffer* buffer = new (std::nothrow) MTLBuffer(this, memory, length, options);
  if (buffer == nullptr) {
    std::free(memory);
    return nullptr;
  }
  KalvMetalStandInState::LogBuffer(length, options, withBytes);
  return buffer;
}

// The bytes go straight into memory_, not through contents(), so a private buffer is filled too. A
// zero length makes NewBuffer return nil, which skips the copy.
MTLBuffer* MTLDevice::newBufferWithBytes(const void* bytes, uint64_t length, uint64_t options) {
  if (bytes == nullptr) return nullptr;
  MTLBuffer* buffer = NewBuffer(length, options, true);
  if (buffer != nullptr) std::memcpy(buffer->memory_, bytes, length);
  return buffer;
}

// The error is cleared first so a caller never reads a stale one. The checks run in order: URL,
// the LibraryNoError fault (nil with no error), file damage, the KALV_KERNEL_ISA override, then
// dlopen.
MTLLibrary* MTLDevice::newLibraryWithURL(NSURL* url, NSError** error) {
  if (error != nullptr) *error = nullptr;
  if (url == nullptr || url->path() == nullptr) {
    SetError(error, kKalvMetalErrorLibrary, "No library URL given.");
    return nullptr;
  }
  const std::string path = url->path()->UTF8String();
  if (TakeFault(Fault::LibraryNoError)) return nullptr;
  // A damaged file (cut short) is refused before the loader maps it.
  std::string damage;
  if (!KalvOs::CheckLoadableLibrary(path, damage)) {
    SetError(error, kKalvMetalErrorLibrary, "Invalid library file at " + path + ": " + damage);
    return nullptr;
  }
  // The C++ kernel build reads KALV_KERNEL_ISA as it loads and would take a
  // value it does not know for none.
  const std::string isaRefusal = KalvKernelIsaOverrideRefusal();
  if (!isaRefusal.empty()) {
    SetError(error, kKalvMetalErrorLibrary, "Invalid library file at " + path + ": " + isaRefusal);
    return nullptr;
  }
  // The module owns the handle from the load on, so every refusal closes it.
  auto module = std::make_shared<KalvKernelModule>();
  // A file URL names a file, never a name for the loader to search for.
  module->handle = dlopen(KalvOs::LoadableFilePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  // Returning here destroys a module whose handle is null, so nothing is closed. The loader's own
  // text is used when it has one.
  if (module->handle == nullptr) {
    const char* why = dlerror();
    SetError(error, kKalvMetalErrorLibrary,
             "Invalid library file at " + path + ": " + (why != nullptr ? why : "cannot be loaded"));
    return nullptr;
  }
  module->path = path;
  // If this allocation fails, the module goes out of scope here and closes the handle.
  return new (std::nothrow) MTLLibrary(this, std::move(module));
}

MTLComputePipelineState* MTLDevice::newComputePipelineStateWithFunction(MTLFunction* function,
                                                                          NSError** error) {
  if (error != nullptr) *error = nullptr;
  // The name is taken before the faults so the error text can name the function; a nil function
  // shows as "(nil)".
  const char* name = function != nullptr ? function->name()->UTF8String() : "(nil)";
  // The PipelineNoError fault gives nil with no error, while a nil function or the PipelineError
  // fault gives nil with an error.
  if (TakeFault(Fault::PipelineNoError)) return nullptr;
  if (function == nullptr || TakeFault(Fault::PipelineError)) {
    SetError(error, kKalvMetalErrorPipeline,
             std::string("Compiler encountered an internal error building ") + name + ".");
    return nullptr;
  }
  uint64_t width = 0, maxThreads = 0;
  // Thread execution width and the per-group maximum come from the shared state. They can be
  // changed later through SetPipelineLimits.
  KalvMetalStandInState::PipelineLimits(&width, &maxThreads);
  return new (std::nothrow) MTLComputePipelineState(this, *function, width, maxThreads);
}

// ---- MTLBuffer ----

MTLBuffer::MTLBuffer(MTLDevice* device, void* memory, uint64_t length, uint64_t options)
    : NSObject(KalvObjectKind::Buffer),
      device_(KalvRetain(device)),
      memory_(memory),
      length_(length),
      options_(options) {}

// Frees the exact-length block and drops the device reference taken by the constructor.
MTLBuffer::~MTLBuffer() {
  std::free(memory_);
  KalvReleaseAndClear(device_);
}

void* MTLBuffer::contents() const {
  // A private buffer has no CPU address, even though its memory exists and the executor reaches it
  // through memory_.
  return (options_ & MTLResourceStorageModeMask) == MTLResourceStorageModePrivate ? nullptr : memory_;
}

// ---- MTLLibrary and MTLFunction ----

MTLLibrary::MTLLibrary(MTLDevice* device, std::shared_ptr<KalvKernelModule> module)
    : NSObject(KalvObjectKind::Library), device_(KalvRetain(device)), module_(std::move(module)) {}

MTLLibrary::~MTLLibrary() { KalvReleaseAndClear(device_); }

MTLFunction* MTLLibrary::newFunctionWithName(NSString* name) {
  // A name hidden by the shared state looks the same as a missing export.
  if (name == nullptr || KalvMetalStandInState::FunctionHidden(name->UTF8String())) return nullptr;
  const std::string entryName = name->UTF8String();
  void* entry = dlsym(module_->handle, entryName.c_str());
  auto layout = reinterpret_cast<LayoutFn>(dlsym(module_->handle, (entryName + "_Layout").c_str()));
  // Without its layout an export is not a kernel of this library.
  if (entry == nullptr || layout == nullptr) return nullptr;
  uint32_t bufferCount = 0, valueBytes = 0;
  // The layout export reports how many buffer bindings the kernel reads and the size of its value
  // record.
  layout(&bufferCount, &valueBytes);
  // The value record takes the binding after the buffers, so the buffers plus one must fit in
  // kMaxBindings. For example, 30 buffers plus the record makes 31 and fits, while 31 buffers is
  // refused.
  if (bufferCount + 1u > static_cast<uint32_t>(KalvMetalCommand::kMaxBindings)) return nullptr;
  return new (std::nothrow) MTLFunction(entryName.c_str(), module_,
                                        reinterpret_cast<KalvKernelEntryFn>(entry), bufferCount,
                                        valueBytes);
}

MTLFunction::MTLFunction(const char* name, std::shared_ptr<KalvKernelModule> module,
                         KalvKernelEntryFn entry, uint32_t bufferCount, uint32_t valueBytes)
    : NSObject(KalvObjectKind::Function),
      name_(KalvNewOwnedString(name)),
      module_(std::move(module)),
      entry_(entry),
      bufferCount_(bufferCount),
      valueBytes_(valueBytes) {}

// The module is held through module_, so the entry stays loaded while this function lives.
MTLFunction::~MTLFunction() { KalvReleaseAndClear(name_); }

// ---- MTLComputePipelineState ----

MTLComputePipelineState::MTLComputePipelineState(MTLDevice* device, const MTLFunction& function,
                                                 uint64_t width, uint64_t maxTotalThreads)
    : NSObject(KalvObjectKind::PipelineState),
      device_(KalvRetain(device)),
      functionName_(function.name()->UTF8String()),
      module_(function.module_),
      entry_(function.entry_),
      bufferCount_(function.bufferCount_),
      valueBytes_(function.valueBytes_),
      threadExecutionWidth_(width),
      maxTotalThreads_(maxTotalThreads) {}

// The pipeline copies the entry, layout counts and module, so it keeps working after its function
// is released.
MTLComputePipelineState::~MTLComputePipelineState() { KalvReleaseAndClear(device_); }

// ---- control ----

struct KalvMetalStandInAccess {
  // Overwrites the limits fixed at creation; later reads of threadExecutionWidth and
  // maxTotalThreadsPerThreadgroup see the new values.
  static void SetLimits(MTLComputePipelineState* pipeline, uint64_t width, uint64_t maxThreads) {
    pipeline->threadExecutionWidth_ = width;
    pipeline->maxTotalThreads_ = maxThreads;
  }
  // Unlike the default device, each call makes a new device with the next registry ID; the caller
  // owns the only reference. A null name falls back to a fixed default.
  static MTLDevice* NewDevice(const char* name) {
    return new (std::nothrow) MTLDevice(name != nullptr ? name : "Kalvotype Metal Stand-in 2",
                                        gNextRegistryId.fetch_add(1));
  }
};

namespace KalvMetalStandIn {

void SetPipelineLimits(MTLComputePipelineState* pipeline, uint64_t threadExecutionWidth,
                       uint64_t maxTotalThreads) {
  // A null pipeline is ignored.
  if (pipeline != nullptr) KalvMetalStandInAccess::SetLimits(pipeline, threadExecutionWidth, maxTotalThreads);
}

MTLDevice* NewDevice(const char* name) { return KalvMetalStandInAccess::NewDevice(name); }

}  // namespace KalvMetalStandIn
