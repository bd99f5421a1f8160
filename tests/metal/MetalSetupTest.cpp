// Setting a kernel context up and down, through a bundle loaded the way a
// host loads a plug-in: where the kernel library is looked for, what each
// failure says, and that nothing is left behind.
#include <cstring>
#include <string>

#include "tests/metal/MetalTestSupport.h"

namespace {

using namespace kalvmetaltest;
using KalvMetalStandIn::Fault;

// True only when all five pointers are null. The tests use it to show that Setdown clears a filled
// context and that a failed Setup, followed by Setdown, leaves a zeroed context zeroed.
bool IsEmpty(const KalvMetalContext& c) {
  return c.pass1Pipeline == nullptr && c.pass2Pipeline == nullptr && c.haloPipeline == nullptr &&
         c.pass3Pipeline == nullptr && c.library == nullptr;
}

// Each test gets its own reference to the system device and a fresh temporary folder. TearDown
// drops the device before ExtraLive is read, so anything the back end left alive shows as a
// non-zero count against the baseline from MetalTest::SetUp.
class MetalSetup : public MetalTest {
 protected:
  void SetUp() override {
    MetalTest::SetUp();
    device_ = MTLCreateSystemDefaultDevice();
    folder_ = MakeTempFolder();
  }
  void TearDown() override {
    // Released before counting; holding it would make the live-object comparison depend on this
    // fixture's own reference.
    KalvReleaseAndClear(device_);
    EXPECT_EQ(ExtraLive(), 0);
    RemoveTree(folder_);
    MetalTest::TearDown();
  }
  // Set-up through the given bundle binary; the message buffer starts with
  // a marker so an untouched buffer shows.
  bool SetupThrough(const std::string& binary, KalvMetalContext* context, std::string* message) {
    // LoadBackEnd has already recorded a test failure when the binary or an entry is missing, so
    // returning false here only stops early.
    auto backEnd = LoadBackEnd(binary);
    if (!backEnd) return false;
    char text[2048];
    std::strcpy(text, "untouched");
    // No source text is passed; the library has to come from the bundle found through the loaded
    // image.
    const bool ok = backEnd->Setup(device_, nullptr, context, text, sizeof text);
    *message = text;
    backEnd->Setdown(context);  // set-down after any outcome is harmless
    return ok;
  }

  MTLDevice* device_ = nullptr;
  std::string folder_;
};

TEST_F(MetalSetup, FillsAllFiveFieldsFromTheBundleAndSetsDownTwice) {
  auto backEnd = LoadBackEnd(kBundleBinary);
  ASSERT_TRUE(backEnd);
  KalvMetalContext context;
  // Zeroed first so any field Setup fails to fill stays null and the checks below catch it.
  std::memset(&context, 0, sizeof context);
  char message[256] = "untouched";
  ASSERT_TRUE(backEnd->Setup(device_, "ignored source", &context, message, sizeof message));
  EXPECT_STREQ(message, "untouched");  // success leaves the buffer alone
  EXPECT_NE(context.pass1Pipeline, nullptr);
  EXPECT_NE(context.pass2Pipeline, nullptr);
  EXPECT_NE(context.haloPipeline, nullptr);
  EXPECT_NE(context.pass3Pipeline, nullptr);
  EXPECT_NE(context.library, nullptr);
  EXPECT_STREQ(context.haloPipeline->functionName(), "KalvHaloKernel");
  EXPECT_STREQ(context.pass3Pipeline->functionName(), "KalvPass3Kernel");
  // Four pipeline states, one each for pass 1, pass 2, halo and pass 3; the library is counted
  // under its own kind.
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), 4);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Function), 0);  // released after each build
  // Setdown must null every field, not just release what it holds.
  backEnd->Setdown(&context);
  EXPECT_TRUE(IsEmpty(context));
  // A second Setdown on an emptied context and a Setdown with no context must both return quietly
  // and change nothing.
  backEnd->Setdown(&context);
  backEnd->Setdown(nullptr);
  EXPECT_TRUE(IsEmpty(context));
}

TEST_F(MetalSetup, NullArgumentsLeaveTheContextUntouched) {
  auto backEnd = LoadBackEnd(kBundleBinary);
  ASSERT_TRUE(backEnd);
  KalvMetalContext context;
  std::memset(&context, 0x5a, sizeof context);  // a record that must not be touched
  KalvMetalContext before = context;
  char message[64] = "";
  // A null device is rejected before anything is built.
  EXPECT_FALSE(backEnd->Setup(nullptr, nullptr, &context, message, sizeof message));
  EXPECT_STREQ(message, "null arg to Kalv_Metal_Setup");
  // Byte-for-byte comparison, so even a partial write into the 0x5a record would fail here.
  EXPECT_EQ(std::memcmp(&context, &before, sizeof context), 0);
  std::strcpy(message, "");
  // A null context is rejected with the same message.
  EXPECT_FALSE(backEnd->Setup(device_, nullptr, nullptr, message, sizeof message));
  EXPECT_STREQ(message, "null arg to Kalv_Metal_Setup");
  EXPECT_FALSE(backEnd->Setup(nullptr, nullptr, &context, nullptr, 0));  // no buffer: result only
  // Truncated as snprintf truncates.
  char shortMessage[9];
  // Filled with 'x' so a missing terminator would make the string check below run past the text.
  std::memset(shortMessage, 'x', sizeof shortMessage);
  EXPECT_FALSE(backEnd->Setup(nullptr, nullptr, &context, shortMessage, sizeof shortMessage));
  // Nine bytes hold the first eight characters plus the terminator, which cuts the message to
  // "null arg".
  EXPECT_STREQ(shortMessage, "null arg");
}

