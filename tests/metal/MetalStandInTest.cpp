// The Metal stand-in on its own: deferred execution, command order, binding
// validation, storage modes, faults, reference counts and bundle lookup.
#include <cstring>
#include <string>
#include <vector>

#include "tests/metal/MetalTestSupport.h"

namespace {

using namespace kalvmetaltest;
using KalvMetalStandIn::Fault;

// Layout of the values buffer bound at index 1. It is 16 bytes, the size the binding check reports
// the kernel as reading. With width = pitch = 10 and base 1, the tests read back 1 + x + 10y at
// pixel (x, y).
struct IndexValues {
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  float base;
};

// SetUp builds one queue, the fixture library and a FixtureWriteIndex pipeline that every test
// shares. TearDown releases them in reverse order, then requires the live count to be back at the
// baseline.
class MetalStandIn : public MetalTest {
 protected:
  void SetUp() override {
    MetalTest::SetUp();
    device_ = MTLCreateSystemDefaultDevice();
    queue_ = device_->newCommandQueue();
    ASSERT_NE(queue_, nullptr);
    // Drains the URL, string and error made here when SetUp returns, so they are not counted as
    // autoreleased with no pool open.
    NSAutoreleasePool pool;
    NSError* error = nullptr;
    library_ = device_->newLibraryWithURL(
        NSURL::fileURLWithPath(NSString::stringWithUTF8String(kFixtureKernels.c_str())), &error);
    ASSERT_NE(library_, nullptr) << (error ? error->localizedDescription()->UTF8String() : "");
    MTLFunction* function = library_->newFunctionWithName(NSString::stringWithUTF8String("FixtureWriteIndex"));
    ASSERT_NE(function, nullptr);
    pipeline_ = device_->newComputePipelineStateWithFunction(function, &error);
    // Only the pipeline is kept; the function reference is dropped as soon as the pipeline exists.
    function->release();
    ASSERT_NE(pipeline_, nullptr);
  }
  void TearDown() override {
    KalvReleaseAndClear(pipeline_);
    KalvReleaseAndClear(library_);
    KalvReleaseAndClear(queue_);
    KalvReleaseAndClear(device_);
    EXPECT_EQ(ExtraLive(), 0);
    MetalTest::TearDown();
  }

  // Encodes FixtureWriteIndex over groups x threads into a new command
  // buffer (autoreleased), with the values in a buffer of `valueBytes`.
  MTLCommandBuffer* EncodeIndex(MTLBuffer* target, IndexValues values, MTLSize groups, MTLSize threads,
                                uint64_t valueBytes = sizeof(IndexValues), bool bindValues = true,
                                uint64_t targetOffset = 0) {
    // The command buffer is autoreleased, so callers keep a pool open for as long as they use it.
    MTLCommandBuffer* commandBuffer = queue_->commandBuffer();
    MTLComputeCommandEncoder* encoder = commandBuffer->computeCommandEncoder();
    // Zero-filled to valueBytes, and at most sizeof values is copied. A short record (12 of 16
    // bytes in RecordShort) is truncated, and a longer one is padded with zeros.
    std::vector<unsigned char> bytes(valueBytes, 0);
    std::memcpy(bytes.data(), &values, std::min<size_t>(valueBytes, sizeof values));
    // Autoreleased so the command buffer's own hold decides its life; without an open pool this
    // would count as a leak.
    MTLBuffer* valueBuffer = KalvAutorelease(device_->newBufferWithBytes(bytes.data(), valueBytes, 0));
    encoder->setComputePipelineState(pipeline_);
    encoder->setBuffer(target, targetOffset, 0);
    // Left unbound only for RecordUnbound, which expects "buffer index 1 is not bound".
    if (bindValues) encoder->setBuffer(valueBuffer, 0, 1);
    encoder->dispatchThreadgroups(groups, threads);
    encoder->endEncoding();
    // Encoded and ended but not committed; nothing has run yet.
    return commandBuffer;
  }

  // Only meaningful for shared buffers; private storage returns no CPU address.
  static const float* Floats(MTLBuffer* buffer) { return static_cast<const float*>(buffer->contents()); }

