// The kernel library carries a baseline and an x86-64-v3 build and picks one
// when it loads: x86-64-v3 only on a CPU with every one of its features, the
// baseline on any CPU that lacks one (simulated here) or when
// KALV_KERNEL_ISA=baseline says so; and the baseline build renders the plain
// reference's bits as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gpu/KalvCppKernelLibrary.h"
#include "platform/gpu/KalvKernelIsa.h"
#include "tests/perf/KalvCpuRoadRender.h"

namespace {

KalvCpuFeatures AllOfV3() {
  KalvCpuFeatures f;
  f.avx = f.avx2 = f.bmi1 = f.bmi2 = f.f16c = f.fma = f.lzcnt = f.movbe = true;
  return f;
}

TEST(KernelIsa, FallsBackToTheBaselineWhenAnyNewerFeatureIsMissing) {
  bool KalvCpuFeatures::*const features[] = {&KalvCpuFeatures::avx,  &KalvCpuFeatures::avx2,
                                             &KalvCpuFeatures::bmi1, &KalvCpuFeatures::bmi2,
                                             &KalvCpuFeatures::f16c, &KalvCpuFeatures::fma,
                                             &KalvCpuFeatures::lzcnt, &KalvCpuFeatures::movbe};
  for (bool KalvCpuFeatures::*missing : features) {
    KalvCpuFeatures f = AllOfV3();
    f.*missing = false;
    EXPECT_EQ(KalvPickKernelIsa(f, nullptr), KalvKernelIsa::Baseline);
    // Asking for the newer build does not help on such a CPU.
    EXPECT_EQ(KalvPickKernelIsa(f, "x86-64-v3"), KalvKernelIsa::Baseline);
  }
  EXPECT_EQ(KalvPickKernelIsa(KalvCpuFeatures{}, nullptr), KalvKernelIsa::Baseline);
  EXPECT_EQ(KalvPickKernelIsa(AllOfV3(), nullptr), KalvKernelIsa::X86_64_V3);
  EXPECT_EQ(KalvPickKernelIsa(AllOfV3(), ""), KalvKernelIsa::X86_64_V3);
  EXPECT_EQ(KalvPickKernelIsa(AllOfV3(), "baseline"), KalvKernelIsa::Baseline);
  EXPECT_STREQ(KalvKernelIsaName(KalvKernelIsa::Baseline), "baseline");
  EXPECT_STREQ(KalvKernelIsaName(KalvKernelIsa::X86_64_V3), "x86-64-v3");
}

TEST(KernelIsa, DetectedFeaturesAreThoseOfAV3CpuOrLackOne) {
  // Whatever this machine is, the pick from its detected features is the
  // build it can run: x86-64-v3 exactly when all the features are there.
  const KalvCpuFeatures f = KalvDetectCpuFeatures();
  const bool all = f.avx && f.avx2 && f.bmi1 && f.bmi2 && f.f16c && f.fma && f.lzcnt && f.movbe;
  EXPECT_EQ(KalvPickKernelIsa(f, nullptr) == KalvKernelIsa::X86_64_V3, all);
#if defined(__AVX2__)
  EXPECT_TRUE(f.avx2);  // this test itself was built for such a CPU
#endif
}

// Sets an environment value (unsets it for null) while it lives.
class ScopedEnvironmentValue {
 public:
  ScopedEnvironmentValue(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnvironmentValue() {
    if (hadOld_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

// KALV_KERNEL_ISA takes baseline, or nothing (the CPU decides). The loader
// refuses the library on any other value, with a message naming those,
// rather than let it pick a build as if the value were not there.
TEST(KernelIsa, TheLoaderRefusesAnOverrideTheLibraryDoesNotTake) {
  struct Case {
    const char* value;
    bool taken;
  };
  const Case cases[] = {{nullptr, true},    {"", true},           {"baseline", true}, {"bogus", false},
                        {"Baseline", false}, {"baseline ", false}, {"x86-64-v3", false}};
  for (const Case& c : cases) {
    const std::string name = c.value ? std::string("'") + c.value + "'" : "unset";
    EXPECT_EQ(KalvKernelIsaOverrideKnown(c.value), c.taken) << name;
    const ScopedEnvironmentValue isa("KALV_KERNEL_ISA", c.value);
    KalvStatus st;
    const auto library = KalvCppKernelLibrary::Open(KalvCppKernelLibrary::DefaultPath(), &st);
    EXPECT_EQ(library != nullptr, c.taken) << name << ": " << st.message;
    if (!c.taken) {
      EXPECT_EQ(st.message, std::string("KALV_KERNEL_ISA=") + c.value +
                                " is not known: use baseline, or leave it unset or empty to pick the build from the CPU");
    }
  }
}

TEST(KernelIsa, TheBaselineBuildInTheLibraryRendersThePlainBits) {
  // Each test runs in its own process: the library loads after this.
  ASSERT_EQ(setenv("KALV_KERNEL_ISA", "baseline", 1), 0);
  const kalvtest::Geometry g{"WindowOf1080p", 160, 80, 1920, 1080, 400, 600};
  const KalvFrame card = kalvtest::WindowCard(g);
  auto shipped = kalvtest::CppRunner("", 0);
  auto plain = kalvtest::CppRunner(KALV_PLAIN_KERNEL_LIBRARY_PATH, 2);
  ASSERT_TRUE(shipped && plain);
  const kalvtest::Look looks[] = {{"default", {}}, {"halo", {{"haloRadius", 4}, {"haloIntensity", 50}}},
                                  {"line", {{"screenType", 4}}}};
  for (const kalvtest::Look& look : looks) {
    kalvtest::ExpectSameBits(kalvtest::RenderLook(*shipped, g, look, card), kalvtest::RenderLook(*plain, g, look, card),
                             look.name);
  }
}

}  // namespace
