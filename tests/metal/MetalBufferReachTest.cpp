// The stand-in holds every dispatch of the four kernels to the bytes its
// value record and grid make it address: a buffer one byte short of a pass's
// reach fails the command buffer before anything runs, an exact one runs,
// for every binding of every pass, rows running up or down in memory, half
// floats, render windows and grids smaller than the frame.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/gpu/KalvDefaultParams.h"
#include "tests/metal/MetalTestSupport.h"

namespace {

using namespace kalvmetaltest;

// A 5 x 3 frame; pitches below are in 16-byte pixels.
constexpr uint32_t kW = 5, kH = 3;

// Holds one value record for each of the four kernels. Args() fills all four, but each case hands
// only the one that matches its pass to the back end, and its edit changes only that record.
struct PassArgs {
  KalvPass1Args pass1;
  KalvPass2Args pass2;
  KalvHaloKernelValues halo;
  KalvPass3Args pass3;
};

// The enumerators double as indices into the pipeline array built in the test body, so their order
// must stay One, Two, Halo, Three to match that array.
enum class Pass { One, Two, Halo, Three };

// The lengths list must have at least as many entries as the pass binds: two for Pass 1, Pass 2
// and Halo, four for Pass 3. The test body indexes buffers[0..3] directly without checking the
// count.
struct ReachCase {
  const char* name;
  Pass pass;
  std::function<void(PassArgs&)> edit;  // on top of the pitches of Args()
  std::vector<uint64_t> lengths;        // bytes of each data buffer
  std::vector<uint64_t> offsets;        // binding offsets (empty: all 0)
  KalvMetalLaunch launch;
  bool oneThreadGroups;  // threadgroups of one thread: the grid is the launch
  const char* error;     // the entry's message, or null when the pass runs
};

// Makes gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

// Each instantiation gets a fresh back end, context and queue from MetalBackEndTest, so the
// dispatch log and the committed-buffer count start empty for every case.
class MetalBufferReach : public MetalBackEndTest, public testing::WithParamInterface<ReachCase> {
 protected:
  // Pass 1: source pitch 6, destination 7; Pass 2 and halo: 6 and 7;
  // Pass 3: halftone 6, source 8, halo 7, output 9; halo on.
  static PassArgs Args() {
    // A halo radius of 2 and an intensity of 50 switch the halo on. That makes Pass 3 read its
    // halo binding; the HaloOff and FaintHalo cases turn it off again through their edits.
    KalvotypeKernelParams_t p;
    EXPECT_TRUE(kalvtest::DefaultParams(kalvtest::WholeFrameLayout(kW, kH), &p,
                                        {{"haloRadius", 2}, {"haloIntensity", 50}}));
    PassArgs a;
    KalvBuildPass1Args(&p, 6, 7, kW, kH, &a.pass1);
    KalvBuildPass2Args(&p, 6, 7, kW, kH, &a.pass2);
    // The arguments are source pitch 6, destination pitch 7, the frame size, direction (1, 0) and
    // the params' radius. Pitch 6 reaches 272 bytes and pitch 7 reaches 304, which are the lengths
    // in the Halo cases.
    a.halo = KalvHaloKernelValues{6, 7, 0, kW, kH, 1.0f, 0.0f, p.haloRadius};
    // The pitches are 6, 8, 7 and 9, in the same binding order as the Pass 3 buffers: halftone,
    // source, halo, output. That is why the exact Pass 3 lengths are 272, 336, 304 and 368.
    KalvBuildPass3Args(&p, 6, 8, 7, 9, kW, kH, &a.pass3);
    return a;
  }
};

TEST_P(MetalBufferReach, ABufferShortOfTheReachFailsTheCommandBuffer) {
  const ReachCase& c = GetParam();
  PassArgs args = Args();
  // The edit runs after Args(), so it overrides only the fields it names and keeps the pitches
  // above.
  if (c.edit) c.edit(args);
  MTLComputePipelineState* pipelines[] = {context_.pass1Pipeline, context_.pass2Pipeline, context_.haloPipeline,
                                          context_.pass3Pipeline};
  MTLComputePipelineState* pipeline = pipelines[static_cast<int>(c.pass)];
  // One thread per group, with execution width 1, makes the threadgroup count equal the launch. A
  // 3 x 2 launch then dispatches exactly 3 x 2 threads instead of being rounded up to a wider
  // group, so the destination reach stays at elements 0..9 (160 bytes).
  if (c.oneThreadGroups) KalvMetalStandIn::SetPipelineLimits(pipeline, 1, 1);

  std::vector<MTLBuffer*> buffers;
  // Private storage is enough because no case reads the contents back; only the byte ranges the
  // dispatch addresses are checked.
  for (uint64_t length : c.lengths) buffers.push_back(device_->newBufferWithLength(length, MTLResourceStorageModePrivate));
  std::vector<uint64_t> offsets = c.offsets;
  // Pads the offsets with zeros to one per buffer, so an empty offsets list binds every buffer at
  // offset 0.
  offsets.resize(buffers.size(), 0);
  // The sentinel shows whether the entry wrote a message. A successful run must leave it
  // untouched.
  char message[512] = "untouched";
  bool ran = false;
  switch (c.pass) {
    case Pass::One: {
      const KalvMetalPassBuffers<2> b{{buffers[0], buffers[1]}, {offsets[0], offsets[1]}};
      ran = backEnd_->Pass1(&context_, queue_, &b, &c.launch, &args.pass1, message, sizeof message);
      break;
    }
    case Pass::Two: {
      const KalvMetalPassBuffers<2> b{{buffers[0], buffers[1]}, {offsets[0], offsets[1]}};
      ran = backEnd_->Pass2(&context_, queue_, &b, &c.launch, &args.pass2, message, sizeof message);
      break;
    }
    case Pass::Halo: {
      const KalvMetalPassBuffers<2> b{{buffers[0], buffers[1]}, {offsets[0], offsets[1]}};
      ran = backEnd_->Halo(&context_, queue_, &b, &c.launch, &args.halo, message, sizeof message);
      break;
    }
    case Pass::Three: {
      const KalvMetalPassBuffers<4> b{{buffers[0], buffers[1], buffers[2], buffers[3]},
                                      {offsets[0], offsets[1], offsets[2], offsets[3]}};
      ran = backEnd_->Pass3(&context_, queue_, &b, &c.launch, &args.pass3, message, sizeof message);
      break;
    }
  }
  if (c.error == nullptr) {
    EXPECT_TRUE(ran) << message;
    EXPECT_STREQ(message, "untouched");
    // Exactly one dispatch on success means the kernel actually ran and no other work was encoded.
    EXPECT_EQ(KalvMetalStandIn::DispatchLog().size(), 1u);
  } else {
    EXPECT_FALSE(ran);
    EXPECT_STREQ(message, c.error);
    EXPECT_TRUE(KalvMetalStandIn::DispatchLog().empty()) << "nothing ran";
  }
  // Both outcomes commit exactly one command buffer. The reach error comes back as a command
  // buffer error at execution, not as a rejection before commit, which is why the messages carry
  // the "command buffer error" prefix.
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 1);
  // The test allocated these buffers with newBufferWithLength and releases them itself; the back
  // end does not take them over.
  for (MTLBuffer* b : buffers) b->release();
}

