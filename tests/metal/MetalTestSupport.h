// What the Metal tests share: the test bundle's entries loaded the way a host
// loads a plug-in (dlopen + dlsym), temporary copies of the bundle with other
// resources, and a fixture that resets the stand-in and watches its counts.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metal/KalvMetal.h"
#include "tests/metal/MetalTestCard.h"
#include "platform/metal/KalvMetalStandInControl.h"

namespace kalvmetaltest {

inline const std::string kBundle = KALV_METAL_TEST_BUNDLE;
inline const std::string kBundleBinary = kBundle + "/Contents/MacOS/KalvMetalTest";
inline const std::string kKernelLibrary = kBundle + "/Contents/Resources/Kalvotype_Kernel.metallib";
inline const std::string kFixtureKernels = KALV_METAL_FIXTURE_KERNELS;

// The back end's entries, resolved from a loaded bundle binary.
struct BackEnd {
  void* handle = nullptr;
  decltype(&Kalv_Metal_Setup) Setup = nullptr;
  decltype(&Kalv_Metal_Setdown) Setdown = nullptr;
  decltype(&Kalv_Metal_Dispatch_Pass1) Pass1 = nullptr;
  decltype(&Kalv_Metal_Dispatch_Pass2) Pass2 = nullptr;
  decltype(&Kalv_Metal_Dispatch_Halo) Halo = nullptr;
  decltype(&Kalv_Metal_Dispatch_Pass3) Pass3 = nullptr;
  decltype(&Kalv_Metal_Dispatch_Sequence) Sequence = nullptr;
  decltype(&Kalv_Metal_Render_Dense_BGRA32F) RenderDense = nullptr;
  decltype(&Kalv_Metal_Flush_Dense_BGRA32F_Cache) FlushDense = nullptr;

  BackEnd() = default;
  BackEnd(const BackEnd&) = delete;
  BackEnd& operator=(const BackEnd&) = delete;
  ~BackEnd() {
    if (handle != nullptr) dlclose(handle);
  }
};

template <typename F>
void Resolve(void* handle, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(*out, nullptr) << name;
}

// Fails the test when the binary or an entry is missing.
inline std::unique_ptr<BackEnd> LoadBackEnd(const std::string& binary) {
  auto backEnd = std::make_unique<BackEnd>();
  backEnd->handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(backEnd->handle, nullptr) << binary << ": " << dlerror();
  if (backEnd->handle == nullptr) return nullptr;
  void* h = backEnd->handle;
  Resolve(h, "Kalv_Metal_Setup", &backEnd->Setup);
  Resolve(h, "Kalv_Metal_Setdown", &backEnd->Setdown);
  Resolve(h, "Kalv_Metal_Dispatch_Pass1", &backEnd->Pass1);
  Resolve(h, "Kalv_Metal_Dispatch_Pass2", &backEnd->Pass2);
  Resolve(h, "Kalv_Metal_Dispatch_Halo", &backEnd->Halo);
  Resolve(h, "Kalv_Metal_Dispatch_Pass3", &backEnd->Pass3);
  Resolve(h, "Kalv_Metal_Dispatch_Sequence", &backEnd->Sequence);
  Resolve(h, "Kalv_Metal_Render_Dense_BGRA32F", &backEnd->RenderDense);
  Resolve(h, "Kalv_Metal_Flush_Dense_BGRA32F_Cache", &backEnd->FlushDense);
  return backEnd;
}

inline std::string MakeTempFolder() {
  std::string pattern = "/tmp/kalv_metal_test_XXXXXX";
  char* made = mkdtemp(&pattern[0]);
  EXPECT_NE(made, nullptr);
  return pattern;
}

inline void MakeFolders(const std::string& path) {
  std::string sofar;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      sofar = path.substr(0, i);
      mkdir(sofar.c_str(), 0755);
    }
  }
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  ASSERT_TRUE(in.good() && out.good()) << from << " -> " << to;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// A copy of the test bundle at <folder>/<name>.bundle whose Resources hold
// `library` as the kernel library (nothing when empty).
inline std::string CopyBundle(const std::string& folder, const std::string& name,
                              const std::string& library) {
  const std::string bundle = folder + "/" + name + ".bundle";
  MakeFolders(bundle + "/Contents/MacOS");
  CopyFile(kBundleBinary, bundle + "/Contents/MacOS/KalvMetalTest");
  if (!library.empty()) {
    MakeFolders(bundle + "/Contents/Resources");
    CopyFile(library, bundle + "/Contents/Resources/Kalvotype_Kernel.metallib");
  }
  return bundle;
}

