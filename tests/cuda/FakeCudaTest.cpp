// The fake CUDA device on its own: its launches against the pass runner
// (identical floats), and the device behaviours the staged renderer's tests
// rely on (queued launches, injection, sticky faults, per-thread devices,
// checks against live allocations).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/KalvPassArgs.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace fake = KalvFakeCuda;

namespace {

using fake::Call;

// A deterministic premultiplied BGRA frame.
std::vector<float> Frame(int w, int h) {
  std::vector<float> f(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = &f[(size_t(y) * w + x) * 4];
      const float a = 0.5f + 0.5f * float((x * 7 + y * 3) % 11) / 10.0f;
      p[0] = a * float(x) / float(w);
      p[1] = a * float(y) / float(h);
      p[2] = a * float((x + y) % 5) / 4.0f;
      p[3] = a;
    }
  return f;
}

void* DeviceAlloc(size_t bytes) {
  void* p = nullptr;
  EXPECT_EQ(fake::Malloc(&p, bytes), cudaSuccess);
  return p;
}

class FakeCuda : public testing::Test {
 protected:
  void SetUp() override { fake::Reset(2); }
  void TearDown() override { fake::Reset(1); }
};

// The passes launched one by one on the fake, as the CUDA pass sequence
// launches them, render the runner's frame bit for bit (hash-driven patterns
// included: both run the same C++ kernel build).
TEST_F(FakeCuda, LaunchedPassesMatchTheRunnerFrame) {
  struct Case { int w, h; double haloRadius, haloIntensity; };
  for (const Case c : {Case{17, 9, 0, 0}, Case{64, 36, 6, 60}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " halo " << c.haloRadius);
    fake::Reset(1);
    KalvotypeKernelParams_t params;
    ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(c.w, c.h), &params,
                                        {{"haloRadius", c.haloRadius}, {"haloIntensity", c.haloIntensity}}));
    const std::vector<float> src = Frame(c.w, c.h);
    const size_t bytes = src.size() * sizeof(float);
    const unsigned w = unsigned(c.w), h = unsigned(c.h);

