// A fake CUDA device in host memory, with the same calls as the staged
// renderer's CUDA seam (ae/gpu/KalvCudaSeam.h). It lets a test build of the
// After Effects plug-in render real frames on a machine without a GPU, and
// lets tests reach every CUDA failure the renderer handles.
//
// - Several devices; the current device is per thread (0 until set).
// - cudaMalloc hands out host memory tagged with the device and the size;
//   frees, copies and launches are checked against the live allocations of
//   the current device (a stray pointer answers cudaErrorInvalidValue).
// - Streams: each device's default stream (null) and streams made with
//   StreamCreate, which do not wait for the default stream nor it for them
//   (as cudaStreamNonBlocking). A launch or copy on a stream that is neither
//   null nor a live stream of the current device answers
//   cudaErrorInvalidResourceHandle (400).
// - Launches are queued on their stream and run at the next call that waits
//   for that stream: cudaStreamSynchronize and cudaMemcpyAsync of the same
//   stream, cudaMemcpy for the default stream, cudaFree and StreamDestroy
//   for every stream of the device. A device-wide wait runs the default
//   stream first and then each stream in the order they were made: a legal
//   order for unordered streams, which shows work split over two streams
//   without a dependency between them. The kernels run on their C++ flavour
//   (the pass runner). A launch that would touch memory outside its
//   allocations fails there with cudaErrorIllegalAddress (700), which is
//   sticky: every later call answers 700 until Reset, as on a real device.
// - The kernels are the C++ kernel library (KALV_KERNEL_LIBRARY, else this
//   build's; SetKernelLibrary names another), loaded at the first launch as
//   the runtime loads modules lazily. A library lacking any kernel makes the
//   launch answer cudaErrorSymbolNotFound (500, "named symbol not found"),
//   one that cannot be loaded cudaErrorInvalidKernelImage (200); neither is
//   sticky, nothing is queued, and LastFault names the missing entry.
// - New allocations hold 0xFF bytes (float NaN), never zeros: a kernel that
//   reads what nothing wrote shows it.
// - Errors are injectable per call; every call is logged with its stream.
//
// One shared library: the plug-in and the test that drives it through the
// host see the same device state.
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gpu/KalvCudaLaunchers.h"

#define KALV_FAKE_CUDA_API __attribute__((visibility("default")))

namespace KalvFakeCuda {

enum class Call {
  GetDevice,
  SetDevice,
  Malloc,
  Free,
  Memcpy,
  StreamSynchronize,
  LaunchPass1,
  LaunchPass2,
  LaunchHalo,
  LaunchPass3,
  StreamCreate,
  StreamDestroy,
  MemcpyAsync,
};
constexpr int kCallKinds = 13;

// "cudaGetDevice", ..., "LaunchCudaPass3".
KALV_FAKE_CUDA_API const char* CallName(Call call);

// One logged call. allocation: the id of the allocation the call made, freed
// or (Memcpy, MemcpyAsync) wrote to on the device side; ids count from 1
// after Reset, 0 = none. bytes: requested size or copy size. detail: the copy
// kind for Memcpy and MemcpyAsync, the device asked for by SetDevice, else 0.
// stream: the stream a launch, copy, synchronisation or StreamCreate /
// StreamDestroy concerns (null: the default stream; cudaMemcpy is always on
// it); null for the other calls.
struct LogEntry {
  Call call;
  int device;  // current device of the calling thread
  int allocation;
  size_t bytes;
  int detail;
  int result;
  cudaStream_t stream;
};

// Frees every allocation and stream, drops queued launches, injections, the
// sticky error and the log; deviceCount devices (at least 1); every thread's
// current device becomes 0; a library named by SetKernelLibrary is
// forgotten.
KALV_FAKE_CUDA_API void Reset(int deviceCount = 1);

// The C++ kernel library later launches run (empty: KALV_KERNEL_LIBRARY,
// else this build's); it is loaded again at the next launch.
KALV_FAKE_CUDA_API void SetKernelLibrary(const std::string& path);

// The nth next call of this kind (1 = the very next) answers error once,
// without doing anything. A cudaErrorIllegalAddress answer becomes sticky.
KALV_FAKE_CUDA_API void InjectError(Call call, int error, int nth = 1);

// A runtime that cannot work at all (no driver 35, no device 100, init 3,
// driver stub 34): every call answers this code; 0 switches it off.
KALV_FAKE_CUDA_API void SetUnavailable(int error);

KALV_FAKE_CUDA_API std::vector<LogEntry> CallLog();
KALV_FAKE_CUDA_API void ClearCallLog();

struct Allocation {
  int id;
  int device;
  size_t bytes;
};
KALV_FAKE_CUDA_API std::vector<Allocation> LiveAllocations();

struct Stream {
  cudaStream_t stream;
  int device;
};
// Streams made and not destroyed, in the order they were made.
KALV_FAKE_CUDA_API std::vector<Stream> LiveStreams();
// Launches queued on any stream of any device that have not run yet.
KALV_FAKE_CUDA_API size_t PendingLaunches();

// The sticky error, 0 when the device is healthy.
KALV_FAKE_CUDA_API int StickyError();
// Why the last launch failed to load its kernels or failed at run time
// (empty when none did).
KALV_FAKE_CUDA_API std::string LastFault();

// The calls, with the CUDA runtime's signatures.
KALV_FAKE_CUDA_API cudaError_t GetDevice(int* device);
KALV_FAKE_CUDA_API cudaError_t SetDevice(int device);
KALV_FAKE_CUDA_API cudaError_t Malloc(void** pointer, size_t bytes);
KALV_FAKE_CUDA_API cudaError_t Free(void* pointer);
KALV_FAKE_CUDA_API cudaError_t Memcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind);
KALV_FAKE_CUDA_API cudaError_t StreamSynchronize(cudaStream_t stream);
KALV_FAKE_CUDA_API cudaError_t StreamCreate(cudaStream_t* stream);
KALV_FAKE_CUDA_API cudaError_t StreamDestroy(cudaStream_t stream);
// Waits for the stream's earlier work, then copies (in the stream's order).
KALV_FAKE_CUDA_API cudaError_t MemcpyAsync(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind,
                                           cudaStream_t stream);
// The runtime's published text for each code the fake answers.
KALV_FAKE_CUDA_API const char* GetErrorString(cudaError_t error);

KALV_FAKE_CUDA_API cudaError_t LaunchPass1(const KalvCudaPass1Buffers& buffers, unsigned int width,
                                           unsigned int height, const KalvPass1Args* values,
                                           cudaStream_t stream);
KALV_FAKE_CUDA_API cudaError_t LaunchPass2(const KalvCudaPass2Buffers& buffers, unsigned int width,
                                           unsigned int height, const KalvPass2Args* values,
                                           cudaStream_t stream);
KALV_FAKE_CUDA_API cudaError_t LaunchHalo(const KalvCudaHaloBuffers& buffers, unsigned int width,
                                          unsigned int height, const KalvHaloKernelValues* values,
                                          cudaStream_t stream);
KALV_FAKE_CUDA_API cudaError_t LaunchPass3(const KalvCudaPass3Buffers& buffers, unsigned int width,
                                           unsigned int height, const KalvPass3Args* values,
                                           cudaStream_t stream);

}  // namespace KalvFakeCuda
