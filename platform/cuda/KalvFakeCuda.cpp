#include "platform/cuda/KalvFakeCuda.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/gpu/KalvCppKernelLibrary.h"
#include "platform/gpu/KalvPassRunner.h"

namespace KalvFakeCuda {
namespace {

constexpr size_t kAlignment = 256;  // what cudaMalloc guarantees
constexpr int kBytesPerPixel = 16;  // float4; the renderers never hand half buffers

struct Block {
  int id;
  int device;
  size_t bytes;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct Injection {
  int error;
  int remaining;  // calls of its kind still to pass before it fires
};

// A stream made with StreamCreate; its address is the handle.
struct StreamObject {
  int id;  // creation order
  int device;
};

// A launch waiting on its stream.
struct QueuedLaunch {
  KalvKernelId kernel;
  int device;
  cudaStream_t stream;
  const void* buffers[4];
  int bufferCount;
  alignas(16) unsigned char values[sizeof(KalvPass3Args)];
  size_t valueBytes;
};

struct State {
  std::mutex mutex;
  int deviceCount = 1;
  unsigned generation = 1;  // bumps at Reset so per-thread devices start over
  int nextId = 1;
  int nextStreamId = 1;
  std::map<cudaStream_t, std::unique_ptr<StreamObject>> streams;
  std::map<const unsigned char*, Block> blocks;  // keyed by start address
  std::map<const unsigned char*, std::unique_ptr<unsigned char, FreeDeleter>> memory;
  std::vector<Injection> injections[kCallKinds];
  int unavailable = 0;
  int sticky = 0;
  std::string lastFault;
  std::vector<LogEntry> log;
  std::vector<QueuedLaunch> queue;
  std::string kernelLibrary;  // empty: the pass runner's default
  std::unique_ptr<KalvPassRunner> runner;
};

State& S() {
  static State* state = new State;  // never destroyed: calls may come during unload
  return *state;
}

struct ThreadDevice {
  unsigned generation = 0;
  int device = 0;
};
thread_local ThreadDevice tCurrent;

int CurrentDevice(const State& s) {
  if (tCurrent.generation != s.generation) tCurrent = {s.generation, 0};
  return tCurrent.device;
}

void Log(State& s, Call call, int allocation, size_t bytes, int detail, int result,
         cudaStream_t stream = nullptr) {
  s.log.push_back({call, CurrentDevice(s), allocation, bytes, detail, result, stream});
}

// The default stream, or a live stream of the device.
bool KnownStream(const State& s, cudaStream_t stream, int device) {
  if (stream == nullptr) return true;
  auto it = s.streams.find(stream);
  return it != s.streams.end() && it->second->device == device;
}

// Checks that apply to every call: a dead runtime, a sticky fault, an
// injected error. Returns 0 when the call may go ahead.
int Gate(State& s, Call call) {
  if (s.unavailable != 0) return s.unavailable;
  if (s.sticky != 0) return s.sticky;
  auto& list = s.injections[static_cast<int>(call)];
  int error = 0;
  for (auto it = list.begin(); it != list.end();) {
    if (--it->remaining > 0) {
      ++it;
    } else if (error == 0) {
      error = it->error;
      it = list.erase(it);
    } else {
      it->remaining = 1;  // a second injection for the same call fires next
      ++it;
    }
  }
  if (error == cudaErrorIllegalAddress) s.sticky = error;
  return error;
}

// The allocation holding [p, p + bytes) on device, or nullptr.
const Block* Find(const State& s, const void* p, size_t bytes, int device) {
  const auto* q = static_cast<const unsigned char*>(p);
  auto it = s.blocks.upper_bound(q);
  if (it == s.blocks.begin()) return nullptr;
  --it;
  const Block& b = it->second;
  if (b.device != device) return nullptr;
  const size_t offset = static_cast<size_t>(q - it->first);
  if (offset > b.bytes || bytes > b.bytes - offset) return nullptr;
  return &b;
}

// Pixels from p to the end of its allocation (0 when p is not in one).
size_t PixelsFrom(const State& s, const void* p, int device) {
  const auto* q = static_cast<const unsigned char*>(p);
  auto it = s.blocks.upper_bound(q);
  if (it == s.blocks.begin()) return 0;
  --it;
  if (it->second.device != device) return 0;
  const size_t offset = static_cast<size_t>(q - it->first);
  if (offset >= it->second.bytes) return 0;
  return (it->second.bytes - offset) / kBytesPerPixel;
}

// The kernels' module: the C++ kernel library, loaded once through the pass
// runner that runs the launches.
KalvStatus LoadKernels(State& s) {
  KalvStatus st;
  if (s.runner) return st;
  KalvRunnerOptions options;
  options.kernelLibraryPath = s.kernelLibrary;
  s.runner = KalvPassRunner::Create(options, &st);
  return st;
}

// Runs the launches queued on one stream of device in order. The first that
// fails makes the device's error sticky and every launch still queued on the
// device is dropped, like a faulting kernel.
int DrainStream(State& s, int device, cudaStream_t stream) {
  int result = 0;
  size_t kept = 0;
  for (size_t i = 0; i < s.queue.size(); ++i) {
    const QueuedLaunch& l = s.queue[i];
    if (l.device != device || (l.stream != stream && result == 0)) {
      s.queue[kept++] = l;
      continue;
    }
    if (result != 0) continue;
    KalvStatus st = LoadKernels(s);  // loaded at launch; here only when SetKernelLibrary came between
    if (s.runner) {
      KalvHostImage sources[3];
      const int sourceCount = l.bufferCount - 1;
      for (int b = 0; b < sourceCount; ++b)
        sources[b] = {static_cast<const float*>(l.buffers[b]), PixelsFrom(s, l.buffers[b], device), 0};
      void* dst = const_cast<void*>(l.buffers[sourceCount]);
      const KalvHostImageOut destination{static_cast<float*>(dst), PixelsFrom(s, dst, device), 0};
      st = s.runner->RunPass(l.kernel, l.values, l.valueBytes, sources, sourceCount, destination);
    }
    if (!st) {
      s.lastFault = std::string(KalvGetKernelInfo(l.kernel).entryName) + ": " + st.message;
      s.sticky = result = cudaErrorIllegalAddress;
    }
  }
  s.queue.resize(kept);
  if (result != 0) {
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [device](const QueuedLaunch& l) { return l.device == device; }),
                  s.queue.end());
  }
  return result;
}

// The made streams of every device, in the order they were made.
std::vector<KalvFakeCuda::Stream> StreamsInOrder(const State& s) {
  std::vector<std::pair<int, KalvFakeCuda::Stream>> made;
  for (const auto& entry : s.streams) made.push_back({entry.second->id, {entry.first, entry.second->device}});
  std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<KalvFakeCuda::Stream> ordered;
  for (const auto& entry : made) ordered.push_back(entry.second);
  return ordered;
}

// Waits for every stream of device: the default stream first, then the made
// streams in the order they were made.
int DrainDevice(State& s, int device) {
  int result = DrainStream(s, device, nullptr);
  for (const KalvFakeCuda::Stream& made : StreamsInOrder(s)) {
    if (result != 0) break;
    if (made.device == device) result = DrainStream(s, device, made.stream);
  }
  return result;
}

// A copy after its stream's earlier work has run: checked against the live
// allocations of device. target receives the allocation copied to or from.
int Copy(State& s, void* dst, const void* src, size_t bytes, cudaMemcpyKind kind, int device,
         const Block** target) {
  *target = nullptr;
  if (bytes == 0) return 0;
  int result = 0;
  if (dst == nullptr || src == nullptr) result = cudaErrorInvalidValue;
  const bool toDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool fromDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  if (result == 0 && !toDevice && !fromDevice) result = cudaErrorInvalidMemcpyDirection;
  if (result == 0 && toDevice && (*target = Find(s, dst, bytes, device)) == nullptr) result = cudaErrorInvalidValue;
  if (result == 0 && fromDevice && Find(s, src, bytes, device) == nullptr) result = cudaErrorInvalidValue;
  if (result != 0) return result;
  std::memcpy(dst, src, bytes);
  if (*target == nullptr) {  // a download: the allocation it read from
    const auto* q = static_cast<const unsigned char*>(src);
    auto it = s.blocks.upper_bound(q);
    if (it != s.blocks.begin()) *target = &(--it)->second;
  }
  return 0;
}

// The block with its width and height cut to the launched grid (16 x 16
// blocks over width x height), as the kernels' bounds checks would see it.
template <typename Values>
void ClipToGrid(Values* v, unsigned width, unsigned height) {
  v->inWidth = std::min<uint32_t>(v->inWidth, (width + 15u) / 16u * 16u);
  v->inHeight = std::min<uint32_t>(v->inHeight, (height + 15u) / 16u * 16u);
}

// The runtime loads a module's kernels lazily, when one is first launched:
// the fake loads its kernel library there. A library lacking any kernel
// answers as a module lacking a function does (named symbol not found), one
// that cannot be loaded at all as an invalid kernel image; neither is sticky,
// and LastFault says why.
int KernelsForLaunch(State& s) {
  const KalvStatus st = LoadKernels(s);
  if (st) return 0;
  s.lastFault = st.message;
  return st.code == KalvCppKernelLibrary::kMissingKernel ? cudaErrorSymbolNotFound : cudaErrorInvalidKernelImage;
}

template <typename Values>
cudaError_t Launch(Call call, KalvKernelId kernel, std::initializer_list<const void*> buffers,
                   unsigned width, unsigned height, const Values* values, cudaStream_t stream) {
  static_assert(sizeof(Values) <= sizeof(QueuedLaunch::values), "value block fits the queue");
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, call);
  if (result == 0 && !KnownStream(s, stream, CurrentDevice(s))) result = cudaErrorInvalidResourceHandle;
  if (result == 0 && (width == 0 || height == 0)) result = cudaErrorInvalidConfiguration;
  if (result == 0 && values == nullptr) result = cudaErrorInvalidValue;
  if (result == 0) result = KernelsForLaunch(s);
  if (result == 0) {
    QueuedLaunch l{};
    l.kernel = kernel;
    l.device = CurrentDevice(s);
    l.stream = stream;
    l.bufferCount = 0;
    for (const void* b : buffers) l.buffers[l.bufferCount++] = b;
    Values v = *values;  // kernel arguments are copied at launch
    ClipToGrid(&v, width, height);
    std::memcpy(l.values, &v, sizeof v);
    l.valueBytes = sizeof v;
    s.queue.push_back(l);
  }
  Log(s, call, 0, size_t(width) * height, 0, result, stream);
  return static_cast<cudaError_t>(result);
}

}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::GetDevice: return "cudaGetDevice";
    case Call::SetDevice: return "cudaSetDevice";
    case Call::Malloc: return "cudaMalloc";
    case Call::Free: return "cudaFree";
    case Call::Memcpy: return "cudaMemcpy";
    case Call::StreamSynchronize: return "cudaStreamSynchronize";
    case Call::LaunchPass1: return "LaunchCudaPass1";
    case Call::LaunchPass2: return "LaunchCudaPass2";
    case Call::LaunchHalo: return "LaunchCudaHalo";
    case Call::LaunchPass3: return "LaunchCudaPass3";
    case Call::StreamCreate: return "cudaStreamCreateWithFlags";
    case Call::StreamDestroy: return "cudaStreamDestroy";
    case Call::MemcpyAsync: return "cudaMemcpyAsync";
  }
  return "?";
}