  MTLDevice* device_ = nullptr;
  MTLCommandQueue* queue_ = nullptr;
  MTLLibrary* library_ = nullptr;
  MTLComputePipelineState* pipeline_ = nullptr;
};

TEST_F(MetalStandIn, WorkRunsOnlyAfterCommitOverTheWholeGridOfGroups) {
  NSAutoreleasePool pool;
  // 10 x 3 pixels, guard 10 x 3; the grid is 2 x 1 groups of 4 x 2 threads,
  // so columns 8..9 and row 2 lie outside it and must stay untouched.
  MTLBuffer* target = KalvAutorelease(device_->newBufferWithLength(10 * 3 * 16, MTLResourceStorageModeShared));
  MTLCommandBuffer* commandBuffer =
      EncodeIndex(target, {10, 3, 10, 1.0f}, MTLSizeMake(2, 1, 1), MTLSizeMake(4, 2, 1));
  EXPECT_EQ(commandBuffer->status(), MTLCommandBufferStatusNotEnqueued);
  // All 120 floats are still zero, showing that encoding alone executes nothing.
  for (int i = 0; i < 10 * 3 * 4; ++i) ASSERT_EQ(Floats(target)[i], 0.0f) << "ran before commit";
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  EXPECT_EQ(commandBuffer->status(), MTLCommandBufferStatusCompleted);
  EXPECT_EQ(commandBuffer->error(), nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      // Inside the 8 x 2 grid, pixel (x, y) holds 1 + x + 10y; for example, (7, 1) gives 18.
      // Everything outside must still be 0.
      const float expected = (x < 8 && y < 2) ? 1.0f + x + y * 10 : 0.0f;
      EXPECT_EQ(Floats(target)[(y * 10 + x) * 4 + 2], expected) << x << "," << y;
    }
  // Exactly one dispatch is logged, carrying the function name and both sizes as encoded.
  const auto log = KalvMetalStandIn::DispatchLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].function, "FixtureWriteIndex");
  EXPECT_EQ(log[0].threadgroups.width, 2u);
  EXPECT_EQ(log[0].threadsPerThreadgroup.height, 2u);
}

TEST_F(MetalStandIn, UncommittedWorkNeverRunsAndReleasesWhatItHeld) {
  // Not autoreleased, so the test holds exactly one reference and can watch the count fall back to
  // it.
  MTLBuffer* target = device_->newBufferWithLength(4 * 16, MTLResourceStorageModeShared);
  {
    NSAutoreleasePool pool;
    // The returned command buffer is dropped without a commit.
    EncodeIndex(target, {4, 1, 4, 7.0f}, MTLSizeMake(1, 1, 1), MTLSizeMake(4, 1, 1));
    EXPECT_GT(target->retainCount(), 1u);  // the command buffer holds it
  }
  // The pool has drained the command buffer; WaitIdle lets its release of the target finish before
  // counting.
  KalvMetalStandIn::WaitIdle();
  EXPECT_EQ(target->retainCount(), 1u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Floats(target)[i], 0.0f);
  EXPECT_EQ(KalvMetalStandIn::CommittedCommandBuffers(), 0);
  EXPECT_TRUE(KalvMetalStandIn::DispatchLog().empty());
  target->release();
}

TEST_F(MetalStandIn, CommandBuffersOfAQueueRunInCommitOrder) {
  NSAutoreleasePool pool;
  MTLBuffer* gpu = KalvAutorelease(device_->newBufferWithLength(8 * 16, MTLResourceStorageModePrivate));
  MTLBuffer* readback = KalvAutorelease(device_->newBufferWithLength(8 * 16, MTLResourceStorageModeShared));
  EXPECT_EQ(gpu->contents(), nullptr);  // private storage has no CPU address
  ASSERT_NE(readback->contents(), nullptr);
  // First: write into the private buffer; second: copy it out. Only the
  // second is waited for.
  MTLCommandBuffer* first = EncodeIndex(gpu, {8, 1, 8, 100.0f}, MTLSizeMake(1, 1, 1), MTLSizeMake(8, 1, 1));
  MTLCommandBuffer* second = queue_->commandBuffer();
  MTLBlitCommandEncoder* blit = second->blitCommandEncoder();
  // Copies pixels 1..7 (from byte 16), so readback pixel x holds 101 + x, the value checked below.
  blit->copyFromBuffer(gpu, 16, readback, 0, 7 * 16);
  // Zeroes the last pixel, bytes 112..127.
  blit->fillBuffer(readback, 7 * 16, 16, 0);
  blit->endEncoding();
  first->commit();
  second->commit();
  // Only the second buffer is waited on; the first must already be complete because a queue runs
  // command buffers in commit order.
  second->waitUntilCompleted();
  EXPECT_EQ(first->status(), MTLCommandBufferStatusCompleted);
  for (int x = 0; x < 7; ++x) EXPECT_EQ(Floats(readback)[x * 4], 101.0f + x);
  EXPECT_EQ(Floats(readback)[7 * 4], 0.0f);
}

