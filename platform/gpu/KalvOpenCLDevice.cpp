/*
 * Creates OpenCL devices that share one context and one built program per half setting, cached
 * through weak pointers so the program is rebuilt only after every device using it has gone. Each
 * device owns an in-order queue, its four kernel objects, and one buffer per slot that only grows.
 * Sources upload with blocking writes; a destination binding records the host pointer that
 * FinishDestination later reads back into, so it must come first. Dispatch sets arguments buffer
 * by buffer and then field by field from the kernel table, and all enqueued work runs in enqueue
 * order on the queue.
 */
#include "platform/gpu/KalvOpenCLDevice.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/KalvEmbeddedKernels.h"
#include "platform/gpu/KalvOpenCL.h"

// Codes not listed fall through to "CL error" followed by the number.
std::string KalvClErrorName(cl_int code) {
  switch (code) {
#define KALV_CL_CODE(c) case c: return #c;
    KALV_CL_CODE(CL_SUCCESS)
    KALV_CL_CODE(CL_DEVICE_NOT_FOUND)
    KALV_CL_CODE(CL_DEVICE_NOT_AVAILABLE)
    KALV_CL_CODE(CL_COMPILER_NOT_AVAILABLE)
    KALV_CL_CODE(CL_MEM_OBJECT_ALLOCATION_FAILURE)
    KALV_CL_CODE(CL_OUT_OF_RESOURCES)
    KALV_CL_CODE(CL_OUT_OF_HOST_MEMORY)
    KALV_CL_CODE(CL_BUILD_PROGRAM_FAILURE)
    KALV_CL_CODE(CL_INVALID_VALUE)
    KALV_CL_CODE(CL_INVALID_PLATFORM)
    KALV_CL_CODE(CL_INVALID_DEVICE)
    KALV_CL_CODE(CL_INVALID_CONTEXT)
    KALV_CL_CODE(CL_INVALID_COMMAND_QUEUE)
    KALV_CL_CODE(CL_INVALID_MEM_OBJECT)
    KALV_CL_CODE(CL_INVALID_BUILD_OPTIONS)
    KALV_CL_CODE(CL_INVALID_PROGRAM)
    KALV_CL_CODE(CL_INVALID_PROGRAM_EXECUTABLE)
    KALV_CL_CODE(CL_INVALID_KERNEL_NAME)
    KALV_CL_CODE(CL_INVALID_KERNEL)
    KALV_CL_CODE(CL_INVALID_ARG_INDEX)
    KALV_CL_CODE(CL_INVALID_ARG_VALUE)
    KALV_CL_CODE(CL_INVALID_ARG_SIZE)
    KALV_CL_CODE(CL_INVALID_KERNEL_ARGS)
    KALV_CL_CODE(CL_INVALID_WORK_DIMENSION)
    KALV_CL_CODE(CL_INVALID_WORK_GROUP_SIZE)
    KALV_CL_CODE(CL_INVALID_WORK_ITEM_SIZE)
    KALV_CL_CODE(CL_INVALID_GLOBAL_OFFSET)
    KALV_CL_CODE(CL_INVALID_BUFFER_SIZE)
#undef KALV_CL_CODE
    default: return "CL error " + std::to_string(code);
  }
}

namespace {

// Produces messages such as "OpenCL queue creation failed: CL_OUT_OF_RESOURCES", keeping the code
// in the status.
KalvStatus ClError(cl_int code, const std::string& what) {
  return KalvStatus::Error(code, "OpenCL " + what + " failed: " + KalvClErrorName(code));
}

}  // namespace

// Kernels are made into a local array, so on any failure the caller's array is untouched and the
// partial ones are released when made goes out of scope.
KalvStatus KalvCreatePassKernels(cl_program program, KalvClKernel (&kernels)[kKalvKernelCount]) {
  KalvClKernel made[kKalvKernelCount];
  for (int i = 0; i < kKalvKernelCount; ++i) {
    const KalvKernelInfo& info = KalvGetKernelInfo(static_cast<KalvKernelId>(i));
    cl_int err = CL_SUCCESS;
    made[i].reset(clCreateKernel(program, info.entryName, &err));
    // A missing entry gets its own message naming the entry, rather than the generic creation
    // failure.
    if (err == CL_INVALID_KERNEL_NAME)
      return KalvStatus::Error(err, std::string("OpenCL program has no ") + info.entryName);
    if (err != CL_SUCCESS) return ClError(err, std::string("kernel creation of ") + info.entryName);
  }
  // Moved out only after all four succeeded.
  for (int i = 0; i < kKalvKernelCount; ++i) kernels[i] = std::move(made[i]);
  return KalvStatus::Ok();
}