void Reset(int deviceCount) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.deviceCount = std::max(1, deviceCount);
  ++s.generation;
  s.nextId = 1;
  s.nextStreamId = 1;
  s.streams.clear();
  s.blocks.clear();
  s.memory.clear();
  for (auto& list : s.injections) list.clear();
  s.unavailable = 0;
  s.sticky = 0;
  s.lastFault.clear();
  s.log.clear();
  s.queue.clear();
  if (!s.kernelLibrary.empty()) {
    s.kernelLibrary.clear();
    s.runner.reset();
  }
}

void SetKernelLibrary(const std::string& path) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.kernelLibrary = path;
  s.runner.reset();
}

void InjectError(Call call, int error, int nth) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.injections[static_cast<int>(call)].push_back({error, std::max(1, nth)});
}

void SetUnavailable(int error) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.unavailable = error;
}

std::vector<LogEntry> CallLog() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.log;
}

void ClearCallLog() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.log.clear();
}

std::vector<Allocation> LiveAllocations() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<Allocation> live;
  for (const auto& b : s.blocks) live.push_back({b.second.id, b.second.device, b.second.bytes});
  std::sort(live.begin(), live.end(), [](const Allocation& a, const Allocation& b) { return a.id < b.id; });
  return live;
}

std::vector<Stream> LiveStreams() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return StreamsInOrder(s);
}