    void* in = DeviceAlloc(bytes);
    void* p1 = DeviceAlloc(bytes);
    void* p2 = DeviceAlloc(bytes);
    void* hh = DeviceAlloc(bytes);
    void* hv = DeviceAlloc(bytes);
    void* out = DeviceAlloc(bytes);
    ASSERT_EQ(fake::Memcpy(in, src.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
    KalvPass1Args a1;
    KalvPass2Args a2;
    KalvPass3Args a3;
    KalvBuildPass1Args(&params, c.w, c.w, w, h, &a1);
    KalvBuildPass2Args(&params, c.w, c.w, w, h, &a2);
    const bool halo = c.haloRadius > 0;
    KalvBuildPass3Args(&params, c.w, c.w, c.w, c.w, w, h, &a3);
    ASSERT_EQ(fake::LaunchPass1({in, p1}, w, h, &a1, nullptr), cudaSuccess);
    ASSERT_EQ(fake::LaunchPass2({p1, p2}, w, h, &a2, nullptr), cudaSuccess);
    if (halo) {
      const KalvHaloKernelValues hx{c.w, c.w, 0, w, h, 1.0f, 0.0f, params.haloRadius};
      const KalvHaloKernelValues hy{c.w, c.w, 0, w, h, 0.0f, 1.0f, params.haloRadius};
      ASSERT_EQ(fake::LaunchHalo({p2, hh}, w, h, &hx, nullptr), cudaSuccess);
      ASSERT_EQ(fake::LaunchHalo({hh, hv}, w, h, &hy, nullptr), cudaSuccess);
    }
    ASSERT_EQ(fake::LaunchPass3({p2, in, halo ? hv : p2, out}, w, h, &a3, nullptr), cudaSuccess);
    ASSERT_EQ(fake::StreamSynchronize(nullptr), cudaSuccess) << fake::LastFault();
    std::vector<float> got(src.size());
    ASSERT_EQ(fake::Memcpy(got.data(), out, bytes, cudaMemcpyDeviceToHost), cudaSuccess);

    KalvStatus st;
    auto runner = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
    ASSERT_TRUE(runner) << st.message;
    std::vector<float> want(src.size(), kalvtest::kSentinel);
    st = runner->RenderFrame(params, {src.data(), src.size() / 4, c.w}, {want.data(), want.size() / 4, c.w});
    ASSERT_TRUE(st) << st.message;
    ASSERT_EQ(0, std::memcmp(got.data(), want.data(), bytes));
    if (halo) {  // the halo really ran: its buffer differs from the pass-2 buffer
      std::vector<float> a(src.size()), b(src.size());
      ASSERT_EQ(fake::Memcpy(a.data(), p2, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
      ASSERT_EQ(fake::Memcpy(b.data(), hv, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
      EXPECT_NE(0, std::memcmp(a.data(), b.data(), bytes));
    }
    for (void* p : {in, p1, p2, hh, hv, out}) EXPECT_EQ(fake::Free(p), cudaSuccess);
    EXPECT_TRUE(fake::LiveAllocations().empty());
  }
}

// A launch runs at the next synchronising call, not before.
TEST_F(FakeCuda, LaunchesWaitForASynchronisingCall) {
  const unsigned w = 4, h = 2;
  const size_t bytes = w * h * 16;
  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params));
  KalvPass1Args a1;
  KalvBuildPass1Args(&params, w, w, w, h, &a1);
  std::vector<float> src(w * h * 4, 0.5f), sentinel(w * h * 4, kalvtest::kSentinel), got(w * h * 4);
  void* in = DeviceAlloc(bytes);
  void* out = DeviceAlloc(bytes);
  ASSERT_EQ(fake::Memcpy(in, src.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(fake::Memcpy(out, sentinel.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(fake::LaunchPass1({in, out}, w, h, &a1, nullptr), cudaSuccess);
  // Peek at the device memory directly: the pass has not run yet.
  EXPECT_EQ(static_cast<const float*>(out)[0], kalvtest::kSentinel);
  ASSERT_EQ(fake::Memcpy(got.data(), out, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_NE(got[0], kalvtest::kSentinel);
}

// Streams: work on a made stream runs when that stream is waited for, not
// when the default stream is; copies on a stream wait for its earlier work;
// a device-wide wait runs the default stream first. Streams are counted, and
// an unknown stream is refused with 400.
TEST_F(FakeCuda, StreamsKeepTheirOwnOrderAndAreCounted) {
  const unsigned w = 4, h = 2;
  const size_t bytes = w * h * 16;
  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params));
  KalvPass1Args a1;
  KalvBuildPass1Args(&params, w, w, w, h, &a1);
  std::vector<float> src = Frame(int(w), int(h)), got(w * h * 4);
  void* in = DeviceAlloc(bytes);
  void* out = DeviceAlloc(bytes);
  EXPECT_TRUE(std::isnan(static_cast<const float*>(out)[0])) << "new memory is not cleared";
  cudaStream_t a = nullptr, b = nullptr;
  ASSERT_EQ(fake::StreamCreate(&a), cudaSuccess);
  ASSERT_EQ(fake::StreamCreate(&b), cudaSuccess);
  ASSERT_EQ(fake::LiveStreams().size(), 2u);
  EXPECT_EQ(fake::LiveStreams()[0].stream, a);
  EXPECT_EQ(fake::LiveStreams()[1].device, 0);

  ASSERT_EQ(fake::MemcpyAsync(in, src.data(), bytes, cudaMemcpyHostToDevice, a), cudaSuccess);
  ASSERT_EQ(fake::LaunchPass1({in, out}, w, h, &a1, a), cudaSuccess);
  EXPECT_EQ(fake::PendingLaunches(), 1u);
  ASSERT_EQ(fake::Memcpy(got.data(), out, bytes, cudaMemcpyDeviceToHost), cudaSuccess);  // default stream
  EXPECT_TRUE(std::isnan(got[0])) << "the default stream waited for a non-blocking stream";
  ASSERT_EQ(fake::StreamSynchronize(b), cudaSuccess);
  EXPECT_EQ(fake::PendingLaunches(), 1u);
  ASSERT_EQ(fake::MemcpyAsync(got.data(), out, bytes, cudaMemcpyDeviceToHost, a), cudaSuccess);
  EXPECT_FALSE(std::isnan(got[0])) << "a copy on the stream ran before the stream's launch";
  EXPECT_EQ(fake::PendingLaunches(), 0u);

  // A device-wide wait (cudaFree) runs the default stream before stream a: a
  // default-stream pass that reads what a pass on a writes, with nothing to
  // order them, reads it before it is written.
  void* later = DeviceAlloc(bytes);
  void* spare = DeviceAlloc(16);
  const std::vector<float> unwritten(w * h * 4, std::nanf(""));
  auto chain = [&](cudaStream_t second) {
    EXPECT_EQ(fake::Memcpy(later, unwritten.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(fake::LaunchPass1({in, later}, w, h, &a1, a), cudaSuccess);
    EXPECT_EQ(fake::LaunchPass1({later, out}, w, h, &a1, second), cudaSuccess);
    EXPECT_EQ(fake::Free(spare), cudaSuccess);
    EXPECT_EQ(fake::PendingLaunches(), 0u);
    spare = DeviceAlloc(16);
    std::vector<float> result(w * h * 4);
    EXPECT_EQ(fake::Memcpy(result.data(), out, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    return result;
  };
  const std::vector<float> ordered = chain(a);

  EXPECT_NE(std::memcmp(chain(nullptr).data(), ordered.data(), bytes), 0)
      << "the default stream's pass did not run before stream a's";
  EXPECT_EQ(std::memcmp(chain(a).data(), ordered.data(), bytes), 0);

  // Unknown and destroyed streams.
  int token = 0;
  cudaStream_t stray = reinterpret_cast<cudaStream_t>(&token);
  EXPECT_EQ(fake::LaunchPass1({later, out}, w, h, &a1, stray), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(fake::StreamSynchronize(stray), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(fake::MemcpyAsync(got.data(), out, bytes, cudaMemcpyDeviceToHost, stray), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(fake::StreamDestroy(nullptr), cudaErrorInvalidResourceHandle);
  ASSERT_EQ(fake::StreamDestroy(b), cudaSuccess);
  EXPECT_EQ(fake::StreamSynchronize(b), cudaErrorInvalidResourceHandle);
  ASSERT_EQ(fake::SetDevice(1), cudaSuccess);
  EXPECT_EQ(fake::StreamSynchronize(a), cudaErrorInvalidResourceHandle) << "a stream of another device";
  ASSERT_EQ(fake::SetDevice(0), cudaSuccess);
  EXPECT_EQ(fake::StickyError(), 0);

  // Every logged launch, copy and wait names its stream.
  std::vector<std::pair<Call, cudaStream_t>> streams;
  for (const fake::LogEntry& e : fake::CallLog())
    if (e.call == Call::LaunchPass1 || e.call == Call::Memcpy || e.call == Call::MemcpyAsync) {
      if (e.result == 0) streams.push_back({e.call, e.stream});
    }
  std::vector<std::pair<Call, cudaStream_t>> want = {
      {Call::MemcpyAsync, a}, {Call::LaunchPass1, a}, {Call::Memcpy, nullptr}, {Call::MemcpyAsync, a}};
  for (cudaStream_t second : {a, static_cast<cudaStream_t>(nullptr), a})
    want.insert(want.end(), {{Call::Memcpy, nullptr}, {Call::LaunchPass1, a}, {Call::LaunchPass1, second},
                             {Call::Memcpy, nullptr}});
  EXPECT_EQ(streams, want);

  ASSERT_EQ(fake::StreamDestroy(a), cudaSuccess);
  EXPECT_TRUE(fake::LiveStreams().empty());
  for (void* p : {in, out, later, spare}) EXPECT_EQ(fake::Free(p), cudaSuccess);
  ASSERT_EQ(fake::StreamCreate(&a), cudaSuccess);
  fake::Reset(1);
  EXPECT_TRUE(fake::LiveStreams().empty()) << "Reset frees the streams";
}

// Launches and copies are checked against live allocations of the current
// device; a launch outside its memory faults at the synchronisation, and
// the fault is sticky until Reset.
TEST_F(FakeCuda, StrayMemoryIsRefusedAndAFaultingLaunchIsSticky) {
  const unsigned w = 8, h = 8;
  const size_t bytes = w * h * 16;
  std::vector<float> host(w * h * 4, 0.25f);
  void* small = DeviceAlloc(bytes / 2);
  void* full = DeviceAlloc(bytes);
  EXPECT_EQ(fake::Memcpy(small, host.data(), bytes, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(fake::Memcpy(host.data(), host.data(), bytes, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(fake::Free(host.data()), cudaErrorInvalidValue);
  EXPECT_EQ(fake::StickyError(), 0);

  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params));
  KalvPass1Args a1;
  KalvBuildPass1Args(&params, w, w, w, h, &a1);
  EXPECT_EQ(fake::LaunchPass1({full, small}, w, h, &a1, nullptr), cudaSuccess);  // found at run time
  EXPECT_EQ(fake::StreamSynchronize(nullptr), cudaErrorIllegalAddress);
  EXPECT_NE(fake::LastFault().find("KalvPass1Kernel"), std::string::npos) << fake::LastFault();
  int device = -1;
  EXPECT_EQ(fake::GetDevice(&device), cudaErrorIllegalAddress);
  EXPECT_EQ(fake::Free(full), cudaErrorIllegalAddress);
  EXPECT_EQ(fake::LiveAllocations().size(), 2u);
  fake::Reset(1);
  EXPECT_EQ(fake::GetDevice(&device), cudaSuccess);
  EXPECT_TRUE(fake::LiveAllocations().empty());
}

// The kernels load at the first launch, as the runtime loads modules lazily:
// a library lacking a kernel answers as a function missing from its module
// (500), one that cannot be loaded as an invalid kernel image (200). Neither
// sticks or queues anything, the fault names the reason, and this build's
// library renders again once named.
TEST_F(FakeCuda, AKernelLibraryThatCannotServeTheLaunchIsRefusedAtTheLaunch) {
  const unsigned w = 8, h = 8;
  const size_t bytes = w * h * 16;
  std::vector<float> host(w * h * 4, 0.25f);
  void* in = DeviceAlloc(bytes);
  void* out = DeviceAlloc(bytes);
  ASSERT_EQ(fake::Memcpy(in, host.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params));
  KalvPass1Args a1;
  KalvBuildPass1Args(&params, w, w, w, h, &a1);

  struct Case {
    std::string library;
    cudaError_t error;
    std::string fault;
  };
  const Case cases[] = {
      {KALV_KERNELS_WITHOUT_PASS2, cudaErrorSymbolNotFound, "has no KalvPass2Kernel"},
      {KALV_KERNELS_WITHOUT_EVERY, cudaErrorSymbolNotFound, "has no KalvPass1Kernel"},
      {"/nonexistent/Kalvotype_Kernel.metallib", cudaErrorInvalidKernelImage, "cannot load kernel library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    fake::SetKernelLibrary(c.library);
    EXPECT_EQ(fake::LaunchPass1({in, out}, w, h, &a1, nullptr), c.error);
    EXPECT_NE(fake::LastFault().find(c.fault), std::string::npos) << fake::LastFault();
    EXPECT_EQ(fake::PendingLaunches(), 0u);
    EXPECT_EQ(fake::StickyError(), 0);
    EXPECT_EQ(fake::StreamSynchronize(nullptr), cudaSuccess);
    EXPECT_STRNE(fake::GetErrorString(c.error), "unrecognized error code");
  }
  fake::SetKernelLibrary("");
  ASSERT_EQ(fake::LaunchPass1({in, out}, w, h, &a1, nullptr), cudaSuccess);
  ASSERT_EQ(fake::StreamSynchronize(nullptr), cudaSuccess);
  std::vector<float> printed(w * h * 4, -1.0f);
  ASSERT_EQ(fake::Memcpy(printed.data(), out, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_TRUE(std::all_of(printed.begin(), printed.end(), [](float v) { return std::isfinite(v); }));
}

// Each thread has its own current device; allocations carry their device;
// a free from another device is refused.
TEST_F(FakeCuda, CurrentDeviceIsPerThreadAndAllocationsKeepTheirDevice) {
  ASSERT_EQ(fake::SetDevice(1), cudaSuccess);
  void* onOne = DeviceAlloc(64);
  int other = -1;
  std::thread([&] { fake::GetDevice(&other); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(fake::SetDevice(2), cudaErrorInvalidDevice);
  ASSERT_EQ(fake::SetDevice(0), cudaSuccess);
  EXPECT_EQ(fake::Free(onOne), cudaErrorInvalidValue);
  ASSERT_EQ(fake::SetDevice(1), cudaSuccess);
  EXPECT_EQ(fake::Free(onOne), cudaSuccess);

  const auto log = fake::CallLog();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[1].call, Call::Malloc);
  EXPECT_EQ(log[1].device, 1);
  EXPECT_EQ(log[1].allocation, 1);
  EXPECT_EQ(log[1].bytes, 64u);
  EXPECT_EQ(log[2].call, Call::GetDevice);  // the other thread's call
  EXPECT_EQ(log[2].device, 0);
  EXPECT_EQ(log[5].result, cudaErrorInvalidValue);
  EXPECT_EQ(log[7].call, Call::Free);
  EXPECT_EQ(log[7].allocation, 1);
  EXPECT_EQ(log[7].result, cudaSuccess);
}

// Injected errors hit the nth call of their kind once; 700 sticks; an
// unavailable runtime answers every call with its code.
TEST_F(FakeCuda, InjectedErrorsAndUnavailableRuntime) {
  struct Case { Call call; int error; int nth; bool sticky; };
  const Case cases[] = {
      {Call::Malloc, cudaErrorMemoryAllocation, 2, false},
      {Call::GetDevice, cudaErrorInitializationError, 1, false},
      {Call::Memcpy, cudaErrorIllegalAddress, 1, true},
      {Call::StreamSynchronize, cudaErrorNoDevice, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::CallName(c.call));
    fake::Reset(1);
    fake::InjectError(c.call, c.error, c.nth);
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) {
      int device = 0;
      void* p = nullptr;
      float host[4] = {};
      switch (c.call) {
        case Call::Malloc: results.push_back(fake::Malloc(&p, 16)); break;
        case Call::GetDevice: results.push_back(fake::GetDevice(&device)); break;
        case Call::Memcpy: results.push_back(fake::Memcpy(host, host, 16, cudaMemcpyHostToHost)); break;
        case Call::StreamSynchronize: results.push_back(fake::StreamSynchronize(nullptr)); break;
        default: break;
      }
    }
    std::vector<int> want(3, 0);
    for (int i = c.nth - 1; i < 3; ++i)
      if (i == c.nth - 1 || c.sticky) want[i] = c.error;
    EXPECT_EQ(results, want);
    EXPECT_EQ(fake::StickyError(), c.sticky ? c.error : 0);
  }

  for (int code : {cudaErrorInitializationError, cudaErrorStubLibrary, cudaErrorInsufficientDriver,
                   cudaErrorNoDevice}) {
    fake::Reset(1);
    fake::SetUnavailable(code);
    int device = 0;
    void* p = nullptr;
    EXPECT_EQ(fake::GetDevice(&device), code);
    EXPECT_EQ(fake::Malloc(&p, 16), code);
    EXPECT_EQ(fake::StreamSynchronize(nullptr), code);
    EXPECT_STRNE(fake::GetErrorString(static_cast<cudaError_t>(code)), "unrecognized error code");
  }
}

}  // namespace