// CopyBundle is given no library, so the copy has no Resources folder. MetalTest::SetUp cleared
// the bundle registry, so no identifier lookup can help either. The message must name the path
// derived from the copied image: <bundle>/Contents/Resources/Kalvotype_Kernel.metallib.
TEST_F(MetalSetup, LibraryMissingFromACopiedBundleNamesTheFullPathTried) {
  const std::string bundle = CopyBundle(folder_, "Copied", "");
  KalvMetalContext context{};
  std::string message;
  EXPECT_FALSE(SetupThrough(bundle + "/Contents/MacOS/KalvMetalTest", &context, &message));
  EXPECT_EQ(message, "Metal: Kalvotype_Kernel.metallib not found (tried " + bundle +
                         "/Contents/Resources/Kalvotype_Kernel.metallib)");
  EXPECT_TRUE(IsEmpty(context));
}

TEST_F(MetalSetup, BundleRegisteredUnderTheIdentifierServesWhenTheImageHasNone) {
  const std::string bundle = CopyBundle(folder_, "Copied", "");
  // Registering the original test bundle under the back end's identifier gives Setup a second
  // place to look, which it uses once the copied image's own Resources yield nothing.
  KalvMetalStandIn::RegisterBundle(kKalvMetalBundleIdentifier, kBundle.c_str());
  KalvMetalContext context{};
  std::string message;
  EXPECT_TRUE(SetupThrough(bundle + "/Contents/MacOS/KalvMetalTest", &context, &message)) << message;
}

// One failing Setup. The library field chooses what CopyBundle places in Resources. Fault::Count
// means no fault is injected. faultSkip is the number of matching calls that succeed before the
// single injected failure.
struct SetupFailure {
  const char* name;
  const char* library;  // "kernels", "fixture" or "text"
  Fault fault;
  int faultSkip;
  const char* expected;  // %s: the library's path; "untouched": no message written
};

class MetalSetupFailure : public MetalSetup, public testing::WithParamInterface<SetupFailure> {};

TEST_P(MetalSetupFailure, LeavesTheContextEmptyAndNothingBehind) {
  const SetupFailure& c = GetParam();
  // The real kernel library is the default; the fixture kernels lack KalvHaloKernel, and "text" is
  // a file that is no library at all.
  std::string source = kKernelLibrary;
  if (std::string(c.library) == "fixture") source = kFixtureKernels;
  if (std::string(c.library) == "text") {
    source = folder_ + "/text.metallib";
    WriteText(source, "#include <metal_stdlib>\n");
  }
  const std::string bundle = CopyBundle(folder_, "Failing", source);
  const std::string libraryPath = bundle + "/Contents/Resources/Kalvotype_Kernel.metallib";
  // Fails once, after faultSkip calls of that kind have gone through.
  if (c.fault != Fault::Count) KalvMetalStandIn::InjectFault(c.fault, c.faultSkip, 1);
  KalvMetalContext context{};
  std::string message;
  EXPECT_FALSE(SetupThrough(bundle + "/Contents/MacOS/KalvMetalTest", &context, &message));
  std::string expected = c.expected;
  const size_t at = expected.find("%s");
  // For example, "(%s)" becomes
  // "(<folder>/Failing.bundle/Contents/Resources/Kalvotype_Kernel.metallib)", the path inside the
  // copy.
  if (at != std::string::npos) expected.replace(at, 2, libraryPath);
  // A trailing '*' means only the prefix is fixed, since the rest of the loader's error text is
  // not under the test's control.
  if (expected.back() == '*') {
    expected.pop_back();
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  } else {
    EXPECT_EQ(message, expected);
  }
  // SetupThrough has already run Setdown, so these checks cover Setup and Setdown together.
  // Pipelines built before the failing step, such as pass 1 and pass 2 in LibraryWithoutHalo, must
  // not survive.
  EXPECT_TRUE(IsEmpty(context));
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::PipelineState), 0);
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Library), 0);
}

// PipelineErrorAtPass3 skips three pipeline builds (pass 1, pass 2, halo) so the fourth fails.
// PipelineWithoutErrorObject skips two so the halo build fails with no error, and Setup writes no
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetalSetupFailure,
    testing::Values(
        SetupFailure{"NotALibrary", "text", Fault::Count, 0, "Metal: newLibraryWithURL(%s): Invalid library file at*"},
        SetupFailure{"LoadWithoutErrorDetail", "kernels", Fault::LibraryNoError, 0,
                     "Metal: newLibraryWithURL(%s): (no error detail)"},
        // Pass 1 and Pass 2 pipelines are built before the halo is missed.
        SetupFailure{"LibraryWithoutHalo", "fixture", Fault::Count, 0, "Metal: function KalvHaloKernel not found in library"},
        SetupFailure{"PipelineErrorAtPass3", "kernels", Fault::PipelineError, 3,
                     "Metal pipeline KalvPass3Kernel: Compiler encountered an internal error building KalvPass3Kernel."},
        SetupFailure{"PipelineWithoutErrorObject", "kernels", Fault::PipelineNoError, 2, "untouched"}),
    [](const testing::TestParamInfo<SetupFailure>& info) { return std::string(info.param.name); });

}  // namespace