size_t PendingLaunches() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.queue.size();
}

int StickyError() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.sticky;
}

std::string LastFault() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastFault;
}

cudaError_t GetDevice(int* device) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::GetDevice);
  if (result == 0 && device == nullptr) result = cudaErrorInvalidValue;
  if (result == 0) *device = CurrentDevice(s);
  Log(s, Call::GetDevice, 0, 0, 0, result);
  return static_cast<cudaError_t>(result);
}

cudaError_t SetDevice(int device) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::SetDevice);
  if (result == 0 && (device < 0 || device >= s.deviceCount)) result = cudaErrorInvalidDevice;
  if (result == 0) {
    CurrentDevice(s);
    tCurrent.device = device;
  }
  Log(s, Call::SetDevice, 0, 0, device, result);
  return static_cast<cudaError_t>(result);
}

cudaError_t Malloc(void** pointer, size_t bytes) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::Malloc);
  if (result == 0 && pointer == nullptr) result = cudaErrorInvalidValue;
  int id = 0;
  if (result == 0) {
    *pointer = nullptr;
    if (bytes > 0) {
      const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
      void* p = rounded >= bytes ? std::aligned_alloc(kAlignment, rounded) : nullptr;
      if (p == nullptr) {
        result = cudaErrorMemoryAllocation;
      } else {
        auto* q = static_cast<unsigned char*>(p);
        std::memset(q, 0xFF, rounded);
        id = s.nextId++;
        s.memory[q].reset(q);
        s.blocks[q] = {id, CurrentDevice(s), bytes};
        *pointer = p;
      }
    }
  } else if (pointer != nullptr) {
    *pointer = nullptr;
  }
  Log(s, Call::Malloc, id, bytes, 0, result);
  return static_cast<cudaError_t>(result);
}

