/*
 * A test-only OpenCL call table. It forwards to the real library from KalvRealOpenCLCalls, but the
 * shared spy can arm failures or replacement answers for some calls. SpyCalls copies the real
 * table once and swaps in ten wrappers. CreateKernel records each handle's name so that SetArg,
 * Enqueue and EnqueuesOf can match kernels by name. SetArg keeps a per-kernel count and the buffer
 * arguments, and Enqueue copies these into its record and then zeroes the count, so each record
 * covers only the arguments set since that kernel's last launch.
 */
#include "tests/gpudevice/OpenCLCallSpy.h"

#include <cstring>

namespace gpudevtest {
namespace {

// gArgsSince counts successful clSetKernelArg calls per kernel since its last enqueue; gBuffers
// keeps, per kernel, the latest cl_mem-sized argument at each index.
OpenCLSpy gSpy;
std::map<cl_kernel, int> gArgsSince;
std::map<cl_kernel, std::map<cl_uint, cl_mem>> gBuffers;

const KalvOpenCLCalls& Real() { return KalvRealOpenCLCalls(); }

cl_int Build(cl_program program, cl_uint n, const cl_device_id* devices, const char* options,
             void(CL_CALLBACK* notify)(cl_program, void*), void* data) {
  // An armed build error returns straight away, so the real compiler never runs.
  if (gSpy.buildError != CL_SUCCESS) return gSpy.buildError;
  return Real().buildProgram(program, n, devices, options, notify, data);
}

cl_int BuildInfo(cl_program program, cl_device_id device, cl_program_build_info what, size_t size, void* value,
                 size_t* returned) {
  // Only the build-log query is faked, and only while a build error is armed. For buildLog "oops",
  // need is 5: a size query gets 5, and a 5-byte buffer then receives "oops" plus its terminator.
  // An empty log reports 0 and copies nothing.
  if (gSpy.buildError != CL_SUCCESS && what == CL_PROGRAM_BUILD_LOG) {
    // A driver's log size counts its terminator; an empty log is size 0 here.
    const size_t need = gSpy.buildLog.empty() ? 0 : gSpy.buildLog.size() + 1;
    if (returned) *returned = need;
    if (value != nullptr && size >= need && need > 0) std::memcpy(value, gSpy.buildLog.c_str(), need);
    return CL_SUCCESS;
  }
  return Real().getProgramBuildInfo(program, device, what, size, value, returned);
}

cl_program CreateProgram(cl_context context, cl_uint count, const char** strings, const size_t* lengths, cl_int* err) {
  cl_program p = Real().createProgramWithSource(context, count, strings, lengths, err);
  // Only programs the real library actually created are counted.
  if (p != nullptr) ++gSpy.createdPrograms;
  return p;
}

cl_int ReleaseProgram(cl_program program) {
  // Counted before forwarding, so a release the library rejects still counts.
  ++gSpy.releasedPrograms;
  return Real().releaseProgram(program);
}

cl_kernel CreateKernel(cl_program program, const char* name, cl_int* err) {
  auto armed = gSpy.kernelErrors.find(name);
  // An armed kernel name never reaches the real library: the caller gets the armed code and a null
  // kernel.
  if (armed != gSpy.kernelErrors.end()) {
    if (err) *err = armed->second;
    return nullptr;
  }
  cl_kernel k = Real().createKernel(program, name, err);
  // The name is kept per handle so later calls can tell the passes apart.
  if (k != nullptr) gSpy.kernelNames[k] = name;
  return k;
}

cl_int ReleaseKernel(cl_kernel kernel) {
  ++gSpy.releasedKernels;
  return Real().releaseKernel(kernel);
}

cl_int DeviceInfo(cl_device_id device, cl_device_info what, size_t size, void* value, size_t* returned) {
  // The copy is capped at the caller's size with no terminator: asking with size 3 for a
  // 10-character vendor yields 3 bytes and *returned = 3.
  if (what == CL_DEVICE_VENDOR && !gSpy.vendor.empty()) {
    // Filled to the brim without a terminator, as some drivers do.
    const size_t n = std::min(size, gSpy.vendor.size());
    if (value) std::memcpy(value, gSpy.vendor.data(), n);
    if (returned) *returned = n;
    return CL_SUCCESS;
  }
  return Real().getDeviceInfo(device, what, size, value, returned);
}

cl_int SetArg(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
  const auto named = gSpy.kernelNames.find(kernel);
  static const char* kOrder[4] = {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvPass3Kernel"};
  // failArgKernel picks a name from kOrder (0 is pass 1, 1 pass 2, 2 halo, 3 pass 3). An armed
  // failure returns before the real call, so that argument is neither counted nor recorded as a
  // buffer.
  if (gSpy.failArgKernel >= 0 && named != gSpy.kernelNames.end() && named->second == kOrder[gSpy.failArgKernel] &&
      int(index) == gSpy.failArgIndex)
    return gSpy.failArgError;
  const cl_int err = Real().setKernelArg(kernel, index, size, value);
  if (err == CL_SUCCESS) {
    ++gArgsSince[kernel];
    // Any argument exactly the size of a cl_mem is recorded as a buffer, judged by size alone.
    if (size == sizeof(cl_mem) && value != nullptr) gBuffers[kernel][index] = *static_cast<const cl_mem*>(value);
  }
  return err;
}

cl_int Enqueue(cl_command_queue queue, cl_kernel kernel, cl_uint dims, const size_t* offset, const size_t* global,
               const size_t* local, cl_uint waits, const cl_event* waitList, cl_event* event) {
  // Two dimensions of global and local sizes are recorded; a null local size is stored as zeros.
  OpenCLSpy::Enqueue e{kernel, {global[0], global[1]}, {local ? local[0] : 0, local ? local[1] : 0},
                       gArgsSince[kernel], {}};
  for (const auto& arg : gBuffers[kernel]) {
    if (arg.first >= e.buffers.size()) e.buffers.resize(arg.first + 1);
    e.buffers[arg.first] = arg.second;
  }
  // The launch is recorded, and its count reset, before the armed check. A failed enqueue
  // therefore still appears in enqueues. With failEnqueue = 2, the second launch is recorded and
  // returns failEnqueueError without reaching the queue.
  gArgsSince[kernel] = 0;
  gSpy.enqueues.push_back(e);
  if (gSpy.failEnqueue == int(gSpy.enqueues.size())) return gSpy.failEnqueueError;
  return Real().enqueueNDRangeKernel(queue, kernel, dims, offset, global, local, waits, waitList, event);
}

cl_int Flush(cl_command_queue queue) {
  ++gSpy.flushes;
  return Real().flush(queue);
}

}  // namespace

int OpenCLSpy::EnqueuesOf(const std::string& name) const {
  int n = 0;
  for (const Enqueue& e : enqueues) {
    auto it = kernelNames.find(e.kernel);
    // Only launches whose kernel handle was named at creation can match.
    n += it != kernelNames.end() && it->second == name;
  }
  return n;
}

OpenCLSpy& Spy() { return gSpy; }

const KalvOpenCLCalls* SpyCalls() {
  // Built on the first call only; every entry not replaced stays the real one.
  static KalvOpenCLCalls calls = [] {
    KalvOpenCLCalls c = KalvRealOpenCLCalls();
    c.createProgramWithSource = CreateProgram;
    c.buildProgram = Build;
    c.getProgramBuildInfo = BuildInfo;
    c.releaseProgram = ReleaseProgram;
    c.createKernel = CreateKernel;
    c.releaseKernel = ReleaseKernel;
    c.getDeviceInfo = DeviceInfo;
    c.setKernelArg = SetArg;
    c.enqueueNDRangeKernel = Enqueue;
    c.flush = Flush;
    return c;
  }();
  return &calls;
}

}  // namespace gpudevtest
