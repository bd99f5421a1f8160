// The Direct3D 12 dispatcher on the stand-in: frames against the runner, the
// descriptor heap's re-creation, constant-buffer uploads, failure texts,
// shader loading from the module's resources and the release order.
#include <cstring>
#include <memory>

#include "ae/KalvDiagLog.h"
#include "ae/gpu/DirectXPassRecorder.h"
#include "ae/gpu/DirectXPasses.h"
#include "tests/gpudevice/GpuDeviceTestSupport.h"

using gpudevtest::D3D12Host;
using gpudevtest::LogLines;

namespace {

// Every test here begins with a DirectXGpuData built in place in storage_. It holds a DXContext on
// the host's device and queue, plus the four shaders loaded by kernel name. TearDown hands it to
// ReleaseDirectXGpuData. It then requires the Direct3D 12 live-object count to be back at the
// baseline taken before the host was made, with no Win32 errors recorded.
class DirectXDispatcher : public testing::Test {
 protected:
  void SetUp() override {
    DiagLogPath();  // opens the log now, so its header is not taken for new lines
    KalvWin32::ResetFaults();
    KalvWin32::ClearErrors();
    // Taken before host_ exists, so the host's device and queue count too. TearDown's check passes
    // only once gpu_, the frame's buffers and the host are all gone.
    baseline_ = KalvD3D12::LiveObjectCount();
    host_ = std::make_unique<D3D12Host>();
    // Placement new into the aligned raw storage_. The object is torn down by
    // ReleaseDirectXGpuData in TearDown, not by delete.
    gpu_ = new (&storage_) DirectXGpuData();
    gpu_->context = std::make_shared<DXContext>();
    ASSERT_TRUE(gpu_->context->Initialize(host_->device.Get(), host_->queue.Get()));
    // These are the four slots RunDirectXPassSequence dispatches from.
    // ShaderLoadFailuresEmptyTheSlot works on a copy of one slot's pointer, not on the slot
    // itself.
    ASSERT_EQ(LoadShaderObject(gpu_, L"KalvPass1Kernel", &gpu_->pass1), PF_Err_NONE);
    ASSERT_EQ(LoadShaderObject(gpu_, L"KalvPass2Kernel", &gpu_->pass2), PF_Err_NONE);
    ASSERT_EQ(LoadShaderObject(gpu_, L"KalvHaloKernel", &gpu_->halo), PF_Err_NONE);
    ASSERT_EQ(LoadShaderObject(gpu_, L"KalvPass3Kernel", &gpu_->pass3), PF_Err_NONE);
  }
  void TearDown() override {
    // Release order: the effect's objects first, then the frame buffers, then the host that owns
    // the device and queue. The count check below needs all three gone.
    ReleaseDirectXGpuData(gpu_);
    frame_.clear();
    host_.reset();
    EXPECT_EQ(KalvD3D12::LiveObjectCount(), baseline_);
    EXPECT_EQ(KalvWin32::Errors(), std::vector<std::string>{});
    // Cleared here as well as in SetUp, so a failure injected by one test does not carry into the
    // next test in this process.
    KalvWin32::ResetFaults();
    KalvWin32::ClearErrors();
  }

