// Kernel parameter reading at the render time.
#include <algorithm>
#include <cstring>
#include <set>

#include "OfxTestSupport.h"
#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxInstance.h"
#include "ofx/KalvOfxParamReader.h"

namespace {

using namespace KalvOfxTest;
using KalvOfxHost::Effect;

class OfxReaderInProcess : public ::testing::Test {
protected:
  void SetUp() override {
    // TMPDIR points at the temporary folder so that the plugin's log lands there and the failure
    // test can read it back with LogLines(folder.path()).
    env.set("TMPDIR", folder.path());
    // The plugin definition is attached in process, not loaded from the bundle, so the test can
    // reach plugin-side state such as instance->params and frameRate.
    host.attach(&KalvOfx::gPluginDef);
    ASSERT_EQ(host.prepare(), kOfxStatOK);
    effect = host.newInstance();
    ASSERT_EQ(host.createInstance(effect), kOfxStatOK);
    // Gets the plugin-side instance behind the host handle; the reference is held for the whole
    // test so the readers below can use instance.get().
    instance = KalvOfx::AcquireInstance(effect->handle());
    ASSERT_TRUE(instance);
  }
  // Replaces the host-side stored numbers of the named parameter; the find result is used
  // unchecked, so the name must exist. Colour parameters take three numbers, the others one.
  void setValue(const char* name, std::vector<double> numbers) { effect->params().find(name)->numbers = numbers; }

  TempFolder folder;
  EnvGuard env;
  KalvOfxHost::Host host;
  Effect* effect = nullptr;
  KalvOfx::InstanceRef instance;
};

// Each typed read converts the host value. 90 degrees becomes pi/2 = 1.5707963 radians, popup
// indices stored from 0 come back from 1 (0 gives 1, 2 gives 3), a boolean stored as 2 comes back
// as 1, and sliders and colours keep their values as floats.
TEST_F(OfxReaderInProcess, ConversionsOfEachRead) {
  setValue("angleC", {90.0});
  setValue("dotShape", {0});   // first option
  setValue("screenType", {2}); // third option
  setValue("negative", {2});   // a host that stores a boolean as 2
  setValue("plateCount", {3});
  setValue("scale", {37.25});
  setValue("inkM", {0.25, 0.5, 1.0});
  // The time given here, 12.0, is the time every read asks the host for, as the loop over
  // timedReads checks.
  KalvOfx::OfxKernelParamReader reader(instance.get(), 12.0);

  float angle = 0.f, slider = 0.f;
  int first = 0, third = 0, flag = 0, plates = 0;
  KalvFloat3_t ink{};
  EXPECT_TRUE(reader.readAngleRad(KalvParamId::angleC, angle));
  EXPECT_FLOAT_EQ(angle, 1.5707963f);
  EXPECT_TRUE(reader.readPopup(KalvParamId::dotShape, first));
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(reader.readPopup(KalvParamId::screenType, third));
  EXPECT_EQ(third, 3);
  EXPECT_TRUE(reader.readBool(KalvParamId::negative, flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(reader.readInt(KalvParamId::plateCount, plates));
  EXPECT_EQ(plates, 3);
  EXPECT_TRUE(reader.readSlider(KalvParamId::scale, slider));
  EXPECT_FLOAT_EQ(slider, 37.25f);
  EXPECT_TRUE(reader.readRGB(KalvParamId::inkM, ink));
  EXPECT_FLOAT_EQ(ink.r, 0.25f);
  EXPECT_FLOAT_EQ(ink.g, 0.5f);
  EXPECT_FLOAT_EQ(ink.b, 1.0f);
  // A status of 0 means that no read has failed yet.
  EXPECT_EQ(reader.status(), 0);
  for (const auto& read : host.timedReads()) EXPECT_EQ(read.time, 12.0) << read.param;
  // Seven read calls give exactly seven timed host reads, so no typed read queries the host more
  // than once.
  EXPECT_EQ(host.timedReads().size(), 7u);
}

// frameTimeSeconds divides the time by the instance's frame rate: 48 / 24 = 2 seconds. With a rate
// of 0 it returns the time as it is, 48, instead of dividing by zero.
TEST_F(OfxReaderInProcess, FrameTimeInSeconds) {
  instance->frameRate = 24.0;
  EXPECT_FLOAT_EQ(KalvOfx::OfxKernelParamReader(instance.get(), 48.0).frameTimeSeconds(), 2.0f);
  instance->frameRate = 0.0;
  EXPECT_FLOAT_EQ(KalvOfx::OfxKernelParamReader(instance.get(), 48.0).frameTimeSeconds(), 48.0f);
}

// A reader that sees every integer read: popups and booleans must come
// through the virtual integer read.
class CountingReader : public KalvOfx::OfxKernelParamReader {
public:
  using OfxKernelParamReader::OfxKernelParamReader;
  // Counts the call, then delegates, so the base class's results are unchanged.
  bool readInt(KalvParamId id, int& out) override {
    ++intReads;
    return OfxKernelParamReader::readInt(id, out);
  }
  int intReads = 0;
};

// readPopup and readBool both dispatch through the virtual readInt, which is why the count is 2
// and why an override of readInt also sees popups and booleans.
TEST_F(OfxReaderInProcess, PopupsAndBooleansGoThroughTheVirtualIntegerRead) {
  CountingReader reader(instance.get(), 0.0);
  int value = 0;
  EXPECT_TRUE(reader.readPopup(KalvParamId::dotShape, value));
  EXPECT_TRUE(reader.readBool(KalvParamId::negative, value));
  EXPECT_EQ(reader.intReads, 2);
}

TEST_F(OfxReaderInProcess, FirstFailureIsKeptAndTheBlockZeroed) {
  // The catalog row of offsetYY; nulling its parameter pointer makes the read fail with a bad
  // handle.
  const uint32_t row = KalvIndex(KalvOfx::RowForParamId(KalvParamId::offsetYY));
  instance->params[row] = nullptr;
  KalvOfx::OfxKernelParamReader reader(instance.get(), 0.0);
  float value = -1.f;
  EXPECT_FALSE(reader.readSlider(KalvParamId::offsetYY, value));
  EXPECT_EQ(value, -1.f) << "the out value is written only on success";
  // kKalvParamIdCount is one past the last valid id, so this second read also fails. The checks
  // below still name offsetYY (id 30), which shows that the first failure is kept and not
  // overwritten.
  EXPECT_FALSE(reader.readSlider(static_cast<KalvParamId>(kKalvParamIdCount), value));
  EXPECT_EQ(reader.status(), kOfxStatErrBadHandle);
  EXPECT_EQ(reader.failedId(), 30);
  EXPECT_EQ(reader.failedRow(), row);
  // The kind names the read type that failed; slider reads report "double".
  EXPECT_STREQ(reader.failedKind(), "double");

  KalvotypeKernelParams_t block;
  // The 0xFF fill makes the all-zero check below prove that BuildKernelParams cleared every byte
  // of the block on failure.
  std::memset(&block, 0xFF, sizeof block);
  EXPECT_EQ(KalvOfx::BuildKernelParams(instance.get(), 0.0, KalvImageLayout{}, &block), kOfxStatErrBadHandle);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&block);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof block, [](unsigned char b) { return b == 0; }));
  // The log line gives the kernel id, the OFX row, the name, the read kind and the status; 9 is
  // kOfxStatErrBadHandle.
  const std::string line = "  BuildKernelParams failed: kalvParam=30 ofxParam=" + std::to_string(row) +
                           " name=offsetYY kind=double status=9";
  EXPECT_TRUE(HasLine(LogLines(folder.path()), line)) << line;
  // Exactly one host message for the failed build, under the "kalvotype.params" id, with the name
  // and status in its text.
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].id, "kalvotype.params");
  EXPECT_EQ(host.messages()[0].text, "Kalvotype parameter read failed: offsetYY (9)");
}