namespace {

// The context and the program built from the embedded text: built once per
// process and half setting, then shared by every device object.
struct SharedProgram {
  cl_device_id device = nullptr;
  KalvClContext context;
  KalvClProgram program;
};

std::shared_ptr<SharedProgram> BuildSharedProgram(bool halfBuffers, KalvStatus* status) {
  cl_uint platformCount = 0;
  // The first call only counts platforms; the second fills the list.
  cl_int err = clGetPlatformIDs(0, nullptr, &platformCount);
  if (err != CL_SUCCESS || platformCount == 0) {
    *status = ClError(err != CL_SUCCESS ? err : CL_DEVICE_NOT_FOUND, "platform query");
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platformCount);
  clGetPlatformIDs(platformCount, platforms.data(), nullptr);
  // A GPU when there is one, any device otherwise (PoCL's CPU device here).
  cl_device_id device = nullptr;
  // Every platform is tried for a GPU before any platform is tried for any type. The inner break
  // stops at the first platform that yields a device, and the outer break then skips the wider
  // search.
  for (cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU), cl_device_type(CL_DEVICE_TYPE_ALL)}) {
    for (cl_platform_id p : platforms)
      if (clGetDeviceIDs(p, type, 1, &device, nullptr) == CL_SUCCESS && device != nullptr) break;
    if (device != nullptr) break;
  }
  if (device == nullptr) {
    *status = ClError(CL_DEVICE_NOT_FOUND, "device query");
    return nullptr;
  }
  auto shared = std::make_shared<SharedProgram>();
  shared->device = device;
  shared->context.reset(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err));
  if (err != CL_SUCCESS) {
    *status = ClError(err, "context creation");
    return nullptr;
  }
  // Two source strings: the half switch, then the embedded text.
  const KalvEmbeddedText text = KalvOpenCLKernelText();
  // The prefix defines the identifier that the OpenCL flavour's ReadFloat4 and WriteFloat4 test,
  // so each half setting yields a distinct program.
  const char* prefix = halfBuffers ? "#define GF_OPENCL_SUPPORTS_16F 1\n" : "#define GF_OPENCL_SUPPORTS_16F 0\n";
  const char* sources[2] = {prefix, text.text};
  // Explicit lengths are passed, so the embedded text is read for exactly text.size bytes and need
  // not end in a NUL.
  const size_t lengths[2] = {std::char_traits<char>::length(prefix), text.size};
  shared->program.reset(clCreateProgramWithSource(shared->context.get(), 2, sources, lengths, &err));
  if (err != CL_SUCCESS) {
    *status = ClError(err, "program creation");
    return nullptr;
  }
  err = clBuildProgram(shared->program.get(), 1, &device, kKalvOpenCLBuildOptions, nullptr, nullptr);
  if (err != CL_SUCCESS) {
    // The first query gives the log size and the second fills it; the log is appended to the error
    // message after a newline.
    size_t logSize = 0;
    clGetProgramBuildInfo(shared->program.get(), device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
    std::string log(logSize, '\0');
    if (logSize > 0)
      clGetProgramBuildInfo(shared->program.get(), device, CL_PROGRAM_BUILD_LOG, logSize, &log[0], nullptr);
    *status = KalvStatus::Error(err, "OpenCL program build failed: " + KalvClErrorName(err) + "\n" + log);
    return nullptr;
  }
  *status = KalvStatus::Ok();
  return shared;
}

// One cache entry per half setting. The mutex is held through the build, so concurrent first
// callers build once and the rest reuse the result. A failed build is not cached, so the next call
// tries again.
std::shared_ptr<SharedProgram> SharedProgramFor(bool halfBuffers, KalvStatus* status) {
  static std::mutex mutex;
  static std::weak_ptr<SharedProgram> cache[2];
  std::lock_guard<std::mutex> lock(mutex);
  // lock() yields null both when nothing was cached and when every device holding the program has
  // been destroyed.
  std::shared_ptr<SharedProgram> shared = cache[halfBuffers ? 1 : 0].lock();
  if (shared) {
    *status = KalvStatus::Ok();
    return shared;
  }
  shared = BuildSharedProgram(halfBuffers, status);
  if (shared) cache[halfBuffers ? 1 : 0] = shared;
  return shared;
}