  // Makes the frame's buffers as the smart render does (no halo: the halo
  // buffers are the pass-2 buffer) and fills the plan.
  GpuPassPlan Plan(const KalvotypeKernelParams_t& params, const kalvtest::Image& src) {
    // Kept in the fixture because plan.params points at it, and the caller's argument may be a
    // temporary.
    params_ = params;
    // 16 bytes per pixel, with rows packed at the width: a 37 x 21 card gives 777 pixels, so 12432
    // bytes per buffer.
    const size_t bytes = size_t(src.width) * src.height * 16;
    // Both values must exceed 0.001. Radius 6 with intensity 60 turns the halo on; radius 0 leaves
    // it off whatever the intensity.
    const bool halo = params.haloRadius > 0.001f && params.haloIntensity > 0.001f;
    // Slots 0-3 are input (uploaded from the card), output, pass 1 and pass 2. Reassigning frame_
    // releases the previous call's buffers.
    frame_ = {host_->Upload(src.data), host_->Buffer(bytes), host_->Buffer(bytes), host_->Buffer(bytes)};
    // With the halo on, slots 4 and 5 become the horizontal and vertical halo buffers.
    if (halo) frame_.push_back(host_->Buffer(bytes)), frame_.push_back(host_->Buffer(bytes));
    GpuPassPlan plan{};
    plan.params = &params_;
    plan.input = frame_[0].Get();
    plan.output = frame_[1].Get();
    plan.pass1 = frame_[2].Get();
    plan.pass2 = frame_[3].Get();
    // Without the halo, both halo entries alias the pass-2 buffer, so Pass 3 reads pass 2's result
    // as its halo source.
    plan.haloH = halo ? frame_[4].Get() : plan.pass2;
    plan.haloV = halo ? frame_[5].Get() : plan.pass2;
    // Pitches are counted in pixels, not bytes: an 8-wide card gives pitch 8, and the halo
    // constants must echo that value.
    plan.inputPitch = plan.outputPitch = plan.pass1Pitch = plan.pass2Pitch = plan.haloHPitch = plan.haloVPitch = src.width;
    plan.width = src.width;
    plan.height = src.height;
    plan.halo = halo;
    return plan;
  }
  // Reads back slot 1, the output buffer the passes wrote.
  std::vector<float> Output() const { return D3D12Host::Read(frame_[1]); }