cudaError_t Free(void* pointer) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::Free);
  int id = 0;
  if (result == 0 && pointer != nullptr) {
    // Freeing is synchronising: work still queued on the device runs first.
    result = DrainDevice(s, CurrentDevice(s));
    const auto* q = static_cast<const unsigned char*>(pointer);
    auto it = s.blocks.find(q);
    if (result == 0 && (it == s.blocks.end() || it->second.device != CurrentDevice(s)))
      result = cudaErrorInvalidValue;  // not an allocation of the current device
    if (result == 0) {
      id = it->second.id;
      s.blocks.erase(it);
      s.memory.erase(q);
    }
  }
  Log(s, Call::Free, id, 0, 0, result);
  return static_cast<cudaError_t>(result);
}

cudaError_t Memcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::Memcpy);
  const int device = CurrentDevice(s);
  // The copy is on the default stream: it waits for that stream only.
  if (result == 0) result = DrainStream(s, device, nullptr);
  const Block* target = nullptr;
  if (result == 0) result = Copy(s, dst, src, bytes, kind, device, &target);
  Log(s, Call::Memcpy, target ? target->id : 0, bytes, static_cast<int>(kind), result);
  return static_cast<cudaError_t>(result);
}

cudaError_t MemcpyAsync(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind, cudaStream_t stream) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::MemcpyAsync);
  const int device = CurrentDevice(s);
  if (result == 0 && !KnownStream(s, stream, device)) result = cudaErrorInvalidResourceHandle;
  if (result == 0) result = DrainStream(s, device, stream);
  const Block* target = nullptr;
  if (result == 0) result = Copy(s, dst, src, bytes, kind, device, &target);
  Log(s, Call::MemcpyAsync, target ? target->id : 0, bytes, static_cast<int>(kind), result, stream);
  return static_cast<cudaError_t>(result);
}