// One invalid encoding. errorPart is a substring the command buffer's error description must
// contain.
struct BindingCase {
  const char* name;
  uint64_t valueBytes;
  bool bindValues;
  uint64_t targetOffset;
  uint32_t groupWidth;  // threads per group in x
  const char* errorPart;
};

class MetalStandInBinding : public MetalStandIn, public testing::WithParamInterface<BindingCase> {};

TEST_P(MetalStandInBinding, FailsTheCommandBufferAndRunsNothing) {
  const BindingCase& c = GetParam();
  NSAutoreleasePool pool;
  MTLBuffer* target = KalvAutorelease(device_->newBufferWithLength(4 * 16, MTLResourceStorageModeShared));
  MTLCommandBuffer* commandBuffer = EncodeIndex(target, {4, 1, 4, 3.0f}, MTLSizeMake(1, 1, 1),
                                                MTLSizeMake(c.groupWidth, 1, 1), c.valueBytes,
                                                c.bindValues, c.targetOffset);
  // Encoding itself is accepted; the fault only surfaces when the command buffer runs.
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  EXPECT_EQ(commandBuffer->status(), MTLCommandBufferStatusError);
  ASSERT_NE(commandBuffer->error(), nullptr);
  EXPECT_NE(std::string(commandBuffer->error()->localizedDescription()->UTF8String()).find(c.errorPart),
            std::string::npos)
      << commandBuffer->error()->localizedDescription()->UTF8String();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Floats(target)[i], 0.0f);
  EXPECT_TRUE(KalvMetalStandIn::DispatchLog().empty());
}

