// The per-instance intermediates of the Metal road across a sequence of
// frames: height alone and width alone changing, the halo switching, each
// frame equal to the runner's (the stand-in fails any pass that reaches past
// a buffer), the buffers made each time, and every intermediate's margin
// (the padding right of and below the frame, never written by a pass) read
// back as the zeros it was cleared to.
#include <cstring>
#include <sstream>

#include "OfxMetalSupport.h"

namespace {

using namespace KalvOfxTest;

constexpr int kPadding = 32;

// The bytes of a private buffer, copied out on the queue.
std::vector<unsigned char> ReadBack(MTLCommandQueue* queue, const MTLBuffer* buffer) {
  NSAutoreleasePool pool;
  MTLBuffer* source = const_cast<MTLBuffer*>(buffer);
  MTLBuffer* copy = KalvAutorelease(queue->device()->newBufferWithLength(source->length(), MTLResourceStorageModeShared));
  MTLCommandBuffer* commands = queue->commandBuffer();
  MTLBlitCommandEncoder* blit = commands->blitCommandEncoder();
  blit->copyFromBuffer(source, 0, copy, 0, source->length());
  blit->endEncoding();
  commands->commit();
  commands->waitUntilCompleted();
  EXPECT_EQ(commands->status(), MTLCommandBufferStatusCompleted);
  const unsigned char* bytes = static_cast<const unsigned char*>(copy->contents());
  return std::vector<unsigned char>(bytes, bytes + copy->length());
}

// Empty when every pixel right of column w or below row h of a (w + 32) x
// (h + 32) intermediate holds zero bytes; else where the first one does not.
std::string MarginProblem(const std::vector<unsigned char>& bytes, int w, int h) {
  const int pw = w + kPadding, ph = h + kPadding;
  if (bytes.size() != size_t(pw) * size_t(ph) * 16) return "buffer of " + std::to_string(bytes.size()) + " bytes";
  for (int y = 0; y < ph; ++y) {
    for (int x = y < h ? w : 0; x < pw; ++x) {
      const unsigned char* px = bytes.data() + (size_t(y) * pw + size_t(x)) * 16;
      for (int b = 0; b < 16; ++b) {
        if (px[b] != 0) {
          std::ostringstream where;
          where << "pixel (" << x << ", " << y << ") byte " << b << " is " << int(px[b]);
          return where.str();
        }
      }
    }
  }
  return "";
}

using OfxMetalCache = OfxMetalTest;

TEST_F(OfxMetalCache, FrameSequenceEqualsTheRunnerWithClearedMargins) {
  const struct {
    int w, h;
    bool halo;
    size_t made;   // intermediates made for this frame
    bool window = false; // a render window inside the frame
  } frames[] = {
      {48, 24, true, 4},
      {48, 64, true, 4},  // height alone, past the 32 spare rows
      {96, 64, true, 4},  // width alone, past the 32 spare columns
      {96, 64, false, 0}, // the halo pair goes, p1 and p2 stay
      {96, 64, true, 2},  // only the pair comes back, cleared again
      {96, 24, true, 4},  // a smaller height is another size too
      {48, 24, true, 4},
      {48, 24, true, 0},
      {48, 24, true, 0, true}, // the key is the frame, not the window
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << f.w << "x" << f.h << (f.halo ? " halo" : ""));
    useFrame(f.w, f.h);
    setParam("haloRadius", 3.0);
    setParam("haloIntensity", f.halo ? 50.0 : 0.0);
    if (f.window) request.window = OfxRectI{5, 3, 40, 20};
    KalvMetalStandIn::ClearLogs();
    ASSERT_EQ(host.render(instance, request), kOfxStatOK) << (log().empty() ? "" : log().back());
    const auto made = IntermediatesMade();
    EXPECT_EQ(made.size(), f.made);
    for (const auto& record : made) EXPECT_EQ(record.length, uint64_t(f.w + kPadding) * uint64_t(f.h + kPadding) * 16);
    // A window's pixels against the whole frame are the window test's.
    if (!f.window) {
      EXPECT_EQ(outputPixels(), runnerFrame());
    }

    // p1, p2 and, with the halo, haloH and haloV: each pass's output.
    const auto dispatches = KalvOfxHost::MetalDispatches();
    ASSERT_EQ(dispatches.size(), f.halo ? 5u : 3u);
    const char* names[] = {"p1", "p2", "haloH", "haloV"};
    for (size_t i = 0; i + 1 < dispatches.size(); ++i) {
      ASSERT_GE(dispatches[i].buffers.size(), 2u);
      EXPECT_EQ(MarginProblem(ReadBack(queue.queue(), dispatches[i].buffers[1]), f.w, f.h), "") << names[i];
    }
  }
}

} // namespace