// Reaches worked out by hand: rows r of width w at base b with pitch p cover
// elements b + min(0, (h-1)p) to b + max(0, (h-1)p) + w - 1. For the 5 x 3
// frame: pitch 6 gives elements 0..16 (272 bytes), 7 gives 0..18 (304),
// 8 gives 0..20 (336), 9 gives 0..22 (368).
INSTANTIATE_TEST_SUITE_P(
    Cases, MetalBufferReach,
    testing::Values(
        ReachCase{"Pass1Exact", Pass::One, nullptr, {272, 304}, {}, {kW, kH}, false, nullptr},
        ReachCase{"Pass1SourceShort", Pass::One, nullptr, {271, 304}, {}, {kW, kH}, false,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes 0 to 271 of the "
                  "buffer at index 0, outside its 271 bytes."},
        ReachCase{"Pass1DestinationShort", Pass::One, nullptr, {272, 303}, {}, {kW, kH}, false,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes 0 to 303 of the "
                  "buffer at index 1, outside its 303 bytes."},
        // Rows running downwards from a base pixel on the last row.
        ReachCase{"Pass1BottomUpFromBase", Pass::One,
                  [](PassArgs& a) {
                    // With pitch -6 the rows start at elements 12, 6 and 0, so they cover 0..16
                    // (272 bytes) exactly. The FromOffset case reaches the same rows with pitch
                    // -6, base 0 and a binding offset of 192 bytes, which is 12 pixels of 16
                    // bytes.
                    a.pass1.inSrcPitch = -6;
                    a.pass1.inSrcBasePixel = 12;
                  },
                  {272, 304}, {}, {kW, kH}, false, nullptr},
        ReachCase{"Pass1BottomUpBaseOnePixelLow", Pass::One,
                  [](PassArgs& a) {
                    // Base 11 shifts every row down by one pixel: rows start at 11, 5 and -1,
                    // covering elements -1..15. That is bytes -16 to 255, below the start of the
                    // buffer although the length is still 272.
                    a.pass1.inSrcPitch = -6;
                    a.pass1.inSrcBasePixel = 11;
                  },
                  {272, 304}, {}, {kW, kH}, false,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes -16 to 255 of "
                  "the buffer at index 0, outside its 272 bytes."},
        // The same rows reached through the binding's offset instead.
        ReachCase{"Pass1BottomUpFromOffset", Pass::One, [](PassArgs& a) { a.pass1.inSrcPitch = -6; }, {272, 304},
                  {192, 0}, {kW, kH}, false, nullptr},
        ReachCase{"Pass1BottomUpOffsetOnePixelLow", Pass::One, [](PassArgs& a) { a.pass1.inSrcPitch = -6; },
                  {272, 304}, {176, 0}, {kW, kH}, false,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes -16 to 255 of "
                  "the buffer at index 0, outside its 272 bytes."},
        ReachCase{"Pass1OffsetPushesPastTheEnd", Pass::One, nullptr, {272, 304}, {0, 16}, {kW, kH}, false,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes 16 to 319 of "
                  "the buffer at index 1, outside its 304 bytes."},
        // Half floats: 8-byte pixels.
        ReachCase{"Pass1HalfFloats", Pass::One, [](PassArgs& a) { a.pass1.in16f = 1; }, {136, 152}, {}, {kW, kH},
                  false, nullptr},
        ReachCase{"Pass1HalfFloatsSourceShort", Pass::One, [](PassArgs& a) { a.pass1.in16f = 1; }, {135, 152}, {},
                  {kW, kH}, false,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes 0 to 135 of the "
                  "buffer at index 0, outside its 135 bytes."},
        // A 3 x 2 grid writes 3 x 2 pixels (elements 0..9) but may read the
        // whole source.
        ReachCase{"Pass1GridSmallerThanTheFrame", Pass::One, nullptr, {272, 160}, {}, {3, 2}, true, nullptr},
        ReachCase{"Pass1GridSmallerDestinationShort", Pass::One, nullptr, {272, 159}, {}, {3, 2}, true,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes 0 to 159 of the "
                  "buffer at index 1, outside its 159 bytes."},
        ReachCase{"Pass1GridSmallerSourceShort", Pass::One, nullptr, {271, 160}, {}, {3, 2}, true,
                  "Metal: Pass1 command buffer error: KalvPass1Kernel: the dispatch addresses bytes 0 to 271 of the "
                  "buffer at index 0, outside its 271 bytes."},

        ReachCase{"Pass2Exact", Pass::Two, nullptr, {272, 304}, {}, {kW, kH}, false, nullptr},
        ReachCase{"Pass2SourceShort", Pass::Two, nullptr, {271, 304}, {}, {kW, kH}, false,
                  "Metal: Pass2 command buffer error: KalvPass2Kernel: the dispatch addresses bytes 0 to 271 of the "
                  "buffer at index 0, outside its 271 bytes."},
        ReachCase{"Pass2DestinationShort", Pass::Two, nullptr, {272, 303}, {}, {kW, kH}, false,
                  "Metal: Pass2 command buffer error: KalvPass2Kernel: the dispatch addresses bytes 0 to 303 of the "
                  "buffer at index 1, outside its 303 bytes."},

        ReachCase{"HaloExact", Pass::Halo, nullptr, {272, 304}, {}, {kW, kH}, false, nullptr},
        ReachCase{"HaloSourceShort", Pass::Halo, nullptr, {271, 304}, {}, {kW, kH}, false,
                  "Metal: Halo command buffer error: KalvHaloKernel: the dispatch addresses bytes 0 to 271 of the "
                  "buffer at index 0, outside its 271 bytes."},
        ReachCase{"HaloDestinationShort", Pass::Halo, nullptr, {272, 303}, {}, {kW, kH}, false,
                  "Metal: Halo command buffer error: KalvHaloKernel: the dispatch addresses bytes 0 to 303 of the "
                  "buffer at index 1, outside its 303 bytes."},

        ReachCase{"Pass3Exact", Pass::Three, nullptr, {272, 336, 304, 368}, {}, {kW, kH}, false, nullptr},
        ReachCase{"Pass3HalftoneShort", Pass::Three, nullptr, {271, 336, 304, 368}, {}, {kW, kH}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes 0 to 271 of the "
                  "buffer at index 0, outside its 271 bytes."},
        ReachCase{"Pass3SourceShort", Pass::Three, nullptr, {272, 335, 304, 368}, {}, {kW, kH}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes 0 to 335 of the "
                  "buffer at index 1, outside its 335 bytes."},
        ReachCase{"Pass3HaloShort", Pass::Three, nullptr, {272, 336, 303, 368}, {}, {kW, kH}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes 0 to 303 of the "
                  "buffer at index 2, outside its 303 bytes."},
        ReachCase{"Pass3OutputShort", Pass::Three, nullptr, {272, 336, 304, 367}, {}, {kW, kH}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes 0 to 367 of the "
                  "buffer at index 3, outside its 367 bytes."},
        // The kernel reads its halo input only with radius and intensity
        // both above 0.001.
        ReachCase{"Pass3HaloOffReadsNoHalo", Pass::Three, [](PassArgs& a) { a.pass3.haloRadius = 0.0f; },
                  {272, 336, 16, 368}, {}, {kW, kH}, false, nullptr},
        ReachCase{"Pass3FaintHaloReadsNoHalo", Pass::Three, [](PassArgs& a) { a.pass3.haloIntensity = 0.0005f; },
                  {272, 336, 16, 368}, {}, {kW, kH}, false, nullptr},
        // A 2 x 1 window at (3, 1): output elements 12..13 only.
        ReachCase{"Pass3Window", Pass::Three,
                  [](PassArgs& a) {
                    // In the output's pitch of 9, pixel (3, 1) is element 1 * 9 + 3 = 12. A 2 x 1
                    // window then writes elements 12..13, bytes 192..223, so 224 output bytes are
                    // exact and 223 fail.
                    a.pass3.inOutputOriginX = 3;
                    a.pass3.inOutputOriginY = 1;
                    a.pass3.inDstBasePixel = 1 * 9 + 3;
                    a.pass3.inOutputWindowWidth = 2;
                    a.pass3.inOutputWindowHeight = 1;
                  },
                  {272, 336, 304, 224}, {}, {2, 1}, false, nullptr},
        ReachCase{"Pass3WindowOutputShort", Pass::Three,
                  [](PassArgs& a) {
                    a.pass3.inOutputOriginX = 3;
                    a.pass3.inOutputOriginY = 1;
                    a.pass3.inDstBasePixel = 1 * 9 + 3;
                    a.pass3.inOutputWindowWidth = 2;
                    a.pass3.inOutputWindowHeight = 1;
                  },
                  {272, 336, 304, 223}, {}, {2, 1}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes 192 to 223 of "
                  "the buffer at index 3, outside its 223 bytes."},
        ReachCase{"Pass3BottomUpSourceAndOutput", Pass::Three,
                  [](PassArgs& a) {
                    // Each base is the start of the last row: 2 * 8 = 16 for the source and 2 * 9
                    // = 18 for the output. Running upward with negative pitches, the rows cover
                    // 0..20 (336 bytes) and 0..22 (368 bytes), the same reach as top-down.
                    a.pass3.inOrigPitch = -8;
                    a.pass3.inOrigBasePixel = 16;
                    a.pass3.inDstPitch = -9;
                    a.pass3.inDstBasePixel = 18;
                  },
                  {272, 336, 304, 368}, {}, {kW, kH}, false, nullptr},
        ReachCase{"Pass3BottomUpSourceBaseOnePixelLow", Pass::Three,
                  [](PassArgs& a) {
                    // Base 15 with pitch -8 gives rows at 15, 7 and -1, covering elements -1..19.
                    // That is bytes -16 to 319, so the range starts before the buffer even though
                    // it ends inside it.
                    a.pass3.inOrigPitch = -8;
                    a.pass3.inOrigBasePixel = 15;
                  },
                  {272, 336, 304, 368}, {}, {kW, kH}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes -16 to 319 of "
                  "the buffer at index 1, outside its 336 bytes."},
        ReachCase{"Pass3BottomUpOutputBaseOnePixelHigh", Pass::Three,
                  [](PassArgs& a) {
                    // Base 19 with pitch -9 gives rows at 19, 10 and 1, covering elements 1..23.
                    // That is bytes 16 to 383, which runs past the 368-byte output.
                    a.pass3.inDstPitch = -9;
                    a.pass3.inDstBasePixel = 19;
                  },
                  {272, 336, 304, 368}, {}, {kW, kH}, false,
                  "Metal: Pass3 command buffer error: KalvPass3Kernel: the dispatch addresses bytes 16 to 383 of "
                  "the buffer at index 3, outside its 368 bytes."}),
    [](const testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

}  // namespace