  int baseline_ = 0;
  std::unique_ptr<D3D12Host> host_;
  alignas(DirectXGpuData) unsigned char storage_[sizeof(DirectXGpuData)];
  DirectXGpuData* gpu_ = nullptr;
  KalvotypeKernelParams_t params_{};
  // Owns every buffer the plan points to by raw pointer, so it must outlive any dispatch made with
  // that plan.
  std::vector<KalvComPtr<ID3D12Resource>> frame_;
};

TEST_F(DirectXDispatcher, FramesMatchTheRunner) {
  struct Case {
    int w, h;
    double haloRadius;
  };
  // An odd size and the 1 x 1 minimum, each with the halo on (radius 6) and off (radius 0).
  for (const Case& c : {Case{37, 21, 6}, Case{37, 21, 0}, Case{1, 1, 6}, Case{1, 1, 0}}) {
    const kalvtest::Image src = gpudevtest::TestCard(c.w, c.h);
    const KalvotypeKernelParams_t p = gpudevtest::Params(c.w, c.h, {{"haloRadius", c.haloRadius}, {"haloIntensity", 60}});
    const GpuPassPlan plan = Plan(p, src);
    ASSERT_EQ(RunDirectXPassSequence(gpu_, plan), PF_Err_NONE);
    // The same C++ kernels on the same blocks: identical, not merely close.
    EXPECT_EQ(Output(), gpudevtest::RunnerFrame(p, src)) << c.w << "x" << c.h << " halo " << c.haloRadius;
    // Pass 3 runs last in either sequence, and its constants take a 512-byte buffer.
    EXPECT_EQ(KalvD3D12::Stats(host_->queue.Get()).lastConstants.size(), 512u);
  }
}

TEST_F(DirectXDispatcher, ConstantBuffersAreRoundedTo256AndZeroFilled) {
  const kalvtest::Image src = gpudevtest::TestCard(8, 8);
  const GpuPassPlan plan = Plan(gpudevtest::Params(8, 8, {{"haloRadius", 3}, {"haloIntensity", 50}}), src);
  // Runs Halo H alone: pass2 into haloH over 8 x 8, direction (1, 0).
  ASSERT_EQ(DispatchHaloDirectX(gpu_, plan, static_cast<ID3D12Resource*>(plan.pass2),
                                static_cast<ID3D12Resource*>(plan.haloH), 8, 8, 1.0f, 0.0f, "Halo H dispatch"),
            PF_Err_NONE);
  std::vector<uint8_t> seen = KalvD3D12::Stats(host_->queue.Get()).lastConstants;
  // The halo values lie within the first 32 bytes, so the buffer rounds up to a single 256-byte
  // unit (32 + 224 = 256).
  ASSERT_EQ(seen.size(), 256u);
  KalvHaloKernelValues sent{};
  // Copied rather than cast, so the bytes are read as the values struct without alignment or
  // aliasing concerns.
  std::memcpy(&sent, seen.data(), sizeof sent);
  EXPECT_EQ(sent.inSrcPitch, 8);
  EXPECT_EQ(sent.directionX, 1.0f);
  EXPECT_EQ(sent.haloRadius, plan.params->haloRadius);
  // New GPU memory is not zero: the tail is zero because the upload wrote it.
  EXPECT_EQ(std::vector<uint8_t>(seen.begin() + 32, seen.end()), std::vector<uint8_t>(224, 0));

  ASSERT_EQ(DispatchPass3DirectX(gpu_, plan), PF_Err_NONE);
  seen = KalvD3D12::Stats(host_->queue.Get()).lastConstants;
  // Pass 3's values end by byte 396. Rounded up to 512 bytes, that leaves 116 zero bytes, which
  // are checked next.
  ASSERT_EQ(seen.size(), 512u);
  EXPECT_EQ(std::vector<uint8_t>(seen.begin() + 396, seen.end()), std::vector<uint8_t>(116, 0));
}

TEST_F(DirectXDispatcher, HeapIsRecreatedOnlyWhenThePassDoesNotFit) {
  struct Case {
    uint32_t count;
    bool recreated;
  };
  // The heap holds 1000 descriptors and 996 are already taken. Requests of 3 and 4 fit after them;
  // 5 does not, so it forces a new heap that starts at 0.
  for (const Case& c : {Case{3, false}, Case{4, false}, Case{5, true}}) {
    // Uses a separate context per case, so the fixture's heap is untouched.
    DXContext context;
    ASSERT_TRUE(context.Initialize(host_->device.Get(), host_->queue.Get()));
    uint32_t first = 0;
    ASSERT_TRUE(context.AllocateDescriptors(996, &first));  // 4 left
    // Descriptor 0's GPU handle identifies the heap: a changed pointer means a new heap was
    // created.
    const uint64_t startBefore = context.GpuHandle(0).ptr;
    ASSERT_TRUE(context.AllocateDescriptors(c.count, &first));
    EXPECT_EQ(first, c.recreated ? 0u : 996u) << c.count;
    EXPECT_EQ(context.GpuHandle(0).ptr != startBefore, c.recreated) << c.count;
    // After re-creation only the new request counts; otherwise it adds to the 996.
    EXPECT_EQ(context.DescriptorsUsed(), c.recreated ? c.count : 996 + c.count);
    // 1001 is more than even an empty heap holds, so the request is refused instead of re-creating
    // the heap.
    EXPECT_FALSE(context.AllocateDescriptors(1001, nullptr));
  }
}

TEST_F(DirectXDispatcher, FramesRecreateTheHeapAtPass3OfTheExpectedFrame) {
  struct Case {
    double haloRadius;
    int frame;  // the frame whose Pass 3 finds the heap full
  };
  // Each pass takes 3 descriptors except Pass 3, which takes 5, giving 17 per halo frame and 11
  // without. With the halo, 58 frames use 986; frame 59 adds 12 to reach 998, and Pass 3's 5 no
  // longer fit. Without it, 90 frames use 990; frame 91 reaches 996, and 5 more would make 1001.
  for (const Case& c : {Case{4, 59}, Case{0, 91}}) {
    // Re-initialising gives an empty heap, so the second case does not inherit the first case's
    // count.
    ASSERT_TRUE(gpu_->context->Initialize(host_->device.Get(), host_->queue.Get()));  // fresh heap
    const kalvtest::Image src = gpudevtest::TestCard(4, 4);
    const GpuPassPlan plan = Plan(gpudevtest::Params(4, 4, {{"haloRadius", c.haloRadius}, {"haloIntensity", 50}}), src);
    const uint32_t perFrame = plan.halo ? 17 : 11;
    // Runs whole frames up to, but not including, the one whose Pass 3 overflows.
    for (int frame = 1; frame < c.frame; ++frame) ASSERT_EQ(RunDirectXPassSequence(gpu_, plan), PF_Err_NONE);
    EXPECT_EQ(gpu_->context->DescriptorsUsed(), uint32_t(c.frame - 1) * perFrame);
    const uint64_t heapBefore = gpu_->context->GpuHandle(0).ptr;
    // The overflowing frame is run pass by pass, so the heap can be checked just before Pass 3.
    ASSERT_EQ(DispatchPass1DirectX(gpu_, plan), PF_Err_NONE);
    ASSERT_EQ(DispatchPass2DirectX(gpu_, plan), PF_Err_NONE);
    if (plan.halo) {
      ASSERT_EQ(DispatchHaloDirectX(gpu_, plan, static_cast<ID3D12Resource*>(plan.pass2),
                                    static_cast<ID3D12Resource*>(plan.haloH), 4, 4, 1, 0, "Halo H dispatch"), PF_Err_NONE);
      ASSERT_EQ(DispatchHaloDirectX(gpu_, plan, static_cast<ID3D12Resource*>(plan.haloH),
                                    static_cast<ID3D12Resource*>(plan.haloV), 4, 4, 0, 1, "Halo V dispatch"), PF_Err_NONE);
    }
    EXPECT_EQ(gpu_->context->GpuHandle(0).ptr, heapBefore) << "recreated before Pass 3";
    ASSERT_EQ(DispatchPass3DirectX(gpu_, plan), PF_Err_NONE);
    EXPECT_NE(gpu_->context->GpuHandle(0).ptr, heapBefore);
    // The new heap holds only Pass 3's five descriptors.
    EXPECT_EQ(gpu_->context->DescriptorsUsed(), 5u);
  }
}

TEST_F(DirectXDispatcher, FailuresLogTheirStepAndReturn512) {
  struct Case {
    const char* inject;  // stand-in call made to fail (nth call from the frame's start)
    unsigned nth;
    const char* field;   // or a plan field spoilt
    const char* text;
  };
  // Injected failures land in one pass's constant-buffer step, counting the nth creation or map
  // from the frame's start; both the first and second resource creations belong to Pass 1. Spoilt
  // fields fail at that pass's view step instead.
  const Case cases[] = {
      {"ID3D12Device::CreateCommittedResource", 1, nullptr, "Pass1 params"},
      {"ID3D12Resource::Map", 1, nullptr, "Pass1 params"},
      {"ID3D12Device::CreateCommittedResource", 2, nullptr, "Pass1 params"},
      {"ID3D12Device::CreateCommittedResource", 3, nullptr, "Pass2 params"},
      {"ID3D12Device::CreateCommittedResource", 6, nullptr, "Halo params"},
      {"ID3D12Device::CreateCommittedResource", 9, nullptr, "Pass3 params"},
      {nullptr, 0, "width0", "Pass1 UAV"},
      {nullptr, 0, "input", "Pass1 SRV"},
      {nullptr, 0, "pass2", "Pass2 UAV"},
      {nullptr, 0, "haloH", "Halo UAV"},
      {nullptr, 0, "haloVpitch", "Halo UAV"},
      {nullptr, 0, "output", "Pass3 UAV"},
      {nullptr, 0, "outputPitch", "Pass3 UAV"},
      {nullptr, 0, "haloV", "Halo UAV"},
  };
  for (const Case& c : cases) {
    const kalvtest::Image src = gpudevtest::TestCard(6, 5);
    GpuPassPlan plan = Plan(gpudevtest::Params(6, 5, {{"haloRadius", 3}, {"haloIntensity", 50}}), src);
    const std::string field = c.field ? c.field : "";
    // width0 zeroes the width and Pass 1's pitch together, and haloVpitch sets a negative pitch.
    // The other fields each null one buffer.
    if (field == "width0") plan.width = 0, plan.pass1Pitch = 0;
    if (field == "input") plan.input = nullptr;
    if (field == "pass2") plan.pass2 = nullptr;
    if (field == "haloH") plan.haloH = nullptr;
    if (field == "haloVpitch") plan.haloVPitch = -6;
    if (field == "output") plan.output = nullptr;
    if (field == "outputPitch") plan.outputPitch = 0;
    if (field == "haloV") plan.haloV = nullptr;
    // Each case starts with no injected failure left from the previous one.
    KalvWin32::ResetFaults();
    if (c.inject) KalvWin32::FailCall(c.inject, c.nth);
    LogLines log;
    // Any failure yields 512 and exactly one log line, so the sequence stops at the failing step
    // and logs nothing for later passes.
    EXPECT_EQ(RunDirectXPassSequence(gpu_, plan), PF_Err_INTERNAL_STRUCT_DAMAGED) << c.text;
    const std::vector<std::string> lines = log.New();
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_NE(lines[0].find(std::string("[Kalvotype][DirectX] ") + c.text + " failed"), std::string::npos) << lines[0];
  }
  // Pass 3's sources, each alone missing, fail at their own step.
  struct Source {
    // A pointer to member lets one loop null whichever Pass 3 source a row names.
    void* GpuPassPlan::*buffer;
    const char* text;
  };
  for (const Source& s : {Source{&GpuPassPlan::pass2, "Pass3 SRV halftone"}, Source{&GpuPassPlan::input, "Pass3 SRV original"},
                          Source{&GpuPassPlan::haloV, "Pass3 SRV halo"}}) {
    const kalvtest::Image src = gpudevtest::TestCard(6, 5);
    GpuPassPlan plan = Plan(gpudevtest::Params(6, 5, {{"haloRadius", 3}, {"haloIntensity", 50}}), src);
    plan.*s.buffer = nullptr;
    LogLines log;
    // Pass 3 runs alone, so the missing source is caught at its own SRV step while the other two
    // are present.
    EXPECT_EQ(DispatchPass3DirectX(gpu_, plan), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(log.Count(std::string("[Kalvotype][DirectX] ") + s.text + " failed"), 1) << s.text;
  }
  LogLines log;
  // Even with an empty step name it returns 512, logging the generic step text instead.
  EXPECT_EQ(ReportDirectXFailure(""), PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(log.Count("[Kalvotype][DirectX] DirectX dispatch failed"), 1);
}

// A failed pass must not leave commands behind that the next pass would run
// on the constant buffers it has freed.
TEST_F(DirectXDispatcher, AFailedPassLeavesNothingForTheNextOne) {
  const kalvtest::Image src = gpudevtest::TestCard(6, 5);
  // No halo here, so plan.haloV is the pass-2 buffer, and broken drops only that alias.
  const KalvotypeKernelParams_t p = gpudevtest::Params(6, 5, {{"haloRadius", 0}});
  GpuPassPlan plan = Plan(p, src);
  GpuPassPlan broken = plan;
  broken.haloV = nullptr;  // Pass 3 fails after its constant buffer was recorded
  EXPECT_EQ(DispatchPass3DirectX(gpu_, broken), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // The intact plan then runs cleanly. No Win32 errors and a runner-exact frame show that nothing
  // recorded by the failed Pass 3 was replayed.
  ASSERT_EQ(RunDirectXPassSequence(gpu_, plan), PF_Err_NONE);
  EXPECT_EQ(KalvWin32::Errors(), std::vector<std::string>{});
  EXPECT_EQ(Output(), gpudevtest::RunnerFrame(p, src));
}

// A heap re-creation that fails leaves no stale heap behind: the next, smaller
// request creates a heap before it hands out descriptors.
TEST_F(DirectXDispatcher, AFailedHeapRecreationIsRetriedNotReused) {
  uint32_t first = 0;
  // Leaves 2 of the heap's 1000 descriptors free, while Pass 1 needs 3.
  ASSERT_TRUE(gpu_->context->AllocateDescriptors(998, &first));
  KalvWin32::ResetFaults();
  // The next heap creation fails; that is the one Pass 1's re-creation makes.
  KalvWin32::FailCall("ID3D12Device::CreateDescriptorHeap", 1);
  const kalvtest::Image src = gpudevtest::TestCard(6, 5);
  const KalvotypeKernelParams_t p = gpudevtest::Params(6, 5, {{"haloRadius", 0}});
  const GpuPassPlan plan = Plan(p, src);
  EXPECT_EQ(DispatchPass1DirectX(gpu_, plan), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // The failed re-creation leaves no heap at all, rather than the old full one.
  EXPECT_EQ(gpu_->context->Heap(), nullptr);
  // Two descriptors would have fitted behind the old 998: they come from a new heap.
  ASSERT_TRUE(gpu_->context->AllocateDescriptors(2, &first));
  // Index 0 shows the 2 descriptors came from a newly created heap.
  EXPECT_EQ(first, 0u);
  EXPECT_NE(gpu_->context->Heap(), nullptr);
  ASSERT_EQ(RunDirectXPassSequence(gpu_, plan), PF_Err_NONE);
  EXPECT_EQ(Output(), gpudevtest::RunnerFrame(p, src));
}

// Waits are unbounded by design; a removed device completes every fence, so
// a frame on it returns (with nothing rendered) instead of hanging.
TEST_F(DirectXDispatcher, ARemovedDeviceDoesNotHangTheFrame) {
  const kalvtest::Image src = gpudevtest::TestCard(6, 5);
  const GpuPassPlan plan = Plan(gpudevtest::Params(6, 5, {{"haloRadius", 3}, {"haloIntensity", 50}}), src);
  KalvD3D12::RemoveDevice(host_->device.Get(), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(RunDirectXPassSequence(gpu_, plan), PF_Err_NONE);  // execution results are not checked
  EXPECT_EQ(KalvD3D12::Stats(host_->queue.Get()).dispatches, 0u);
  const std::vector<float> out = Output();
  uint32_t bits = 0;
  // Compared as raw bits, so the check is on the exact bytes left in the buffer.
  std::memcpy(&bits, &out[0], 4);
  EXPECT_EQ(bits, 0xCDCDCDCDu);  // never written
}

TEST_F(DirectXDispatcher, ShaderLoadFailuresEmptyTheSlot) {
  struct Case {
    const wchar_t* kernel;
    const char* inject;
    unsigned nth;
    const char* text;
  };
  // An unknown kernel name fails at lookup. The first FindResourceExW or SizeofResource call
  // belongs to the CSO load, and the second GetModuleHandleExW or LockResource call to the
  // root-signature load, so each load reads its CSO first. A null kernel name is refused outright.
  const Case cases[] = {
      {L"KalvPass4Kernel", nullptr, 0, "DirectX shader resource lookup"},
      {L"KalvPass2Kernel", "FindResourceExW", 1, "DirectX CSO resource load"},
      {L"KalvPass2Kernel", "SizeofResource", 1, "DirectX CSO resource load"},
      {L"KalvPass2Kernel", "GetModuleHandleExW", 2, "DirectX root signature resource load"},
      {L"KalvPass2Kernel", "LockResource", 2, "DirectX root signature resource load"},
      {L"KalvPass2Kernel", "ID3D12Device::CreateRootSignature", 1, "ID3D12Device::CreateRootSignature"},
      {L"KalvPass2Kernel", "ID3D12Device::CreateComputePipelineState", 1, "ID3D12Device::CreateComputePipelineState"},
      {nullptr, nullptr, 0, "invalid shader load request"},
  };
  for (const Case& c : cases) {
    KalvWin32::ResetFaults();
    if (c.inject) KalvWin32::FailCall(c.inject, c.nth);
    // The slot starts out holding the fixture's loaded Pass 2 shader, so emptying it is
    // observable.
    std::shared_ptr<ShaderObject> slot = gpu_->pass2;  // a loaded shader in the slot
    LogLines log;
    EXPECT_EQ(LoadShaderObject(gpu_, c.kernel, &slot), PF_Err_INTERNAL_STRUCT_DAMAGED) << c.text;
    // A failed load leaves the slot null instead of keeping the shader it held.
    EXPECT_EQ(slot, nullptr) << c.text;
    EXPECT_EQ(log.Count(std::string("[Kalvotype][DirectX] ") + c.text + " failed"), 1) << c.text;
  }
  KalvWin32::ResetFaults();
  // A DirectXGpuData with no context cannot load a shader.
  DirectXGpuData empty;
  std::shared_ptr<ShaderObject> slot;
  EXPECT_EQ(LoadShaderObject(&empty, L"KalvPass1Kernel", &slot), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// RCDATA 30001-30008 as the build generates them: per kernel a shader that
// names its entry and carries its HLSL and root signature, then that root
// signature on its own (b0, u0, and one SRV per source from t0).
TEST(DirectXResources, EachKernelHasItsShaderAndRootSignature) {
  struct Row {
    uint16_t shader;
    const char* entry;
    UINT sources;
  };
  // Shaders sit at odd IDs, each with its root signature at the next ID. Only Pass 3 reads three
  // sources.
  for (const Row& r : {Row{30001, "KalvPass1Kernel", 1}, Row{30003, "KalvPass2Kernel", 1},
                       Row{30005, "KalvHaloKernel", 1}, Row{30007, "KalvPass3Kernel", 3}}) {
    SCOPED_TRACE(r.entry);
    const void* cso = nullptr;
    const void* root = nullptr;
    uint32_t csoSize = 0, rootSize = 0;
    ASSERT_TRUE(LoadRcDataResource(r.shader, &cso, &csoSize));
    // Cast back to uint16_t because r.shader + 1 is an int.
    ASSERT_TRUE(LoadRcDataResource(uint16_t(r.shader + 1), &root, &rootSize));
    std::string entry, hlsl;
    std::vector<uint8_t> embedded;
    ASSERT_TRUE(KalvD3D12::ParseShaderBlob(cso, csoSize, &entry, &hlsl, &embedded));
    EXPECT_EQ(entry, r.entry);
    EXPECT_NE(hlsl.find(std::string("void ") + r.entry + "("), std::string::npos);
    EXPECT_NE(hlsl.find("register(b0)"), std::string::npos);
    // The root signature carried inside the shader must equal the standalone resource byte for
    // byte.
    EXPECT_EQ(embedded, std::vector<uint8_t>(static_cast<const uint8_t*>(root), static_cast<const uint8_t*>(root) + rootSize));
    std::vector<std::vector<KalvD3D12::RootTableRange>> tables;
    ASSERT_TRUE(KalvD3D12::ParseRootSignature(root, rootSize, &tables));
    // Three tables in the order CBV, UAV, SRV. Each is a single range from register 0 in space 0,
    // matching b0, u0 and t0 onward.
    ASSERT_EQ(tables.size(), 3u);
    const int types[3] = {D3D12_DESCRIPTOR_RANGE_TYPE_CBV, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, D3D12_DESCRIPTOR_RANGE_TYPE_SRV};
    const UINT counts[3] = {1, 1, r.sources};
    for (int t = 0; t < 3; ++t) {
      ASSERT_EQ(tables[t].size(), 1u);
      EXPECT_EQ(tables[t][0].type, types[t]);
      EXPECT_EQ(tables[t][0].count, counts[t]);
      EXPECT_EQ(tables[t][0].baseRegister, 0u);
      EXPECT_EQ(tables[t][0].space, 0u);
    }
  }
  const void* none = nullptr;
  uint32_t size = 0;
  // One past the last ID: the lookup fails and leaves the out pointer null.
  EXPECT_FALSE(LoadRcDataResource(30009, &none, &size));
  EXPECT_EQ(none, nullptr);
}

TEST_F(DirectXDispatcher, TheContextReleasesInItsOrder) {
  auto context = std::make_shared<DXContext>();
  ASSERT_TRUE(context->Initialize(host_->device.Get(), host_->queue.Get()));
  // Cleared after Initialize, so the log holds only the teardown.
  KalvWin32::ClearReleaseLog();
  // Drops the only reference, so the context's destructor runs here.
  context.reset();
  // Event, fence, heap, command list and allocator each drop to zero, while the queue and device
  // keep two references each.
  const std::vector<std::string> expected = {
      "CloseHandle(event)",
      "ID3D12Fence::Release -> 0",
      "ID3D12DescriptorHeap::Release -> 0",
      "ID3D12GraphicsCommandList::Release -> 0",
      "ID3D12CommandAllocator::Release -> 0",
      "ID3D12CommandQueue::Release -> 2",  // the host and the fixture's context still hold them
      "ID3D12Device::Release -> 2",
  };
  EXPECT_EQ(KalvWin32::ReleaseLog(), expected);
}

TEST_F(DirectXDispatcher, ContextInitialisationFailsAtEachStep) {
  // Each Initialize step fails in turn on its first call, and any one of them must make Initialize
  // return false.
  for (const char* step : {"ID3D12Device::CreateCommandAllocator", "ID3D12Device::CreateCommandList", "CreateEventW",
                           "ID3D12Device::CreateFence", "ID3D12Device::CreateDescriptorHeap"}) {
    KalvWin32::ResetFaults();
    KalvWin32::FailCall(step, 1);
    DXContext context;
    EXPECT_FALSE(context.Initialize(host_->device.Get(), host_->queue.Get())) << step;
  }
  KalvWin32::ResetFaults();
  DXContext context;
  // A null device is refused.
  EXPECT_FALSE(context.Initialize(nullptr, host_->queue.Get()));
}

}  // namespace