// OffsetAtEnd binds the target at offset 64, equal to its 4 * 16 byte length. GroupTooLarge asks
// for 2048 threads in x, more than the pipeline allows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetalStandInBinding,
    testing::Values(BindingCase{"RecordUnbound", sizeof(IndexValues), false, 0, 4, "buffer index 1 is not bound"},
                    BindingCase{"RecordShort", sizeof(IndexValues) - 4, true, 0, 4, "has 12 bytes, the kernel reads 16"},
                    BindingCase{"OffsetAtEnd", sizeof(IndexValues), true, 4 * 16, 4, "outside the buffer"},
                    BindingCase{"GroupTooLarge", sizeof(IndexValues), true, 0, 2048, "exceeds the pipeline"}),
    [](const testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

// Objects of one device cannot be used on another's queue: the pipeline, a
// bound buffer, and either buffer of a blit each fail the command buffer.
TEST_F(MetalStandIn, WorkWithAnotherDevicesObjectsFails) {
  NSAutoreleasePool pool;
  MTLDevice* second = KalvMetalStandIn::NewDevice("Second GPU");
  ASSERT_NE(second, nullptr);
  MTLCommandQueue* secondQueue = KalvAutorelease(second->newCommandQueue());
  MTLBuffer* here = KalvAutorelease(device_->newBufferWithLength(4 * 16, MTLResourceStorageModeShared));
  MTLBuffer* there = KalvAutorelease(second->newBufferWithLength(4 * 16, MTLResourceStorageModeShared));
  // Commits, waits, expects the error status and returns the description, or "(no error)" so the
  // comparison fails readably.
  const auto errorOf = [](MTLCommandBuffer* commandBuffer) {
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(commandBuffer->status(), MTLCommandBufferStatusError);
    return commandBuffer->error() != nullptr ? std::string(commandBuffer->error()->localizedDescription()->UTF8String())
                                             : std::string("(no error)");
  };

  // Here the pipeline and queue match and only the target buffer is foreign.
  EXPECT_EQ(errorOf(EncodeIndex(there, {4, 1, 4, 1.0f}, MTLSizeMake(1, 1, 1), MTLSizeMake(4, 1, 1))),
            "FixtureWriteIndex: the buffer at index 0 belongs to another device than the command queue's.");

  MTLCommandQueue* mine = queue_;
  // The second queue matches `there`, so only the pipeline is foreign.
  queue_ = secondQueue;  // this device's pipeline on the second device's queue
  EXPECT_EQ(errorOf(EncodeIndex(there, {4, 1, 4, 1.0f}, MTLSizeMake(1, 1, 1), MTLSizeMake(4, 1, 1))),
            "FixtureWriteIndex: the compute pipeline state was made on another device than the command queue's.");
  // Restored before the blit cases and before TearDown releases queue_, which must be this
  // fixture's own queue.
  queue_ = mine;

  // The foreign buffer is the blit source, then the destination, then the fill target.
  for (int which = 0; which < 3; ++which) {
    MTLCommandBuffer* commandBuffer = queue_->commandBuffer();
    MTLBlitCommandEncoder* blit = commandBuffer->blitCommandEncoder();
    if (which == 0) blit->copyFromBuffer(there, 0, here, 0, 16);
    if (which == 1) blit->copyFromBuffer(here, 0, there, 0, 16);
    if (which == 2) blit->fillBuffer(there, 0, 16, 1);
    blit->endEncoding();
    EXPECT_EQ(errorOf(commandBuffer), "Blit with a buffer of another device than the command queue's.") << which;
  }
  EXPECT_TRUE(KalvMetalStandIn::DispatchLog().empty());
  // Nothing was written into the second device's buffer by any of the failed command buffers.
  const float* written = Floats(there);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(written[i], 0.0f);
  // NewDevice returned an owned reference.
  second->release();
}

TEST_F(MetalStandIn, CommitWithAnOpenEncoderFails) {
  NSAutoreleasePool pool;
  MTLCommandBuffer* commandBuffer = queue_->commandBuffer();
  MTLComputeCommandEncoder* encoder = commandBuffer->computeCommandEncoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(commandBuffer->blitCommandEncoder(), nullptr);  // one encoder at a time
  // The encoder was never ended, so the commit must fail the command buffer.
  commandBuffer->commit();
  commandBuffer->waitUntilCompleted();
  EXPECT_EQ(commandBuffer->status(), MTLCommandBufferStatusError);
}

TEST_F(MetalStandIn, InjectedFaultsSkipThenFail) {
  NSAutoreleasePool pool;
  // Skip 1, fail 1: the first buffer is made, the second comes back nil and the third succeeds
  // again.
  KalvMetalStandIn::InjectFault(Fault::NilBuffer, 1, 1);
  MTLBuffer* first = KalvAutorelease(device_->newBufferWithLength(16, 0));
  MTLBuffer* second = KalvAutorelease(device_->newBufferWithLength(16, 0));
  MTLBuffer* third = KalvAutorelease(device_->newBufferWithLength(16, 0));
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);

  // The threshold is inclusive: 1023 bytes succeed and 1024 fail.
  KalvMetalStandIn::FailBuffersOfAtLeast(1024);
  EXPECT_NE(KalvAutorelease(device_->newBufferWithLength(1023, 0)), nullptr);
  EXPECT_EQ(KalvAutorelease(device_->newBufferWithLength(1024, 0)), nullptr);
  KalvMetalStandIn::FailBuffersOfAtLeast(0);

  // Default arguments fail the next call only.
  KalvMetalStandIn::InjectFault(Fault::NoDevice);
  EXPECT_EQ(MTLCreateSystemDefaultDevice(), nullptr);
  // A count of -1 keeps failing every call; the count of 0 below clears it.
  KalvMetalStandIn::InjectFault(Fault::NoQueue, 0, -1);
  EXPECT_EQ(device_->newCommandQueue(), nullptr);
  EXPECT_EQ(device_->newCommandQueue(), nullptr);
  KalvMetalStandIn::InjectFault(Fault::NoQueue, 0, 0);
  MTLCommandQueue* queue = KalvAutorelease(device_->newCommandQueue());
  EXPECT_NE(queue, nullptr);

  // A single failure, so the very next commandBuffer call succeeds.
  KalvMetalStandIn::InjectFault(Fault::NilCommandBuffer);
  EXPECT_EQ(queue_->commandBuffer(), nullptr);
  MTLCommandBuffer* commandBuffer = queue_->commandBuffer();
  ASSERT_NE(commandBuffer, nullptr);
  KalvMetalStandIn::InjectFault(Fault::NilComputeEncoder);
  EXPECT_EQ(commandBuffer->computeCommandEncoder(), nullptr);
  KalvMetalStandIn::InjectFault(Fault::NilBlitEncoder);
  EXPECT_EQ(commandBuffer->blitCommandEncoder(), nullptr);

  NSError* error = nullptr;
  MTLFunction* function = KalvAutorelease(library_->newFunctionWithName(NSString::stringWithUTF8String("FixtureWriteIndex")));
  // The error text names the function whose pipeline failed.
  KalvMetalStandIn::InjectFault(Fault::PipelineError);
  EXPECT_EQ(device_->newComputePipelineStateWithFunction(function, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error->localizedDescription()->UTF8String()).find("FixtureWriteIndex"), std::string::npos);
  error = nullptr;
  // Nil with no error object, the case the setup test expects to leave the message untouched.
  KalvMetalStandIn::InjectFault(Fault::PipelineNoError);
  EXPECT_EQ(device_->newComputePipelineStateWithFunction(function, &error), nullptr);
  EXPECT_EQ(error, nullptr);

  NSURL* url = NSURL::fileURLWithPath(NSString::stringWithUTF8String(kFixtureKernels.c_str()));
  // Nil library with no error object, which the setup test reports as "(no error detail)".
  KalvMetalStandIn::InjectFault(Fault::LibraryNoError);
  error = nullptr;
  EXPECT_EQ(device_->newLibraryWithURL(url, &error), nullptr);
  EXPECT_EQ(error, nullptr);

  // After this the function can no longer be found by name, though the library still contains it.
  KalvMetalStandIn::HideFunction("FixtureWriteIndex");
  EXPECT_EQ(library_->newFunctionWithName(NSString::stringWithUTF8String("FixtureWriteIndex")), nullptr);
  // An export without its layout is no kernel.
  EXPECT_EQ(library_->newFunctionWithName(NSString::stringWithUTF8String("FixtureNoLayout")), nullptr);
}