cudaError_t StreamSynchronize(cudaStream_t stream) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::StreamSynchronize);
  const int device = CurrentDevice(s);
  if (result == 0 && !KnownStream(s, stream, device)) result = cudaErrorInvalidResourceHandle;
  if (result == 0) result = DrainStream(s, device, stream);
  Log(s, Call::StreamSynchronize, 0, 0, 0, result, stream);
  return static_cast<cudaError_t>(result);
}

cudaError_t StreamCreate(cudaStream_t* stream) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::StreamCreate);
  if (result == 0 && stream == nullptr) result = cudaErrorInvalidValue;
  cudaStream_t made = nullptr;
  if (result == 0) {
    auto object = std::make_unique<StreamObject>(StreamObject{s.nextStreamId++, CurrentDevice(s)});
    made = reinterpret_cast<cudaStream_t>(object.get());
    s.streams[made] = std::move(object);
    *stream = made;
  }
  Log(s, Call::StreamCreate, 0, 0, 0, result, made);
  return static_cast<cudaError_t>(result);
}

cudaError_t StreamDestroy(cudaStream_t stream) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  int result = Gate(s, Call::StreamDestroy);
  const int device = CurrentDevice(s);
  if (result == 0 && (stream == nullptr || !KnownStream(s, stream, device))) result = cudaErrorInvalidResourceHandle;
  if (result == 0) {
    // Work already queued on the stream still runs.
    result = DrainStream(s, device, stream);
    s.streams.erase(stream);
  }
  Log(s, Call::StreamDestroy, 0, 0, 0, result, stream);
  return static_cast<cudaError_t>(result);
}

const char* GetErrorString(cudaError_t error) {
  switch (static_cast<int>(error)) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorStubLibrary: return "CUDA driver is a stub library";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorInvalidKernelImage: return "device kernel image is invalid";
    case cudaErrorSymbolNotFound: return "named symbol not found";
    default: return "unrecognized error code";
  }
}

cudaError_t LaunchPass1(const KalvCudaPass1Buffers& b, unsigned int width, unsigned int height,
                        const KalvPass1Args* values, cudaStream_t stream) {
  return Launch(Call::LaunchPass1, KalvKernelId::Pass1, {b.inSrc, b.outDst}, width, height, values, stream);
}

cudaError_t LaunchPass2(const KalvCudaPass2Buffers& b, unsigned int width, unsigned int height,
                        const KalvPass2Args* values, cudaStream_t stream) {
  return Launch(Call::LaunchPass2, KalvKernelId::Pass2, {b.inSrc, b.outDst}, width, height, values, stream);
}

cudaError_t LaunchHalo(const KalvCudaHaloBuffers& b, unsigned int width, unsigned int height,
                       const KalvHaloKernelValues* values, cudaStream_t stream) {
  return Launch(Call::LaunchHalo, KalvKernelId::Halo, {b.inSrc, b.outDst}, width, height, values, stream);
}

cudaError_t LaunchPass3(const KalvCudaPass3Buffers& b, unsigned int width, unsigned int height,
                        const KalvPass3Args* values, cudaStream_t stream) {
  return Launch(Call::LaunchPass3, KalvKernelId::Pass3,
                {b.inSrc, b.inOriginal, b.inHaloBlur, b.outDst}, width, height, values, stream);
}

}  // namespace KalvFakeCuda