inline void RemoveTree(const std::string& path) {
  if (path.rfind("/tmp/kalv_metal_test_", 0) != 0) return;  // only what these tests made
  const std::string command = "rm -rf '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Resets the stand-in, creates the system device up front (it lives for the
// process) and records the live objects, so tests can check the balance.
class MetalTest : public testing::Test {
 protected:
  void SetUp() override {
    KalvMetalStandIn::Reset();
    KalvMetalStandIn::ClearBundleRegistry();
    MTLDevice* device = MTLCreateSystemDefaultDevice();
    ASSERT_NE(device, nullptr);
    device->release();
    baselineLive_ = KalvMetalStandIn::LiveObjects();
    baselineLeaks_ = KalvMetalStandIn::AutoreleasedWithoutPool();
  }
  void TearDown() override {
    KalvMetalStandIn::Reset();
    KalvMetalStandIn::ClearBundleRegistry();
    EXPECT_EQ(KalvMetalStandIn::AutoreleasedWithoutPool(), baselineLeaks_)
        << "objects autoreleased with no pool open";
  }
  // Objects alive beyond those at SetUp.
  long ExtraLive() const {
    KalvMetalStandIn::WaitIdle();
    return KalvMetalStandIn::LiveObjects() - baselineLive_;
  }

  long baselineLive_ = 0;
  long baselineLeaks_ = 0;
};

}  // namespace kalvmetaltest

namespace kalvmetaltest {

// The back end's context, a queue and the loaded test bundle for tests that
// encode passes.
class MetalBackEndTest : public MetalTest {
 protected:
  void SetUp() override {
    MetalTest::SetUp();
    backEnd_ = LoadBackEnd(kBundleBinary);
    ASSERT_TRUE(backEnd_);
    device_ = MTLCreateSystemDefaultDevice();
    queue_ = device_->newCommandQueue();
    std::memset(&context_, 0, sizeof context_);
    char message[512] = "";
    ASSERT_TRUE(backEnd_->Setup(device_, nullptr, &context_, message, sizeof message)) << message;
  }
  void TearDown() override {
    if (backEnd_) {
      backEnd_->FlushDense();
      backEnd_->Setdown(&context_);
    }
    KalvReleaseAndClear(queue_);
    KalvReleaseAndClear(device_);
    EXPECT_EQ(ExtraLive(), 0);
    backEnd_.reset();
    MetalTest::TearDown();
  }
  // An owned shared buffer holding `pixels`.
  MTLBuffer* SharedBuffer(const std::vector<float>& pixels) {
    MTLBuffer* buffer = device_->newBufferWithBytes(pixels.data(), pixels.size() * sizeof(float),
                                                    MTLResourceStorageModeShared);
    EXPECT_NE(buffer, nullptr);
    return buffer;
  }
  static std::vector<float> Read(MTLBuffer* buffer) {
    const float* p = static_cast<const float*>(buffer->contents());
    return std::vector<float>(p, p + buffer->length() / sizeof(float));
  }

  std::unique_ptr<BackEnd> backEnd_;
  MTLDevice* device_ = nullptr;
  MTLCommandQueue* queue_ = nullptr;
  KalvMetalContext context_;
};

}  // namespace kalvmetaltest