TEST_F(MetalStandIn, InjectedCommandBufferErrorRunsNothing) {
  NSAutoreleasePool pool;
  MTLBuffer* target = KalvAutorelease(device_->newBufferWithLength(4 * 16, MTLResourceStorageModeShared));
  // Becomes the error description of the next command buffer that fails by injection.
  KalvMetalStandIn::SetCommandBufferErrorText("GPU hang");
  KalvMetalStandIn::InjectFault(Fault::CommandBufferError);
  MTLCommandBuffer* failing = EncodeIndex(target, {4, 1, 4, 1.0f}, MTLSizeMake(1, 1, 1), MTLSizeMake(4, 1, 1));
  failing->commit();
  failing->waitUntilCompleted();
  EXPECT_EQ(failing->status(), MTLCommandBufferStatusError);
  ASSERT_NE(failing->error(), nullptr);
  EXPECT_STREQ(failing->error()->localizedDescription()->UTF8String(), "GPU hang");
  // The failed command buffer ran nothing.
  EXPECT_EQ(Floats(target)[0], 0.0f);
}

TEST_F(MetalStandIn, LibraryFromAFileThatIsNoLibraryFailsWithAnError) {
  const std::string folder = MakeTempFolder();
  const std::string path = folder + "/NotALibrary.metallib";
  WriteText(path, "not a library");
  {
    NSAutoreleasePool pool;
    NSError* error = nullptr;
    EXPECT_EQ(device_->newLibraryWithURL(NSURL::fileURLWithPath(NSString::stringWithUTF8String(path.c_str())), &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    // The description names the path, which the setup test relies on for its "Invalid library file
    // at" prefix.
    EXPECT_NE(std::string(error->localizedDescription()->UTF8String()).find(path), std::string::npos);
  }
  RemoveTree(folder);
}

TEST_F(MetalStandIn, PoolsReleaseWhatWasAutoreleasedAndCountsBalance) {
  // A baseline, since strings from earlier tests or setup may still be alive.
  const long strings = KalvMetalStandIn::LiveObjects(KalvObjectKind::String);
  {
    NSAutoreleasePool outer;
    // Two references: the test's own and the outer pool's.
    NSString* kept = KalvRetain(NSString::stringWithUTF8String("kept"));
    {
      NSAutoreleasePool inner;
      NSString::stringWithUTF8String("inner");
      // Both "kept" and "inner" are alive while the inner pool is open.
      EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::String), strings + 2);
    }
    // Draining the inner pool freed "inner" only.
    EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::String), strings + 1);
    kept->release();  // the outer pool still holds one reference
    EXPECT_STREQ(kept->UTF8String(), "kept");
  }
  // Draining the outer pool dropped the last reference to "kept".
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::String), strings);

  // Without a pool an autoreleased object leaks, and is counted.
  const long leaks = KalvMetalStandIn::AutoreleasedWithoutPool();
  NSString* leaked = NSString::stringWithUTF8String("leaked");
  EXPECT_EQ(KalvMetalStandIn::AutoreleasedWithoutPool(), leaks + 1);
  leaked->release();  // undo the leak so the balance holds
  // The leak counter does not go back down after the release, so the baseline TearDown compares
  // against is raised to match.
  baselineLeaks_ = leaks + 1;
}

