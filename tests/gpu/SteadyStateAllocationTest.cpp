// Steady-state frames allocate nothing: after a first frame has sized the
// intermediates, further frames of the same size make no heap allocation in
// the runner, the C++ back end or its thread pool.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace {
std::atomic<long> g_allocations{0};
}

// The replacements below pair malloc with free on purpose; GCC cannot see
// that every operator new here is one of them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kalvtest::Image;

class SteadyStateAllocationTest : public testing::TestWithParam<KalvBackend> {};

TEST_P(SteadyStateAllocationTest, RepeatedFramesAllocateNothing) {
  KalvStatus st;
  auto runner = kalvtest::MakeRunner(GetParam(), &st);
  ASSERT_TRUE(runner) << st.message;
  const int w = 48, h = 32;
  KalvotypeKernelParams_t params;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(w, h), &params,
                                      {{"haloRadius", 3}, {"haloIntensity", 50}}));
  Image src(w, h, 0, 0.5f), dst(w, h);
  ASSERT_TRUE(runner->RenderFrame(params, src.In(), dst.Out()).ok);  // sizes the buffers
  const long before = g_allocations.load();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner->RenderFrame(params, src.In(), dst.Out()).ok);
  EXPECT_EQ(g_allocations.load() - before, 0);

  // A smaller window reuses the larger buffers.
  KalvotypeKernelParams_t small;
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(20, 10), &small));
  Image src2(20, 10, 0, 0.5f), dst2(20, 10);
  const long beforeSmall = g_allocations.load();
  ASSERT_TRUE(runner->RenderFrame(small, src2.In(), dst2.Out()).ok);
  EXPECT_EQ(g_allocations.load() - beforeSmall, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SteadyStateAllocationTest, testing::ValuesIn(kalvtest::AllBackends()),
                         kalvtest::BackendParamName);

}  // namespace