class OpenCLDevice final : public KalvDevice {
 public:
  OpenCLDevice(std::shared_ptr<SharedProgram> shared, bool halfBuffers)
      : shared_(std::move(shared)), halfBuffers_(halfBuffers) {}

  KalvStatus Init() {
    cl_int err = CL_SUCCESS;
    // Properties 0 give an in-order queue. Fills, uploads, launches and reads therefore run in the
    // order they are enqueued, which the non-blocking calls below rely on.
    queue_.reset(clCreateCommandQueue(shared_->context.get(), shared_->device, 0, &err));  // in order
    if (err != CL_SUCCESS) return ClError(err, "queue creation");
    return KalvCreatePassKernels(shared_->program.get(), kernels_);
  }

  bool SupportsHalf() const override { return halfBuffers_; }

  // The write is blocking, so the host memory may be changed as soon as this returns. It is
  // enqueued after any fill EnsureScratch just queued, so the uploaded bytes overwrite the zeros.
  KalvStatus BindSource(KalvSlot slot, const void* host, size_t bytes) override {
    KalvStatus st = EnsureScratch(slot, bytes);
    if (!st) return st;
    const cl_int err = clEnqueueWriteBuffer(queue_.get(), Mem(slot), CL_TRUE, 0, bytes, host, 0, nullptr, nullptr);
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, "source upload");
  }

  KalvStatus BindDestination(KalvSlot slot, void* host, size_t bytes, bool preserve) override {
    // The pointer is recorded even if sizing then fails. With preserve, the host's current
    // contents are uploaded so kernels see them. Otherwise the buffer is only sized, and zeroed
    // only when newly made.
    host_[static_cast<int>(slot)] = host;  // where the read-back goes
    if (preserve) return BindSource(slot, host, bytes);
    return EnsureScratch(slot, bytes);
  }

  KalvStatus EnsureScratch(KalvSlot slot, size_t bytes) override {
    const int i = static_cast<int>(slot);
    // Rounds up to whole 16-byte pixels, which also keeps the size a multiple of the 4-byte fill
    // pattern. For example, 0 becomes 16 (OpenCL rejects zero-sized buffers), 20 becomes 32, and
    // 32 stays 32. Buffers only grow, and an existing buffer large enough is kept with its
    // contents.
    bytes = bytes == 0 ? 16 : (bytes + 15) / 16 * 16;  // whole pixels, fill-able
    if (capacity_[i] >= bytes) return KalvStatus::Ok();
    // The old buffer is released and the capacity cleared first, so a failed allocation leaves the
    // slot empty rather than stale.
    mem_[i].reset();
    capacity_[i] = 0;
    cl_int err = CL_SUCCESS;
    cl_mem m = clCreateBuffer(shared_->context.get(), CL_MEM_READ_WRITE, bytes, nullptr, &err);
    if (err != CL_SUCCESS) return ClError(err, "buffer allocation");
    mem_[i].reset(m);
    capacity_[i] = bytes;
    // Zeroed, so a read before any pass has written it sees 0, not garbage.
    const float zero = 0.0f;
    err = clEnqueueFillBuffer(queue_.get(), m, &zero, sizeof zero, 0, bytes, 0,
                              nullptr, nullptr);
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, "buffer clear");
  }

  // One argument per buffer, then one per value field in block order.
  KalvStatus Dispatch(KalvKernelId id, const KalvSlot* buffers, const void* values,
                      uint32_t gridWidth, uint32_t gridHeight) override {
    // buffers must hold info.bufferCount slots in kernel order, and values must point at a host
    // block laid out as the table's fields describe.
    cl_kernel kernel = kernels_[static_cast<int>(id)].get();
    const KalvKernelInfo& info = KalvGetKernelInfo(id);
    cl_uint arg = 0;
    for (uint32_t b = 0; b < info.bufferCount; ++b, ++arg) {
      cl_mem m = Mem(buffers[b]);
      const cl_int err = clSetKernelArg(kernel, arg, sizeof m, &m);
      if (err != CL_SUCCESS) return ClError(err, std::string("argument ") + info.bufferNames[b]);
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(values);
    for (uint32_t f = 0; f < info.fieldCount; ++f, ++arg) {
      // Each field is passed with its own size from its own offset; for example, a float4 at
      // offset 16 passes 16 bytes starting at bytes + 16.
      const cl_int err = clSetKernelArg(kernel, arg, info.fields[f].size, bytes + info.fields[f].offset);
      if (err != CL_SUCCESS) return ClError(err, std::string("argument ") + info.fields[f].name);
    }
    const size_t global[2] = {gridWidth, gridHeight};
    // With an explicit 16 x 16 local size, OpenCL 1.2 requires both grid dimensions to be
    // multiples of 16, or the launch fails with CL_INVALID_WORK_GROUP_SIZE.
    const size_t local[2] = {16, 16};
    const cl_int err = clEnqueueNDRangeKernel(queue_.get(), kernel, 2, nullptr, global, local, 0, nullptr, nullptr);
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, std::string("launch of ") + info.entryName);
  }

  KalvStatus FinishDestination(KalvSlot slot, const KalvPixelRect& rect, size_t bytesPerPixel) override {
    cl_int err;
    // A single row is one contiguous read of width pixels starting at pixel base, into the same
    // byte offset of the host block.
    if (rect.rows <= 1) {
      err = clEnqueueReadBuffer(queue_.get(), Mem(slot), CL_TRUE, rect.base * bytesPerPixel,
                                rect.width * bytesPerPixel, HostOf(slot, rect.base * bytesPerPixel), 0,
                                nullptr, nullptr);
    } else {
      // Only the window's rows: pixels between them stay as the host has them.
      const size_t origin[3] = {(rect.base % rect.pitch) * bytesPerPixel, rect.base / rect.pitch, 0};
      // Example: base 1030, pitch 1024, width 10, 3 rows, 16 bytes per pixel gives an origin of 96
      // bytes, row 1, and a region of 160 bytes by 3 rows with a 16384-byte row pitch. Host and
      // device use the same origin and pitch, so the host block must share the device layout.
      const size_t region[3] = {rect.width * bytesPerPixel, rect.rows, 1};
      const size_t pitch = rect.pitch * bytesPerPixel;
      err = clEnqueueReadBufferRect(queue_.get(), Mem(slot), CL_TRUE, origin, origin, region, pitch, 0,
                                    pitch, 0, HostOf(slot, 0), 0, nullptr, nullptr);
    }
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, "destination read-back");
  }

  // Copies from offset 0 to offset 0 without blocking; both slots must already hold at least
  // bytes.
  KalvStatus CopySlot(KalvSlot from, KalvSlot to, size_t bytes) override {
    const cl_int err = clEnqueueCopyBuffer(queue_.get(), Mem(from), Mem(to), 0, 0, bytes, 0, nullptr, nullptr);
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, "buffer copy");
  }
  // Blocks until everything enqueued on this device's queue has completed.
  KalvStatus Finish() override {
    const cl_int err = clFinish(queue_.get());
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, "queue finish");
  }

  KalvStatus ReadScratch(KalvSlot slot, void* host, size_t bytes) override {
    // The check compares against the rounded capacity, so up to the padded size may be read.
    if (capacity_[static_cast<int>(slot)] < bytes) return KalvStatus::Error("buffer smaller than the copy");
    const cl_int err = clEnqueueReadBuffer(queue_.get(), Mem(slot), CL_TRUE, 0, bytes, host, 0, nullptr, nullptr);
    return err == CL_SUCCESS ? KalvStatus::Ok() : ClError(err, "buffer read-back");
  }

 private:
  cl_mem Mem(KalvSlot slot) const { return mem_[static_cast<int>(slot)].get(); }
  // Offsets into the pointer the last BindDestination recorded for the slot.
  void* HostOf(KalvSlot slot, size_t offset) const {
    return static_cast<unsigned char*>(host_[static_cast<int>(slot)]) + offset;
  }

  // Declared first, so it is destroyed last: buffers, kernels and the queue are released before
  // this device drops its reference to the shared context and program.
  std::shared_ptr<SharedProgram> shared_;
  bool halfBuffers_;
  KalvClQueue queue_;
  KalvClKernel kernels_[kKalvKernelCount];
  KalvClMem mem_[kKalvSlotCount];
  // Rounded byte size of each slot's buffer; 0 means the slot has none.
  size_t capacity_[kKalvSlotCount] = {};
  void* host_[kKalvSlotCount] = {};
};

}  // namespace

std::unique_ptr<KalvDevice> KalvCreateOpenCLDevice(bool halfBuffers, KalvStatus* status) {
  std::shared_ptr<SharedProgram> shared = SharedProgramFor(halfBuffers, status);
  if (!shared) return nullptr;
  auto device = std::make_unique<OpenCLDevice>(std::move(shared), halfBuffers);
  *status = device->Init();
  if (!status->ok) return nullptr;
  return device;
}