TEST_F(MetalStandIn, DevicesHaveNamesAndIdsAndASecondOneOnDemand) {
  MTLDevice* again = MTLCreateSystemDefaultDevice();
  EXPECT_EQ(again, device_);  // the one system device
  // Drops only this test's reference; the device stays alive for the process.
  again->release();
  MTLDevice* second = KalvMetalStandIn::NewDevice("Second GPU");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->registryID(), device_->registryID());
  EXPECT_STREQ(second->name()->UTF8String(), "Second GPU");
  EXPECT_NE(std::string(device_->name()->UTF8String()), "");
  // Two devices: the system device and the second one.
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Device), 2);
  second->release();
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Device), 1);
}

TEST_F(MetalStandIn, BundlesByPathAndByRegisteredIdentifierOnly) {
  const std::string folder = MakeTempFolder();
  const std::string bundle = folder + "/Some.bundle";
  MakeFolders(bundle + "/Contents/Resources");
  WriteText(bundle + "/Contents/Resources/Thing.metallib", "x");
  {
    NSAutoreleasePool pool;
    NSString* name = NSString::stringWithUTF8String("Thing");
    NSString* type = NSString::stringWithUTF8String("metallib");
    // A bundle path that does not exist gives nil.
    EXPECT_EQ(NSBundle::bundleWithPath(NSString::stringWithUTF8String((folder + "/Missing.bundle").c_str())), nullptr);
    NSBundle* byPath = NSBundle::bundleWithPath(NSString::stringWithUTF8String(bundle.c_str()));
    ASSERT_NE(byPath, nullptr);
    NSString* found = byPath->pathForResource(name, type);
    ASSERT_NE(found, nullptr);
    // Resources resolve to Contents/Resources/<name>.<type>.
    EXPECT_EQ(std::string(found->UTF8String()), bundle + "/Contents/Resources/Thing.metallib");
    EXPECT_EQ(byPath->pathForResource(NSString::stringWithUTF8String("Other"), type), nullptr);

    NSString* identifier = NSString::stringWithUTF8String("com.example.thing");
    // Before registration no bundle answers to the identifier, since MetalTest::SetUp cleared the
    // registry.
    EXPECT_EQ(NSBundle::bundleWithIdentifier(identifier), nullptr);
    KalvMetalStandIn::RegisterBundle("com.example.thing", bundle.c_str());
    NSBundle* byIdentifier = NSBundle::bundleWithIdentifier(identifier);
    ASSERT_NE(byIdentifier, nullptr);
    EXPECT_EQ(std::string(byIdentifier->bundlePath()), bundle);
  }
  // RemoveTree only deletes paths under the test's /tmp prefix.
  RemoveTree(folder);
}

}  // namespace
