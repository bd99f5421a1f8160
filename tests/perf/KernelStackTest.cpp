// Every kernel of the shipped library runs a band on a thread whose stack is
// only 256 KB (hosts render on threads with small stacks): the per-call memo
// and the kernels' own frames must fit. A kernel that needed more would
// overrun the guard page and crash this test.
#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "platform/gpu/KalvCppKernelLibrary.h"
#include "tests/gpu/KalvDefaultParams.h"

namespace {

constexpr int kW = 64, kH = 16;
constexpr size_t kSmallStack = 256 * 1024;

struct Job {
  const KalvCppKernelLibrary* library = nullptr;
  std::vector<float> a, b, c, out;
  // Value records at the alignment of their vector members, as a host binds them.
  alignas(16) KalvPass1Args pass1{};
  alignas(16) KalvPass2Args pass2{};
  alignas(16) KalvHaloKernelValues halo{};
  alignas(16) KalvPass3Args pass3{};
  int kernelsRun = 0;
};

void* RunAllKernels(void* arg) {
  Job& job = *static_cast<Job*>(arg);
  const struct {
    KalvKernelId id;
    std::vector<void*> bindings;
  } calls[] = {
      {KalvKernelId::Pass1, {job.a.data(), job.out.data(), &job.pass1}},
      {KalvKernelId::Pass2, {job.a.data(), job.out.data(), &job.pass2}},
      {KalvKernelId::Halo, {job.a.data(), job.out.data(), &job.halo}},
      {KalvKernelId::Pass3, {job.a.data(), job.b.data(), job.c.data(), job.out.data(), &job.pass3}},
  };
  for (const auto& call : calls) {
    // Every entry was checked before the thread started.
    job.library->Entry(call.id)(call.bindings.data(), kW, 0, kH);
    ++job.kernelsRun;
  }
  return nullptr;
}

void Prepare(Job& job, const KalvCppKernelLibrary* library) {
  job.library = library;
  for (std::vector<float>* v : {&job.a, &job.b, &job.c, &job.out}) v->assign(size_t(kW) * kH * 4, 0.5f);
  // Some texture in the inputs, so the passes have work to do.
  for (size_t i = 0; i < job.a.size(); ++i) job.a[i] = float((i * 7919u) % 1000u) / 1000.0f;
  KalvotypeKernelParams_t params{};
  // Halo on, so Pass 3 reads its halo input too.
  ASSERT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(kW, kH), &params,
                                      {{"haloRadius", 4}, {"haloIntensity", 50}}));
  KalvBuildPass1Args(&params, kW, kW, kW, kH, &job.pass1);
  KalvBuildPass2Args(&params, kW, kW, kW, kH, &job.pass2);
  job.halo = KalvHaloKernelValues{kW, kW, 0, kW, kH, 1.0f, 0.0f, params.haloRadius};
  KalvBuildPass3Args(&params, kW, kW, kW, kW, kW, kH, &job.pass3);
}

TEST(KernelStack, EveryKernelRunsABandOnA256KilobyteStack) {
  KalvStatus st;
  auto library = KalvCppKernelLibrary::Open(KalvCppKernelLibrary::DefaultPath(), &st);
  ASSERT_TRUE(library) << st.message;
  for (int k = 0; k < kKalvKernelCount; ++k)
    ASSERT_NE(library->Entry(static_cast<KalvKernelId>(k)), nullptr) << KalvGetKernelInfo(static_cast<KalvKernelId>(k)).entryName;

  Job small, reference;
  Prepare(small, library.get());
  Prepare(reference, library.get());
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, RunAllKernels, &small), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(small.kernelsRun, 4);

  // The same calls on this thread's ordinary stack give the same pixels, and
  // the last pass wrote them (not the fill left as it was).
  RunAllKernels(&reference);
  EXPECT_EQ(small.out, reference.out);
  size_t changed = 0;
  for (float f : small.out) changed += f != 0.5f;
  EXPECT_GT(changed, small.out.size() / 2);
}

}  // namespace
