// The bundle is self-contained: a copy in another folder loads and renders;
// a copy whose binary is damaged or no plug-in is refused.
#include <dlfcn.h>

#include <cstring>

#include "OfxTestSupport.h"
#include "tests/os/KalvElfLayout.h"

namespace {

using namespace KalvOfxTest;

// A copy of the built bundle in a folder of its own; the plug-in logs into
// another.
class OfxBundleCopy : public testing::Test {
 protected:
  void SetUp() override {
    env.set("TMPDIR", logs.path());
    fs::copy(KalvOfxHost::BuiltBundleFolder(), copy, fs::copy_options::recursive);
  }

  TempFolder logs, elsewhere;
  EnvGuard env;
  const fs::path copy = fs::path(elsewhere.path()) / "kalvotype.ofx.bundle";
};

TEST_F(OfxBundleCopy, ACopiedBundleLoadsDescribesCreatesReadsAndRenders) {

  const fs::path kernels = copy / "Contents/Resources/Kalvotype_Kernel.metallib";
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(kernels))) << "a copy, not a link";
  void* library = dlopen(kernels.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* kernel : {"KalvPass1Kernel", "KalvPass2Kernel", "KalvHaloKernel", "KalvPass3Kernel"}) {
    EXPECT_NE(dlsym(library, kernel), nullptr) << kernel;
  }
  dlclose(library);

  KalvOfxHost::Host host;
  std::string error;
  ASSERT_TRUE(host.open((copy / "Contents/Linux-x86-64/kalvotype.ofx").string(), error)) << error;
  ASSERT_EQ(host.prepare(), kOfxStatOK);
  KalvOfxHost::Effect* instance = host.newInstance();
  ASSERT_EQ(host.createInstance(instance), kOfxStatOK);
  const OfxRectI frame{0, 0, 6, 4};
  auto source = KalvOfxHost::MakeCpuImage(host, "src", frame);
  auto output = KalvOfxHost::MakeCpuImage(host, "dst", frame);
  for (size_t i = 0; i < source->block.size(); ++i) source->block[i] = static_cast<unsigned char>(i * 7 + 3);
  instance->findClip("Source")->image = source;
  instance->findClip("Output")->image = output;
  KalvOfxHost::RenderRequest request;
  request.time = 2.0;
  request.window = frame;
  EXPECT_EQ(host.render(instance, request), kOfxStatOK);
  EXPECT_EQ(source->block, output->block);
  EXPECT_FALSE(host.timedReads().empty());
  EXPECT_EQ(host.destroyInstance(instance), kOfxStatOK);
  EXPECT_TRUE(LogLines(logs.path()).empty());
}

// A copy whose plug-in binary is cut short (an interrupted copy) is refused
// before it is mapped, naming the file; one that loads but is no OpenFX
// plug-in is refused and closed again. Neither stays loaded.
TEST_F(OfxBundleCopy, ABinaryThatIsDamagedOrNoPlugInIsRefusedAndNotLeftLoaded) {
  const fs::path binary = copy / "Contents/Linux-x86-64/kalvotype.ofx";
  const fs::path kernels = copy / "Contents/Resources/Kalvotype_Kernel.metallib";
  const fs::path cut = copy / "Contents/Linux-x86-64/cut.ofx";
  fs::copy_file(binary, cut);
  // Inside what the loadable segments map, at any optimisation level.
  fs::resize_file(cut, KalvTest::ReadElfLayoutOfFile(cut.string()).loadableEnd / 2);
  struct Case {
    fs::path file;
    std::string error;  // the start of open's message
  };
  const Case cases[] = {
      {cut, cut.string() + " is damaged: it is cut short (its loadable segments need "},
      {kernels, "the bundle does not export OfxGetNumberOfPlugins and OfxGetPlugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    KalvOfxHost::Host host;
    std::string error;
    EXPECT_FALSE(host.open(c.file.string(), error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_EQ(dlopen(c.file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the refused file stays loaded";
    EXPECT_EQ(host.numberOfPlugins(), 0);
  }
}

} // namespace