// Through the bundle: one read per kernel parameter, each at the render time.
class OfxReader : public OfxBundleTest {
protected:
  // Bundle fixture with 4 x 3 images and a render time of 7.5. The output is filled with 0xA5
  // first, so a render that fails before writing leaves it visibly untouched.
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
    instance = createdInstance();
    const OfxRectI bounds{0, 0, 4, 3};
    source = KalvOfxHost::MakeCpuImage(host, "src", bounds);
    output = KalvOfxHost::MakeCpuImage(host, "dst", bounds);
    std::memset(output->block.data(), 0xA5, output->block.size());
    instance->findClip("Source")->image = source;
    instance->findClip("Output")->image = output;
    request.time = 7.5;
    request.window = bounds;
  }
  Effect* instance = nullptr;
  std::shared_ptr<KalvOfxHost::Image> source, output;
  KalvOfxHost::RenderRequest request;
};

TEST_F(OfxReader, EveryKernelParameterIsReadAtTheRenderTime) {
  // Clears the set-up and instance-creation records, so only the render's own parameter reads are
  // counted.
  host.clearRecords();
  ASSERT_EQ(host.render(instance, request), kOfxStatOK);
  std::set<std::string> read;
  for (const auto& r : host.timedReads()) {
    EXPECT_EQ(r.time, 7.5) << r.param;
    read.insert(r.param);
  }
  // Every kernel parameter the block builder reads (it skips showThrough and
  // cbSim), each once.
  std::set<std::string> expected;
  // The expected names come from the id-to-row table through the parameter spec, so a newly added
  // kernel parameter is expected without editing this test.
  for (CatalogRow row : KalvOfx::kKalvOfxParamById) expected.insert(KalvOfx::kParamSpec[KalvIndex(row)].name);
  expected.erase("showThrough");
  expected.erase("cbSim");
  EXPECT_EQ(read, expected);
  // Equal sets alone would not catch a parameter read twice; equal sizes as well mean each name
  // was read exactly once.
  EXPECT_EQ(host.timedReads().size(), expected.size());
}

TEST_F(OfxReader, AHostErrorOnAReadFailsTheRender) {
  // Makes the host's paramGetValueAtTime fail for offsetYY with kOfxStatErrUnknown, which the log
  // and message show as status 3.
  host.addFault({"paramGetValueAtTime", "offsetYY", "", kOfxStatErrUnknown});
  host.clearRecords();
  EXPECT_EQ(host.render(instance, request), kOfxStatErrUnknown);
  EXPECT_TRUE(HasLine(log(), "  BuildKernelParams failed: kalvParam=30 ofxParam=101 name=offsetYY kind=double status=3"));
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].type, kOfxMessageError);
  EXPECT_EQ(host.messages()[0].id, "kalvotype.params");
  EXPECT_EQ(host.messages()[0].text, "Kalvotype parameter read failed: offsetYY (3)");
  // The output still holds only 0xA5, so a failed parameter build stops the render before any
  // pixel is written.
  EXPECT_TRUE(std::all_of(output->block.begin(), output->block.end(), [](unsigned char b) { return b == 0xA5; }));
  // Both images were fetched and both were given back, even though the render failed.
  EXPECT_EQ(host.imagesFetched(), 2);
  EXPECT_EQ(host.imagesReleased(), 2);
}

} // namespace
