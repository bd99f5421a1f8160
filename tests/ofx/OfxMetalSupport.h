// What the Metal render tests share: a bundle test with a Metal queue, the
// test card in a Metal source image (bottom row first, as OpenFX lays images
// out), an output image full of a sentinel,
// parameters set in the host and in a reference value store alike, and the
// runner's whole-frame render of that store.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "KalvFrameRenderer.h"
#include "KalvParamValueStore.h"
#include "KalvTestCard.h"
#include "OfxTestSupport.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvParamSpec.h"
#include "hosts/ofx/KalvOfxHostMetal.h"
#include "platform/gpu/KalvPassRunner.h"

namespace KalvOfxTest {

constexpr float kSentinel = -7.0f;

inline bool IsIntermediate(const KalvMetalStandIn::BufferRecord& record) {
  return !record.withBytes && record.options == MTLResourceStorageModePrivate;
}

// Intermediates made since the last log clear (value records excluded).
inline std::vector<KalvMetalStandIn::BufferRecord> IntermediatesMade() {
  std::vector<KalvMetalStandIn::BufferRecord> made;
  for (const auto& record : KalvMetalStandIn::BufferLog()) {
    if (IsIntermediate(record)) made.push_back(record);
  }
  return made;
}

inline std::vector<std::string> DispatchedFunctions() {
  std::vector<std::string> names;
  for (const auto& record : KalvOfxHost::MetalDispatches()) names.push_back(record.function);
  return names;
}

class OfxMetalTest : public OfxBundleTest {
public:
  void SetUp() override {
    KalvMetalStandIn::Reset();
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
    instance = createdInstance();
    ASSERT_NE(queue.queue(), nullptr);
    useFrame(80, 48);
  }
  void TearDown() override {
    OfxBundleTest::TearDown();
    KalvMetalStandIn::Reset();
  }

  // Source (the test card) and output (the sentinel) on the queue's device.
  void useFrame(int width, int height) {
    frame = OfxRectI{0, 0, width, height};
    card = KalvMakeTestCard(width, height);
    source = KalvOfxHost::MakeMetalImage(host, "src", frame, queue.device());
    output = KalvOfxHost::MakeMetalImage(host, "dst", frame, queue.device());
    ASSERT_TRUE(KalvOfxHost::WritePictureToMetalImage(*source, card.rgba.data()));
    fillOutput();
    instance->findClip("Source")->image = source;
    instance->findClip("Output")->image = output;
    request = KalvOfxHost::RenderRequest{};
    request.window = frame;
    request.metalEnabled = 1;
    request.metalQueue = queue.queue();
  }
  void fillOutput() {
    float* out = KalvOfxHost::MetalImageFloats(*output);
    std::fill(out, out + KalvOfxHost::MetalImageLength(*output) / 4, kSentinel);
  }
  // The output as a picture, top row first, to compare with the runner's.
  std::vector<float> outputPixels() const {
    std::vector<float> picture(size_t(frame.x2 - frame.x1) * size_t(frame.y2 - frame.y1) * 4);
    EXPECT_TRUE(KalvOfxHost::ReadPictureFromMetalImage(*output, picture.data()));
    return picture;
  }
  // Every float of the output's buffer, however short the host made it.
  bool outputBufferUntouched() const {
    const float* out = KalvOfxHost::MetalImageFloats(*output);
    return std::all_of(out, out + KalvOfxHost::MetalImageLength(*output) / 4, [](float v) { return v == kSentinel; });
  }

  // Sets a parameter of the instance as the host stores it (choices 0-based)
  // and the same value in the reference store.
  void setParam(const char* name, double value) {
    const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(name);
    ASSERT_NE(spec, nullptr) << name;
    KalvOfxHost::Param* param = instance->params().find(name);
    ASSERT_NE(param, nullptr) << name;
    param->numbers.assign(1, spec->kind == KalvOfx::ParamKind::Choice ? value - 1 : value);
    std::string error;
    ASSERT_TRUE(reference.setValue(spec->id, value, error)) << error;
  }

  // The runner's whole-frame render of the reference store.
  std::vector<float> runnerFrame(float frameTime = 0.0f) {
    reference.setFrameTimeSeconds(frameTime);
    std::string error;
    auto renderer = KalvFrameRenderer::Create(KalvRenderBackend::Cpu, error, 2);
    EXPECT_TRUE(renderer) << error;
    KalvFrame out;
    if (renderer) {
      EXPECT_TRUE(renderer->render(reference, card, out, nullptr, error)) << error;
    }
    return out.rgba;
  }

  KalvOfxHost::MetalQueue queue;
  KalvOfxHost::Effect* instance = nullptr;
  OfxRectI frame{};
  KalvFrame card;
  std::shared_ptr<KalvOfxHost::Image> source, output;
  KalvOfxHost::RenderRequest request;
  KalvParamValueStore reference;
};

} // namespace KalvOfxTest
