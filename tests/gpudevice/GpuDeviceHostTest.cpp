// The GPU-device commands through the stand-in host and the test build of
// the plug-in: set-up and set-down per framework, the GPU smart render on
// PoCL, the Direct3D 12 stand-in and the fake CUDA device, the OpenCL
// dispatch's arguments and failures, and the OpenCL log files.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "ae/gpu/GpuDeviceData.h"
#include "hosts/ae/KalvAeHost.h"
#include "hosts/ae/gpu/KalvAeGpuSuites.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "tests/gpudevice/GpuDeviceTestSupport.h"
#include "tests/gpudevice/OpenCLCallSpy.h"
#include "tests/os/KalvLogPathObstacle.h"
#include "tests/os/KalvReturnsWithin.h"
#include "tools/render/KalvParamSettings.h"
#include "tools/render/KalvParamValueStore.h"

using gpudevtest::LogLines;
using gpudevtest::Spy;
using KalvAeHost::GpuDeviceSuite;
using KalvAeHost::HandleSuite;

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Looks without hashed patterns (ordered screen, no noise stages).
const Settings kHashFreeLooks[] = {
    {{"screenType", "2"}, {"specksAmount", "0"}, {"paperStructure", "0"}, {"paperCrumpling", "0"},
     {"paperTone", "0"}, {"colorIncon", "0"}, {"darkSpecks", "0"}, {"threePointLighting", "0"}},
    {{"screenType", "2"}, {"specksAmount", "0"}, {"paperStructure", "0"}, {"paperCrumpling", "0"},
     {"paperTone", "0"}, {"colorIncon", "0"}, {"darkSpecks", "0"}, {"backgroundMode", "3"},
     {"lightIntensity", "60"}, {"threePointLighting", "40"}, {"overprintMode", "2"}, {"tacLimit", "220"},
     {"inkPool", "80"}, {"haloRadius", "3"}, {"haloIntensity", "60"}, {"ghostOpacity", "30"},
     {"ghostOffsetX", "4"}, {"colorSpace", "2"}, {"inkFade", "50"}, {"dotGain", "1.6"}},
};

// Builds a parameter block the way the render tools do: settings into a value store, then kernel
// params for a whole w x h frame. It uses EXPECT rather than ASSERT because it returns a value; an
// unknown setting prints the store's error text.
KalvotypeKernelParams_t Block(int w, int h, const Settings& settings = {}) {
  KalvParamValueStore store;
  std::string error;
  EXPECT_TRUE(KalvApplyParamSettings(settings, store, error)) << error;
  KalvotypeKernelParams_t params{};
  EXPECT_TRUE(KalvBuildKernelParams(store, kalvtest::WholeFrameLayout(w, h, 1), &params));
  return params;
}

// The block with the geometry of another frame, as pre-render data made for
// a region or a preview would hold it: the GPU render takes its geometry
// from its worlds, the whole world at origin 0.
KalvotypeKernelParams_t WithForeignGeometry(KalvotypeKernelParams_t block) {
  // Every geometry field gets a value no real w x h frame would have.
  // FramesMatchTheRunnerOnEveryFramework expects unchanged pixels, so the GPU render must take its
  // geometry from the worlds and ignore these fields.
  block.width = 1;
  block.height = 3;
  block.srcPitch = 7;
  block.dstPitch = 9;
  block.in16f = 1;
  block._pad0 = 5;
  block.hostPixelLayout = 2;
  // 5 x 1 + 40 = 45, unrelated to the test frame's width.
  block.fullWidth = 5 * block.width + 40;
  block.fullHeight = 2;
  block.outputOriginX = 11;
  block.outputOriginY = 6;
  block.srcBasePixel = 13;
  block.dstBasePixel = 4;
  return block;
}

// Returns an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// access follows links, so a dangling link reads as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Each test gets a fresh host with the test build of the plug-in loaded and its OpenCL calls
// routed through the spy. The fixture supplies handle, GPU-device and world suites, three devices
// (OpenCL, Direct3D 12 and fake CUDA), and a private log folder named by TEMP. TearDown checks
// suite balance, that no Direct3D 12 objects or CUDA allocations remain, and removes the folder.
class GpuDeviceHost : public testing::Test {
 protected:
  void SetUp() override {
    KalvWin32::ResetFaults();
    KalvWin32::ClearErrors();
    // Baseline taken before any device exists, so TearDown's check covers the backends too.
    d3d12Baseline_ = KalvD3D12::LiveObjectCount();
    KalvFakeCuda::Reset(1);
    host_ = std::make_unique<KalvAeHost::Host>(KalvAeHost::HostApp::AfterEffects);
    std::string error;
    ASSERT_TRUE(host_->Load(KALV_GPUDEVICE_TEST_AEX, &error)) << error;
    ASSERT_EQ(host_->Start(), PF_Err_NONE);
    // RTLD_NOLOAD returns the handle of the copy the host already loaded, so the hooks looked up
    // below act on that copy.
    module_ = dlopen(KALV_GPUDEVICE_TEST_AEX, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module_, nullptr);
    // Test-only exports: one swaps the plug-in's OpenCL call table, and the other returns its last
    // render status line.
    setCalls_ = reinterpret_cast<void (*)(const KalvOpenCLCalls*)>(dlsym(module_, "KalvSetOpenCLCallsForTest"));
    statusText_ = reinterpret_cast<const char* (*)()>(dlsym(module_, "KalvTestRenderStatusText"));
    ASSERT_NE(setCalls_, nullptr);
    ASSERT_NE(statusText_, nullptr);
    Spy().Reset();
    // From here on, every OpenCL call the plug-in makes goes to the spy, which was just reset.
    setCalls_(gpudevtest::SpyCalls());

    handles_ = std::make_unique<HandleSuite>();
    devices_ = std::make_unique<GpuDeviceSuite>();
    host_->AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, handles_->table());
    host_->AddSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, devices_->table());
    // The world suite wraps the host's own version 2 table, so world creation is traced and can be
    // made to fail through devices_.
    host_->AddSuite(kPFWorldSuite, kPFWorldSuiteVersion2,
                    devices_->WorldSuite(static_cast<const PF_WorldSuite2*>(
                        host_->SuiteTable(kPFWorldSuite, kPFWorldSuiteVersion2))));
    auto opencl = KalvAeHost::MakeOpenCLBackend(&error);
    ASSERT_TRUE(opencl) << error;
    auto directx = KalvAeHost::MakeDirectXBackend(&error);
    ASSERT_TRUE(directx) << error;
    // The indices returned here are the device_index values tests pass to set-up and render.
    openclDevice_ = devices_->AddDevice(std::move(opencl));
    directxDevice_ = devices_->AddDevice(std::move(directx));
    cudaDevice_ = devices_->AddDevice(KalvAeHost::MakeCudaBackend(KalvAeHost::CudaWorlds::FakeDevice, &error));

    // The OpenCL logs go to a folder of this test's own.
    char folder[] = "/tmp/kalv-gpudevice-XXXXXX";
    // mkdtemp fills in the XXXXXX and creates the folder; if it cannot, the ASSERT stops SetUp.
    ASSERT_NE(mkdtemp(folder), nullptr);
    logFolder_ = folder;
    setenv("TEMP", logFolder_.c_str(), 1);
    // With TMP unset, the plug-in's choice of folder rests on TEMP alone.
    unsetenv("TMP");
  }
  void TearDown() override {
    // Hands the plug-in back its own OpenCL call table before the host that loaded it goes.
    if (setCalls_) setCalls_(nullptr);
    if (host_) {
      // Checked while the host still exists.
      EXPECT_EQ(host_->imbalances(), std::vector<std::string>{});
    }
    // Host first, then the suites it was given. The Direct3D and CUDA counts below are only
    // meaningful once all three are gone.
    host_.reset();
    devices_.reset();
    handles_.reset();
    EXPECT_EQ(KalvD3D12::LiveObjectCount(), d3d12Baseline_) << "Direct3D 12 objects left";
    EXPECT_EQ(KalvWin32::Errors(), std::vector<std::string>{});
    EXPECT_EQ(KalvFakeCuda::LiveAllocations().size(), 0u);
    // rm -rf, because tests leave links, FIFOs and subfolders inside.
    std::system(("rm -rf '" + logFolder_ + "'").c_str());
    unsetenv("TEMP");
  }

  struct SetupResult {
    PF_Err err;
    PF_OutFlags2 flags;
    void* gpuData;
  };
  // outFlags2Before primes out_flags2 with all bits set, so a framework that leaves the word alone
  // returns 0xFFFFFFFF. It is reset to 0 afterwards for later commands.
  SetupResult Setup(A_long framework, A_u_long device) {
    PF_GPUDeviceSetupInput in{framework, device};
    PF_GPUDeviceSetupOutput out{};
    PF_GPUDeviceSetupExtra extra{&in, &out};
    host_->outFlags2Before = PF_OutFlags2(0xFFFFFFFF);
    const PF_Err err = host_->Command(PF_Cmd_GPU_DEVICE_SETUP, &extra);
    host_->outFlags2Before = 0;
    // gpu_data is whatever the plug-in left in the output record.
    return {err, host_->outData().out_flags2, out.gpu_data};
  }
  PF_Err Setdown(A_long framework, A_u_long device, void* gpuData) {
    PF_GPUDeviceSetdownInput in{gpuData, framework, device};
    PF_GPUDeviceSetdownExtra extra{&in};
    return host_->Command(PF_Cmd_GPU_DEVICE_SETDOWN, &extra);
  }
  // The block travels as pre_render_data, as the smart pre-render would leave it.
  PF_Err Render(A_long framework, A_u_long device, const void* gpuData, KalvotypeKernelParams_t* block,
                PF_EffectWorld* input, PF_EffectWorld* output) {
    PF_SmartRenderInput in{};
    in.pre_render_data = block;
    in.gpu_data = gpuData;
    in.what_gpu = framework;
    in.device_index = device;
    PF_SmartRenderExtra extra{&in, host_->smartCallbacks()};
    // The host's checkout calls hand these worlds to the render as its input and output layers.
    host_->SetLayerWorlds(input, output);
    const PF_Err err = host_->Command(PF_Cmd_SMART_RENDER_GPU, &extra);
    host_->SetLayerWorlds(nullptr, nullptr);  // the caller disposes of the worlds
    return err;
  }
  // Set-up, one render of the test card, set-down; the output pixels.
  std::vector<float> Frame(A_long framework, A_u_long device, KalvotypeKernelParams_t block, int w, int h) {
    const SetupResult setup = Setup(framework, device);
    EXPECT_EQ(setup.err, PF_Err_NONE);
    PF_EffectWorld* input = devices_->MakeWorld(device, w, h);
    PF_EffectWorld* output = devices_->MakeWorld(device, w, h);
    EXPECT_TRUE(devices_->Upload(input, gpudevtest::TestCard(w, h).data));
    EXPECT_EQ(Render(framework, device, setup.gpuData, &block, input, output), PF_Err_NONE);
    std::vector<float> pixels;
    EXPECT_TRUE(devices_->Download(output, &pixels));
    // Counts worlds the effect created through the suite and has not yet disposed.
    EXPECT_EQ(devices_->EffectWorlds(), 0);
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
    EXPECT_EQ(Setdown(framework, device, setup.gpuData), PF_Err_NONE);
    EXPECT_EQ(handles_->LiveHandles(), 0);
    return pixels;
  }
  // The plug-in's last status line, for example "DirectX: D3D12".
  std::string Status() const { return statusText_(); }
  std::string LogFile(const char* name) const { return logFolder_ + "/" + name; }

  int d3d12Baseline_ = 0;
  std::unique_ptr<KalvAeHost::Host> host_;
  std::unique_ptr<HandleSuite> handles_;
  std::unique_ptr<GpuDeviceSuite> devices_;
  void* module_ = nullptr;
  void (*setCalls_)(const KalvOpenCLCalls*) = nullptr;
  const char* (*statusText_)() = nullptr;
  A_u_long openclDevice_ = 0, directxDevice_ = 0, cudaDevice_ = 0;
  std::string logFolder_;
};

TEST_F(GpuDeviceHost, SetupAssignsTheFlagWordPerFramework) {
  Spy().vendor = "The pocl project";  // PoCL reports the CPU's vendor, which may be Intel
  struct Case {
    A_long framework;
    A_u_long device;
    PF_OutFlags2 flags;
    bool gpuData;
  };
  // CUDA sets the flag word but keeps no gpu_data, while OpenCL and Direct3D 12 each keep a
  // handle. Metal, asked on the OpenCL device, returns the primed word untouched.
  const Case cases[] = {
      {PF_GPU_Framework_CUDA, cudaDevice_, PF_OutFlags2(0x2000000), false},
      {PF_GPU_Framework_OPENCL, openclDevice_, PF_OutFlags2(0x2000000), true},
      {PF_GPU_Framework_DIRECTX, directxDevice_, PF_OutFlags2(0x22000000), true},
      {PF_GPU_Framework_METAL, openclDevice_, PF_OutFlags2(0xFFFFFFFF), false},  // not carried: untouched
  };
  for (const Case& c : cases) {
    const SetupResult r = Setup(c.framework, c.device);
    EXPECT_EQ(r.err, PF_Err_NONE) << c.framework;
    EXPECT_EQ(r.flags, c.flags) << c.framework;
    EXPECT_EQ(r.gpuData != nullptr, c.gpuData) << c.framework;
    // gpu_data is a handle from the handle suite: one is live while set up, none after set-down.
    EXPECT_EQ(handles_->LiveHandles(), c.gpuData ? 1 : 0) << c.framework;
    EXPECT_EQ(Setdown(c.framework, c.device, r.gpuData), PF_Err_NONE);
    EXPECT_EQ(handles_->LiveHandles(), 0) << c.framework;
  }
  // The OpenCL set-up left its program to the kernels and released them at set-down.
  EXPECT_EQ(Spy().createdPrograms, 1);
  // One program is built per set-up and released at set-down, together with the four kernels made
  // from it.
  EXPECT_EQ(Spy().releasedPrograms, 1);
  EXPECT_EQ(Spy().releasedKernels, 4);
}

TEST_F(GpuDeviceHost, SetupFailuresLeaveNoGpuDataAndTheFlagWordAlone) {
  struct Case {
    const char* name;
    A_long framework;
    std::function<void()> arm;
    PF_Err err;
    const char* line;  // the log line it writes, if any
  };
  // Each case arms one failure: handle allocation, device information, program build, kernel
  // creation, fence creation, or the fifth FindResourceExW call during Direct3D 12 shader loading.
  const Case cases[] = {
      {"no handle", PF_GPU_Framework_OPENCL, [&] { handles_->failNew = true; }, PF_Err_OUT_OF_MEMORY, nullptr},
      {"handle without memory", PF_GPU_Framework_DIRECTX, [&] { handles_->newWithoutMemory = true; },
       PF_Err_OUT_OF_MEMORY, nullptr},
      {"device information", PF_GPU_Framework_OPENCL, [&] { devices_->faults().deviceInfo = PF_Err_INVALID_INDEX; },
       PF_Err_INVALID_INDEX, nullptr},
      {"build", PF_GPU_Framework_OPENCL, [] { Spy().buildError = CL_BUILD_PROGRAM_FAILURE; },
       PF_Err_INTERNAL_STRUCT_DAMAGED, "[Kalvotype][OpenCL] clBuildProgram failed"},
      {"out of resources", PF_GPU_Framework_OPENCL, [] { Spy().kernelErrors["KalvHaloKernel"] = CL_OUT_OF_RESOURCES; },
       PF_Err_OUT_OF_MEMORY, "[Kalvotype][OpenCL] clCreateKernel KalvHaloKernel failed: CL_OUT_OF_RESOURCES (-5)"},
      {"context", PF_GPU_Framework_DIRECTX, [] { KalvWin32::FailCall("ID3D12Device::CreateFence", 1); },
       PF_Err_INTERNAL_STRUCT_DAMAGED, "[Kalvotype][DirectX] DXContext::Initialize failed"},
      {"shader", PF_GPU_Framework_DIRECTX, [] { KalvWin32::FailCall("FindResourceExW", 5); },
       PF_Err_INTERNAL_STRUCT_DAMAGED, "[Kalvotype][DirectX] DirectX CSO resource load failed"},
  };
  for (const Case& c : cases) {
    // Disarms every failure source before arming this case's one.
    handles_->failNew = handles_->newWithoutMemory = false;
    devices_->faults() = {};
    Spy().Reset();
    KalvWin32::ResetFaults();
    c.arm();
    // The two Direct3D 12 cases use that device; all others use OpenCL.
    const A_u_long device = c.framework == PF_GPU_Framework_OPENCL ? openclDevice_ : directxDevice_;
    LogLines log;
    const SetupResult r = Setup(c.framework, device);
    if (c.line != nullptr) {
      EXPECT_EQ(log.Count(c.line), 1) << c.name;
    }
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.gpuData, nullptr) << c.name;
    // A failed set-up leaves the primed flag word untouched and holds no handle.
    EXPECT_EQ(r.flags, PF_OutFlags2(0xFFFFFFFF)) << c.name;
    EXPECT_EQ(handles_->LiveHandles(), 0) << c.name;
    // Any set-up that got as far as creating a program releases it again.
    EXPECT_EQ(Spy().releasedPrograms, Spy().createdPrograms) << c.name;
  }
  KalvWin32::ResetFaults();
}

TEST_F(GpuDeviceHost, MissingSuitesAreHostError13WithAMessage) {
  for (const char* suite : {kPFHandleSuite, kPFGPUDeviceSuite}) {
    // Withholding either suite makes set-up fail with A_Err_MISSING_SUITE, with the host's
    // standard message shown as an error.
    host_->faults().withheldSuites = {{suite, A_Err_GENERIC}};
    EXPECT_EQ(Setup(PF_GPU_Framework_OPENCL, openclDevice_).err, A_Err_MISSING_SUITE) << suite;
    EXPECT_STREQ(host_->outData().return_msg, "Not able to acquire AEFX Suite.");
    EXPECT_TRUE(host_->outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  }
  host_->faults().withheldSuites = {{kPFHandleSuite, A_Err_GENERIC}};
  // Set-down also needs the handle suite, even for a null gpu_data.
  EXPECT_EQ(Setdown(PF_GPU_Framework_OPENCL, openclDevice_, nullptr), A_Err_MISSING_SUITE);
  host_->faults().withheldSuites.clear();
}

TEST_F(GpuDeviceHost, BuildFailureWritesTheBuildLogOnlyWhenThereIsOne) {
  Spy().buildError = CL_BUILD_PROGRAM_FAILURE;
  // An empty build log writes no build-log file, only the error line.
  Spy().buildLog = "";
  LogLines log;
  EXPECT_EQ(Setup(PF_GPU_Framework_OPENCL, openclDevice_).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_FALSE(Exists(LogFile("kalvotype_opencl_build.log")));
  EXPECT_EQ(log.Count("[Kalvotype][OpenCL] clBuildProgram failed: CL_BUILD_PROGRAM_FAILURE (-11), "
                      "category=program-build, mapped PF_Err=512"), 1);

  // With text present, the file holds a header, the status, a 42-dash rule and the log text.
  Spy().buildLog = "line 3: error: something";
  EXPECT_EQ(Setup(PF_GPU_Framework_OPENCL, openclDevice_).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(ReadFile(LogFile("kalvotype_opencl_build.log")),
            "=== Kalvotype OpenCL clBuildProgram log ===\nbuildStatus = -11\n" + std::string(42, '-') +
                "\nline 3: error: something\n");
  // The set-up log is written on this failure too, recording the failed build and its status.
  const std::string setup = ReadFile(LogFile("kalvotype_opencl_setup.log"));
  EXPECT_NE(setup.find("  BUILD_RESULT               = FAILED\n"), std::string::npos) << setup;
  EXPECT_NE(setup.find("  BUILD_STATUS_CODE          = -11\n"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(LogFile("kalvotype_opencl_setup.log").c_str(), &st), 0);
  // Owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(GpuDeviceHost, TwoMissingKernelsAreBothLoggedAndTheFirstIsReported) {
  // CL_INVALID_KERNEL_NAME is logged as CL_UNKNOWN_ERROR (-46) with category unknown, while
  // CL_INVALID_KERNEL keeps its own name under kernel-argument.
  Spy().kernelErrors["KalvHaloKernel"] = CL_INVALID_KERNEL_NAME;
  Spy().kernelErrors["KalvPass3Kernel"] = CL_INVALID_KERNEL;
  LogLines log;
  const SetupResult r = Setup(PF_GPU_Framework_OPENCL, openclDevice_);
  EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(log.Count("[Kalvotype][OpenCL] clCreateKernel KalvHaloKernel failed: CL_UNKNOWN_ERROR (-46), "
                      "category=unknown, mapped PF_Err=512"), 1);
  EXPECT_EQ(log.Count("[Kalvotype][OpenCL] clCreateKernel KalvPass3Kernel failed: CL_INVALID_KERNEL (-48), "
                      "category=kernel-argument, mapped PF_Err=512"), 1);
  const std::string setup = ReadFile(LogFile("kalvotype_opencl_setup.log"));
  // The set-up log's status is the first failure's code, -46, not the second's.
  EXPECT_NE(setup.find("  BUILD_STATUS_CODE          = -46\n"), std::string::npos) << setup;
  EXPECT_NE(setup.find("  --- Visible OpenCL platforms (clGetPlatformIDs) ---"), std::string::npos);
  EXPECT_NE(setup.find("  Platform[0]: "), std::string::npos);
  EXPECT_NE(setup.find("DEVICE_TYPE                = "), std::string::npos);
  // The two kernels that were made are released with the failed set-up.
  EXPECT_EQ(Spy().releasedKernels, 2);
  // The error log file gets the same line after a bracketed prefix.
  const std::string errors = ReadFile(LogFile("kalvotype_opencl_errors.log"));
  EXPECT_NE(errors.find("] [Kalvotype][OpenCL] clCreateKernel KalvHaloKernel failed"), std::string::npos);
}

TEST_F(GpuDeviceHost, IntelDevicesKeepTheirKernelsAtSetdown) {
  Spy().vendor = "GenuineINTEL Corporation " + std::string(300, 'x');  // longer than any buffer, unterminated
  const SetupResult r = Setup(PF_GPU_Framework_OPENCL, openclDevice_);
  ASSERT_EQ(r.err, PF_Err_NONE);
  // gpu_data is a handle: dereferencing it once gives the OpenCLGpuData.
  const OpenCLGpuData* data = static_cast<const OpenCLGpuData*>(*static_cast<void* const*>(r.gpuData));
  // The over-long vendor string is still recognised as Intel.
  EXPECT_EQ(data->isIntel, 1);
  EXPECT_EQ(Setdown(PF_GPU_Framework_OPENCL, openclDevice_, r.gpuData), PF_Err_NONE);
  // Intel devices keep their kernels at set-down; only the handle is freed.
  EXPECT_EQ(Spy().releasedKernels, 0);
  EXPECT_EQ(handles_->LiveHandles(), 0);
}

TEST_F(GpuDeviceHost, FramesMatchTheRunnerOnEveryFramework) {
  const int w = 37, h = 21;
  const kalvtest::Image card = gpudevtest::TestCard(w, h);
  // Both looks avoid hashed patterns, so Direct3D 12 and CUDA must match the runner exactly and
  // OpenCL within 1e-5.
  for (const Settings& look : kHashFreeLooks) {
    const KalvotypeKernelParams_t block = Block(w, h, look);
    const std::vector<float> reference = gpudevtest::RunnerFrame(block, card);
    EXPECT_EQ(Frame(PF_GPU_Framework_DIRECTX, directxDevice_, block, w, h), reference);
    EXPECT_EQ(Frame(PF_GPU_Framework_CUDA, cudaDevice_, block, w, h), reference);
    EXPECT_LE(gpudevtest::MaxDifference(Frame(PF_GPU_Framework_OPENCL, openclDevice_, block, w, h), reference), 1e-5f);
    // Same reference with foreign geometry, so the block's geometry fields must not change the
    // result.
    const KalvotypeKernelParams_t foreign = WithForeignGeometry(block);
    EXPECT_EQ(Frame(PF_GPU_Framework_DIRECTX, directxDevice_, foreign, w, h), reference);
    EXPECT_EQ(Frame(PF_GPU_Framework_CUDA, cudaDevice_, foreign, w, h), reference);
    EXPECT_LE(gpudevtest::MaxDifference(Frame(PF_GPU_Framework_OPENCL, openclDevice_, foreign, w, h), reference),
              1e-5f);
  }
  // A 1 x 1 frame with and without the halo.
  for (const char* radius : {"3", "0"}) {
    // A 1 x 1 frame with radius 3 and radius 0 covers the smallest frame with and without the
    // halo.
    const KalvotypeKernelParams_t block = Block(1, 1, {{"haloRadius", radius}});
    const std::vector<float> reference = gpudevtest::RunnerFrame(block, gpudevtest::TestCard(1, 1));
    EXPECT_EQ(Frame(PF_GPU_Framework_DIRECTX, directxDevice_, block, 1, 1), reference) << radius;
    EXPECT_EQ(Frame(PF_GPU_Framework_CUDA, cudaDevice_, block, 1, 1), reference) << radius;
    EXPECT_LE(gpudevtest::MaxDifference(Frame(PF_GPU_Framework_OPENCL, openclDevice_, block, 1, 1), reference), 1e-5f);
  }
}

// The default look has hashed patterns: float rounding differs between the
// C++ build and PoCL, so the frames agree in their statistics.
TEST_F(GpuDeviceHost, OpenCLDefaultLookAgreesStatistically) {
  // 64 x 48 splits into 4 x 3 whole 16 x 16 blocks, so the block loops below never run past the
  // frame.
  const int w = 64, h = 48;
  const KalvotypeKernelParams_t block = Block(w, h);
  const std::vector<float> reference = gpudevtest::RunnerFrame(block, gpudevtest::TestCard(w, h));
  const std::vector<float> cl = Frame(PF_GPU_Framework_OPENCL, openclDevice_, block, w, h);
  ASSERT_EQ(cl.size(), reference.size());
  // Lane means over the frame, and over each 16 x 16 block (where things
  // are, without the dot-level detail hashed patterns place differently).
  double worstBlock = 0.0;
  // Each pixel holds four floats, and lane picks one of them.
  for (int lane = 0; lane < 4; ++lane) {
    double a = 0, b = 0;
    for (size_t i = lane; i < cl.size(); i += 4) a += cl[i], b += reference[i];
    // Whole-frame lane means must agree within 2e-3.
    EXPECT_NEAR(a / (w * h), b / (w * h), 2e-3) << "lane " << lane;
    for (int by = 0; by < h; by += 16)
      for (int bx = 0; bx < w; bx += 16) {
        double ma = 0, mb = 0;
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            ma += cl[(size_t(y) * w + x) * 4 + lane];
            mb += reference[(size_t(y) * w + x) * 4 + lane];
          }
        // Mean difference over the block's 256 pixels in this lane. The worst over all four lanes
        // and 12 blocks must stay under 0.04.
        worstBlock = std::max(worstBlock, std::fabs(ma - mb) / 256.0);
      }
  }
  EXPECT_LT(worstBlock, 0.04);
}

TEST_F(GpuDeviceHost, OpenCLDispatchSetsEveryArgumentBeforeEachEnqueue) {
  // 17 x 1 rounds up to a 32 x 16 global range on 16 x 16 work groups.
  const int w = 17, h = 1;
  Frame(PF_GPU_Framework_OPENCL, openclDevice_, Block(w, h, {{"haloRadius", "3"}, {"haloIntensity", "50"}}), w, h);
  // With the halo on, the order is Pass 1, Pass 2, Halo H, Halo V, Pass 3.
  const auto& e = Spy().enqueues;
  ASSERT_EQ(e.size(), 5u);
  // Arguments set since the previous enqueue: each kernel has its full argument list set again
  // right before it runs.
  const int counts[5] = {34, 50, 10, 10, 103};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(e[i].argsSinceLast, counts[i]) << i;
    EXPECT_EQ(e[i].global[0], 32u);
    EXPECT_EQ(e[i].global[1], 16u);
    EXPECT_EQ(e[i].local[0], 16u);
    EXPECT_EQ(e[i].local[1], 16u);
  }
  // Halo V reads what halo H wrote; Pass 3 reads halo V.
  EXPECT_EQ(e[3].buffers[0], e[2].buffers[1]);
  EXPECT_EQ(e[4].buffers[2], e[3].buffers[1]);
  // One flush for the whole frame.
  EXPECT_EQ(Spy().flushes, 1);

  Spy().Reset();
  Frame(PF_GPU_Framework_OPENCL, openclDevice_, Block(w, h, {{"haloRadius", "0"}}), w, h);
  // Without the halo, three enqueues, none of them the halo kernel.
  ASSERT_EQ(Spy().enqueues.size(), 3u);
  EXPECT_EQ(Spy().EnqueuesOf("KalvHaloKernel"), 0);
  // Without the halo Pass 3's halo input is the pass-2 buffer.
  EXPECT_EQ(Spy().enqueues[2].buffers[2], Spy().enqueues[1].buffers[1]);
  EXPECT_EQ(Spy().enqueues[2].buffers[0], Spy().enqueues[1].buffers[1]);
}

TEST_F(GpuDeviceHost, OpenCLDispatchFailuresEndTheFrame) {
  struct Case {
    const char* name;
    int argKernel, argIndex, enqueue;
    std::string line;
    PF_Err err;
    size_t enqueues;
  };
  // Argument failures stop before their kernel's enqueue: 1 enqueue is done before Pass 2, 4
  // before Pass 3. The failed third enqueue, Halo H, is still recorded, giving 3. The allocation
  // failure maps to 4; the argument errors map to 512.
  const Case cases[] = {
      {"pass 2 argument 7", 1, 7, 0,
       "clSetKernelArg idx=7 failed: CL_INVALID_ARG_SIZE (-51), category=kernel-argument, mapped PF_Err=512",
       PF_Err_INTERNAL_STRUCT_DAMAGED, 1},
      {"pass 3 buffer", 3, 0, 0, "clSetKernelArg idx=0 failed", PF_Err_INTERNAL_STRUCT_DAMAGED, 4},
      {"enqueue out of memory", -1, -1, 3,
       "clEnqueueNDRangeKernel Halo H failed: CL_MEM_OBJECT_ALLOCATION_FAILURE (-4), category=resource/memory, "
       "mapped PF_Err=4",
       PF_Err_OUT_OF_MEMORY, 3},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh set-up, since every failed frame is followed by set-down.
    const SetupResult setup = Setup(PF_GPU_Framework_OPENCL, openclDevice_);
    ASSERT_EQ(setup.err, PF_Err_NONE);
    Spy().enqueues.clear();
    Spy().failArgKernel = c.argKernel;
    Spy().failArgIndex = c.argIndex;
    Spy().failEnqueue = c.enqueue;
    PF_EffectWorld* input = devices_->MakeWorld(openclDevice_, 8, 8);
    PF_EffectWorld* output = devices_->MakeWorld(openclDevice_, 8, 8);
    KalvotypeKernelParams_t block = Block(8, 8, {{"haloRadius", "3"}, {"haloIntensity", "50"}});
    LogLines log;
    EXPECT_EQ(Render(PF_GPU_Framework_OPENCL, openclDevice_, setup.gpuData, &block, input, output), c.err) << c.name;
    EXPECT_EQ(log.Count("[Kalvotype][OpenCL] " + c.line), 1) << c.name;
    EXPECT_EQ(Spy().enqueues.size(), c.enqueues) << c.name;
    // A failed frame is never flushed, and the render's own worlds are already gone.
    EXPECT_EQ(Spy().flushes, 0) << c.name;
    EXPECT_EQ(devices_->EffectWorlds(), 0) << c.name;
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
    // Disarmed before set-down so that set-down runs without injected failures.
    Spy().failArgKernel = Spy().failArgIndex = -1;
    Spy().failEnqueue = 0;
    EXPECT_EQ(Setdown(PF_GPU_Framework_OPENCL, openclDevice_, setup.gpuData), PF_Err_NONE);
  }
}

TEST_F(GpuDeviceHost, SmartRenderGPUChecksBeforeItMakesWorlds) {
  const SetupResult setup = Setup(PF_GPU_Framework_OPENCL, openclDevice_);
  ASSERT_EQ(setup.err, PF_Err_NONE);
  KalvotypeKernelParams_t block = Block(16, 8);
  struct Case {
    const char* name;
    int outW, outH, inPad, outPad;
    PF_PixelFormat format;
  };
  // Each case breaks one check: output narrower or shorter than the input; input rows padded by 8
  // bytes, not a whole 16-byte pixel; output rowbytes cut by 16 or made negative; or an input not
  // in the GPU float format.
  const Case cases[] = {
      {"smaller output", 15, 8, 0, 0, PrPixelFormat_GPU_BGRA_4444_32f},
      {"shorter output", 16, 7, 0, 0, PrPixelFormat_GPU_BGRA_4444_32f},
      {"row bytes not whole pixels", 16, 8, 8, 0, PrPixelFormat_GPU_BGRA_4444_32f},
      {"output rows too short", 16, 8, 0, -16, PrPixelFormat_GPU_BGRA_4444_32f},
      {"output rows upwards", 16, 8, 0, -16 * 17, PrPixelFormat_GPU_BGRA_4444_32f},
      {"not the GPU format", 16, 8, 0, 0, PF_PixelFormat_ARGB128},
  };
  for (const Case& c : cases) {
    PF_EffectWorld* input = devices_->MakeWorld(openclDevice_, 16, 8, c.inPad, c.format);
    PF_EffectWorld* output = devices_->MakeWorld(openclDevice_, c.outW, c.outH, 0);
    // Row bytes are altered after creation, so the world's buffer itself is normal.
    if (c.outPad != 0) output->rowbytes += c.outPad;
    devices_->trace().clear();
    host_->trace().clear();
    // Every case is rejected with PF_Err_UNRECOGNIZED_PARAM_TYPE before the device suite is
    // touched.
    EXPECT_EQ(Render(PF_GPU_Framework_OPENCL, openclDevice_, setup.gpuData, &block, input, output),
              PF_Err_UNRECOGNIZED_PARAM_TYPE) << c.name;
    EXPECT_EQ(devices_->trace(), std::vector<std::string>{}) << c.name;  // not even the device information
    // The input checked out for the checks is still checked back in, exactly once.
    EXPECT_EQ(host_->TraceMatching("checkin_layer_pixels").size(), 1u) << c.name;
    EXPECT_TRUE(Spy().enqueues.empty()) << c.name;
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
  }
  EXPECT_EQ(Setdown(PF_GPU_Framework_OPENCL, openclDevice_, setup.gpuData), PF_Err_NONE);
}

TEST_F(GpuDeviceHost, SmartRenderGPUEarlyResultsAndWorldOrder) {
  PF_EffectWorld* input = devices_->MakeWorld(openclDevice_, 8, 4);
  PF_EffectWorld* output = devices_->MakeWorld(openclDevice_, 8, 4);
  // No pre-render data: 512 before any suite or callback.
  host_->trace().clear();
  // A null block is refused before any suite is acquired or layer checked out.
  EXPECT_EQ(Render(PF_GPU_Framework_OPENCL, openclDevice_, nullptr, nullptr, input, output),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(host_->TraceMatching("acquire"), std::vector<std::string>{});
  EXPECT_EQ(host_->TraceMatching("checkout"), std::vector<std::string>{});
  // No extra record at all.
  EXPECT_EQ(host_->Command(PF_Cmd_SMART_RENDER_GPU, nullptr), PF_Err_BAD_CALLBACK_PARAM);

  // A null gpu_data on OpenCL: -30 logged, 512; the worlds made are disposed
  // last-made first.
  KalvotypeKernelParams_t block = Block(8, 4, {{"haloRadius", "3"}, {"haloIntensity", "50"}});
  LogLines log;
  devices_->trace().clear();
  EXPECT_EQ(Render(PF_GPU_Framework_OPENCL, openclDevice_, nullptr, &block, input, output),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(log.Count("[Kalvotype][OpenCL] OpenCL gpu_data handle failed: CL_UNKNOWN_ERROR (-30), category=unknown, "
                      "mapped PF_Err=512"), 1);
  // Device information is fetched once, before the four 8 x 4 worlds are created.
  const std::vector<std::string> expected = {
      "GetDeviceInfo 0",           "CreateGPUWorld #1 8x4",     "CreateGPUWorld #2 8x4", "CreateGPUWorld #3 8x4",
      "CreateGPUWorld #4 8x4",     "DisposeGPUWorld #4",        "DisposeGPUWorld #3",    "DisposeGPUWorld #2",
      "DisposeGPUWorld #1"};
  EXPECT_EQ(devices_->trace(), expected);
  // The status line names the framework even when the frame fails.
  EXPECT_EQ(Status().rfind("OpenCL: ", 0), 0u) << Status();
  EXPECT_NE(Status(), "OpenCL: device #0");  // PoCL names its device

  // A failing world creation: the host's error, the worlds made so far disposed.
  devices_->faults().createWorld = PF_Err_OUT_OF_MEMORY;
  devices_->faults().createWorldOnCall = 6;  // the second world of this render
  EXPECT_EQ(Render(PF_GPU_Framework_OPENCL, openclDevice_, nullptr, &block, input, output), PF_Err_OUT_OF_MEMORY);
  // The world already made in this render is disposed when the second fails.
  EXPECT_EQ(devices_->EffectWorlds(), 0);
  devices_->faults() = {};
  // A world whose data pointer is null fails the render with 512.
  devices_->faults().nullWorldData = true;
  EXPECT_EQ(Render(PF_GPU_Framework_OPENCL, openclDevice_, nullptr, &block, input, output),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  devices_->faults() = {};
  devices_->DisposeWorld(input);
  devices_->DisposeWorld(output);
}

TEST_F(GpuDeviceHost, StatusLinesAndDirectXGpuDataChecks) {
  PF_EffectWorld* input = devices_->MakeWorld(directxDevice_, 8, 4);
  PF_EffectWorld* output = devices_->MakeWorld(directxDevice_, 8, 4);
  KalvotypeKernelParams_t block = Block(8, 4);
  LogLines log;
  // Direct3D 12 with no gpu_data fails with 512 and one log line, but the status line still names
  // the device.
  EXPECT_EQ(Render(PF_GPU_Framework_DIRECTX, directxDevice_, nullptr, &block, input, output),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(Status(), "DirectX: D3D12");
  EXPECT_EQ(log.Count("[Kalvotype][DirectX] gpu_data handle failed"), 1);
  devices_->DisposeWorld(input);
  devices_->DisposeWorld(output);

  const std::vector<float> frame = Frame(PF_GPU_Framework_CUDA, cudaDevice_, Block(8, 4), 8, 4);
  EXPECT_EQ(Status(), "CUDA: Kalvotype fake CUDA device 0");
  // With the fake's GetDevice call failing, the status line falls back to the suite's device
  // index.
  KalvFakeCuda::InjectError(KalvFakeCuda::Call::GetDevice, 101);
  Frame(PF_GPU_Framework_CUDA, cudaDevice_, Block(8, 4), 8, 4);
  EXPECT_EQ(Status(), "CUDA: device #" + std::to_string(cudaDevice_));
}

// The host owns the CUDA stream: the render launches the passes on it and
// leaves the waiting to the host.
TEST_F(GpuDeviceHost, CudaRenderLaunchesWithoutWaiting) {
  const SetupResult setup = Setup(PF_GPU_Framework_CUDA, cudaDevice_);
  ASSERT_EQ(setup.err, PF_Err_NONE);
  PF_EffectWorld* input = devices_->MakeWorld(cudaDevice_, 8, 4);
  PF_EffectWorld* output = devices_->MakeWorld(cudaDevice_, 8, 4);
  ASSERT_TRUE(devices_->Upload(input, gpudevtest::TestCard(8, 4).data));
  KalvotypeKernelParams_t block = Block(8, 4, {{"haloRadius", "3"}, {"haloIntensity", "50"}});
  // Cleared after set-up and upload, so the log holds only the render's calls.
  KalvFakeCuda::ClearCallLog();
  ASSERT_EQ(Render(PF_GPU_Framework_CUDA, cudaDevice_, setup.gpuData, &block, input, output), PF_Err_NONE);
  // Five launches; no copy and no synchronisation (the worlds the render
  // made and dropped are freed by the host, and the fake's free runs them).
  int launches = 0;
  // Halo H and Halo V are both LaunchHalo, so five launches mean the halo was on.
  for (const KalvFakeCuda::LogEntry& e : KalvFakeCuda::CallLog()) {
    launches += e.call == KalvFakeCuda::Call::LaunchPass1 || e.call == KalvFakeCuda::Call::LaunchPass2 ||
                e.call == KalvFakeCuda::Call::LaunchHalo || e.call == KalvFakeCuda::Call::LaunchPass3;
    EXPECT_NE(e.call, KalvFakeCuda::Call::StreamSynchronize);
    EXPECT_NE(e.call, KalvFakeCuda::Call::Memcpy);
  }
  EXPECT_EQ(launches, 5);
  devices_->DisposeWorld(input);
  devices_->DisposeWorld(output);
  EXPECT_EQ(Setdown(PF_GPU_Framework_CUDA, cudaDevice_, setup.gpuData), PF_Err_NONE);
}

// A whole CUDA frame as the host runs it, halo on and off: its upload, every
// launch of the effect and its download on the host's stream (the fake runs
// a default-stream launch out of order with the host's stream, so a pass
// queued elsewhere also spoils the picture). Per frame the device is back to
// the host's two worlds and its stream, with nothing left queued.
TEST_F(GpuDeviceHost, CudaFrameRunsOnTheHostsStreamAndLeavesTheDeviceBalanced) {
  PF_GPUDeviceInfo info{};
  devices_->Device(cudaDevice_)->FillDeviceInfo(&info);
  // The stream the host hands the effect in its device information.
  const cudaStream_t hostStream = static_cast<cudaStream_t>(info.command_queuePV);
  ASSERT_NE(hostStream, nullptr);
  // Only the host's stream exists before any frame.
  ASSERT_EQ(KalvFakeCuda::LiveStreams().size(), 1u);
  const int w = 19, h = 11;
  const kalvtest::Image card = gpudevtest::TestCard(w, h);
  for (const char* radius : {"3", "0"}) {
    SCOPED_TRACE(std::string("halo radius ") + radius);
    KalvotypeKernelParams_t block = Block(w, h, {{"haloRadius", radius}, {"haloIntensity", "50"}});
    const std::vector<float> reference = gpudevtest::RunnerFrame(block, card);
    const SetupResult setup = Setup(PF_GPU_Framework_CUDA, cudaDevice_);
    ASSERT_EQ(setup.err, PF_Err_NONE);
    PF_EffectWorld* input = devices_->MakeWorld(cudaDevice_, w, h);
    PF_EffectWorld* output = devices_->MakeWorld(cudaDevice_, w, h);
    // Cleared before the upload, so both of the frame's copies, upload and download, are in the
    // log.
    KalvFakeCuda::ClearCallLog();
    ASSERT_TRUE(devices_->Upload(input, card.data));
    ASSERT_EQ(Render(PF_GPU_Framework_CUDA, cudaDevice_, setup.gpuData, &block, input, output), PF_Err_NONE);
    std::vector<float> pixels;
    ASSERT_TRUE(devices_->Download(output, &pixels));
    EXPECT_EQ(pixels, reference);

    std::vector<KalvFakeCuda::Call> launches;
    int copies = 0;
    for (const KalvFakeCuda::LogEntry& e : KalvFakeCuda::CallLog()) {
      const bool launch = e.call == KalvFakeCuda::Call::LaunchPass1 || e.call == KalvFakeCuda::Call::LaunchPass2 ||
                          e.call == KalvFakeCuda::Call::LaunchHalo || e.call == KalvFakeCuda::Call::LaunchPass3;
      const bool copy = e.call == KalvFakeCuda::Call::Memcpy || e.call == KalvFakeCuda::Call::MemcpyAsync;
      if (launch) launches.push_back(e.call);
      copies += copy;
      if (launch || copy) {
        // A launch or copy on any other stream could run out of order with the host's, which the
        // fake makes visible in the picture.
        EXPECT_EQ(e.stream, hostStream) << KalvFakeCuda::CallName(e.call) << " is not on the host's stream";
      }
    }
    using C = KalvFakeCuda::Call;
    const std::vector<C> want = radius[0] == '3' ? std::vector<C>{C::LaunchPass1, C::LaunchPass2, C::LaunchHalo,
                                                                  C::LaunchHalo, C::LaunchPass3}
                                                 : std::vector<C>{C::LaunchPass1, C::LaunchPass2, C::LaunchPass3};
    EXPECT_EQ(launches, want);
    EXPECT_EQ(copies, 2);  // the host's upload and download
    EXPECT_EQ(devices_->EffectWorlds(), 0);
    // The render's intermediate allocations are freed by the end of the frame; only the host's
    // input and output remain.
    EXPECT_EQ(KalvFakeCuda::LiveAllocations().size(), 2u);  // the host's input and output
    EXPECT_EQ(KalvFakeCuda::PendingLaunches(), 0u);
    EXPECT_EQ(KalvFakeCuda::LiveStreams().size(), 1u);
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
    EXPECT_EQ(Setdown(PF_GPU_Framework_CUDA, cudaDevice_, setup.gpuData), PF_Err_NONE);
    EXPECT_TRUE(KalvFakeCuda::LiveAllocations().empty());
    EXPECT_EQ(handles_->LiveHandles(), 0);
    // No error is left sticky on the device for the next frame.
    EXPECT_EQ(KalvFakeCuda::StickyError(), 0) << KalvFakeCuda::LastFault();
  }
}

// Every way a CUDA frame fails on the GPU-device path: the host's error, the
// launches made up to the failing one (none after it), and the device given
// back: the effect's worlds freed, nothing of the frame left queued once the
// host waits for its stream, the host's worlds and stream untouched.
TEST_F(GpuDeviceHost, CudaFrameFailuresLeaveTheDeviceBalanced) {
  using C = KalvFakeCuda::Call;
  struct Case {
    const char* name;
    C call;
    int nth, error;
    int createWorldFails;  // the render's nth world creation fails with 4 (0: none)
    PF_Err result;
    std::vector<C> launches;
    const char* line;  // null: no CUDA line
  };
  // Launch failures map out of memory to 4 and anything else to 512, with the launches up to and
  // including the failing one recorded. World failures, on the first or fourth intermediate world,
  // return 4 before any launch and write no CUDA line.
  const Case cases[] = {
      {"Pass 1 out of memory", C::LaunchPass1, 1, cudaErrorMemoryAllocation, 0, 4, {C::LaunchPass1},
       "[Kalvotype][CUDA] Pass 1 failed: out of memory (2), mapped PF_Err=4"},
      {"Pass 2 bad configuration", C::LaunchPass2, 1, cudaErrorInvalidConfiguration, 0, 512,
       {C::LaunchPass1, C::LaunchPass2},
       "[Kalvotype][CUDA] Pass 2 failed: invalid configuration argument (9), mapped PF_Err=512"},
      {"Halo H", C::LaunchHalo, 1, cudaErrorInvalidValue, 0, 512, {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo},
       "[Kalvotype][CUDA] Halo H failed: invalid argument (1), mapped PF_Err=512"},
      {"Halo V", C::LaunchHalo, 2, cudaErrorMemoryAllocation, 0, 4,
       {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo, C::LaunchHalo},
       "[Kalvotype][CUDA] Halo V failed: out of memory (2), mapped PF_Err=4"},
      {"Pass 3", C::LaunchPass3, 1, cudaErrorInvalidValue, 0, 512,
       {C::LaunchPass1, C::LaunchPass2, C::LaunchHalo, C::LaunchHalo, C::LaunchPass3},
       "[Kalvotype][CUDA] Pass 3 failed: invalid argument (1), mapped PF_Err=512"},
      {"first intermediate world", C::LaunchPass1, 0, 0, 1, 4, {}, nullptr},
      {"last intermediate world", C::LaunchPass1, 0, 0, 4, 4, {}, nullptr},
  };
  const int w = 12, h = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KalvotypeKernelParams_t block = Block(w, h, {{"haloRadius", "3"}, {"haloIntensity", "50"}});
    const SetupResult setup = Setup(PF_GPU_Framework_CUDA, cudaDevice_);
    ASSERT_EQ(setup.err, PF_Err_NONE);
    PF_EffectWorld* input = devices_->MakeWorld(cudaDevice_, w, h);
    PF_EffectWorld* output = devices_->MakeWorld(cudaDevice_, w, h);
    ASSERT_TRUE(devices_->Upload(input, gpudevtest::TestCard(w, h).data));
    if (c.nth > 0) KalvFakeCuda::InjectError(c.call, c.error, c.nth);
    if (c.createWorldFails > 0) {  // creations are counted over the suite's life
      int made = 0;
      // Counts the creations so far, so the failure lands on this render's nth.
      for (const std::string& line : devices_->trace()) made += line.rfind("CreateGPUWorld", 0) == 0;
      devices_->faults().createWorld = PF_Err_OUT_OF_MEMORY;
      devices_->faults().createWorldOnCall = made + c.createWorldFails;
    }
    KalvFakeCuda::ClearCallLog();
    gpudevtest::LogLines log;
    EXPECT_EQ(Render(PF_GPU_Framework_CUDA, cudaDevice_, setup.gpuData, &block, input, output), c.result);
    // Disarmed at once so that disposal and set-down are not hit.
    devices_->faults() = {};
    std::vector<C> launches;
    for (const KalvFakeCuda::LogEntry& e : KalvFakeCuda::CallLog())
      if (e.call == C::LaunchPass1 || e.call == C::LaunchPass2 || e.call == C::LaunchHalo || e.call == C::LaunchPass3)
        launches.push_back(e.call);
    EXPECT_EQ(launches, c.launches);
    EXPECT_EQ(log.Count("[Kalvotype][CUDA]"), c.line ? 1 : 0);
    if (c.line) {
      EXPECT_EQ(log.Count(c.line), 1);
    }
    EXPECT_EQ(devices_->EffectWorlds(), 0);
    // Finish waits on the host's stream; nothing of the failed frame may remain queued after it.
    EXPECT_TRUE(devices_->Device(cudaDevice_)->Finish());  // the host waits for its stream
    EXPECT_EQ(KalvFakeCuda::PendingLaunches(), 0u);
    // Only the host's input and output remain allocated.
    EXPECT_EQ(KalvFakeCuda::LiveAllocations().size(), 2u);
    EXPECT_EQ(KalvFakeCuda::LiveStreams().size(), 1u);
    EXPECT_EQ(KalvFakeCuda::StickyError(), 0) << KalvFakeCuda::LastFault();
    devices_->DisposeWorld(input);
    devices_->DisposeWorld(output);
    EXPECT_EQ(Setdown(PF_GPU_Framework_CUDA, cudaDevice_, setup.gpuData), PF_Err_NONE);
    EXPECT_TRUE(KalvFakeCuda::LiveAllocations().empty());
    EXPECT_EQ(handles_->LiveHandles(), 0);
  }
}

TEST_F(GpuDeviceHost, ShadersComeFromThePluginsOwnResources) {
  // This executable exports decoy resources 30001-30008; the plug-in must
  // load its own, or its pipelines would not build.
  HMODULE self = nullptr;
  // A null name gives the executable itself, which carries the decoy table.
  ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &self));
  // The decoy ID is found under US English, so a lookup that searched this module would get the
  // decoy bytes.
  HRSRC decoy = FindResourceExW(self, RT_RCDATA, MAKEINTRESOURCEW(30001), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(decoy, nullptr);
  const SetupResult r = Setup(PF_GPU_Framework_DIRECTX, directxDevice_);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(Setdown(PF_GPU_Framework_DIRECTX, directxDevice_, r.gpuData), PF_Err_NONE);
}

TEST_F(GpuDeviceHost, OpenCLLogsGoToTheTemporaryFolderSafely) {
  // TMP when TEMP is unset; "/tmp" when neither is.
  std::string other = logFolder_ + "/tmp-folder";
  // Created inside the test's own folder, so TearDown removes it.
  mkdir(other.c_str(), 0700);
  unsetenv("TEMP");
  setenv("TMP", other.c_str(), 1);
  // A build failure with log text is what makes the build log get written.
  Spy().buildError = CL_BUILD_PROGRAM_FAILURE;
  Spy().buildLog = "text";
  EXPECT_EQ(Setup(PF_GPU_Framework_OPENCL, openclDevice_).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_TRUE(Exists(other + "/kalvotype_opencl_build.log"));
  unsetenv("TMP");

  // A planted link is not followed; an over-long folder writes nothing.
  setenv("TEMP", logFolder_.c_str(), 1);
  const std::string target = logFolder_ + "/target";
  // The build log's path is a link to a file that does not exist yet.
  ASSERT_EQ(symlink(target.c_str(), LogFile("kalvotype_opencl_build.log").c_str()), 0);
  EXPECT_EQ(Setup(PF_GPU_Framework_OPENCL, openclDevice_).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  // The link target was not created, so the write did not go through the link.
  EXPECT_FALSE(Exists(target));
  // Three 200-character components push the path past 600 characters, and none of them exist.
  const std::string deep = logFolder_ + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
  setenv("TEMP", deep.c_str(), 1);
  // Set-up still fails only with its build error, not because of the log.
  EXPECT_EQ(Setup(PF_GPU_Framework_OPENCL, openclDevice_).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  setenv("TEMP", logFolder_.c_str(), 1);
}

// A FIFO or a directory at one OpenCL log's path: the failed set-up still
// returns at once with its error; that log is passed over (it has no other
// folder) and the other two are written as usual.
TEST_F(GpuDeviceHost, NonRegularFileAtAnOpenCLLogPathIsPassedOver) {
  Spy().buildError = CL_BUILD_PROGRAM_FAILURE;
  Spy().buildLog = "line 3: error: something";
  const char* const logs[] = {"kalvotype_opencl_build.log", "kalvotype_opencl_setup.log",
                              "kalvotype_opencl_errors.log"};
  // Tries every log path against every kind of obstacle: the blocked log is skipped and the other
  // two are still written.
  for (const char* blocked : logs) {
    for (KalvTest::LogObstacle kind : KalvTest::kLogObstacles) {
      SCOPED_TRACE(std::string(KalvTest::ObstacleName(kind)) + " at " + blocked);
      {
        // Removed when this block ends, before the logs are deleted below.
        KalvTest::PlantedObstacle obstacle(LogFile(blocked), kind);
        PF_Err err = PF_Err_NONE;
        // Set-up must finish within the no-wait deadline; a blocking open on a FIFO would miss it.
        EXPECT_TRUE(KalvTest::ReturnsWithin(KalvTest::kNoWaitDeadline, {LogFile(blocked)}, [&] {
          err = Setup(PF_GPU_Framework_OPENCL, openclDevice_).err;
        })) << "set-up waited on " << blocked;
        EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED);
        EXPECT_TRUE(obstacle.Untouched());
        for (const char* other : logs) {
          // Pointer comparison is enough, since both pointers come from logs.
          if (other == blocked) continue;
          struct stat st {};
          EXPECT_TRUE(stat(LogFile(other).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) << other;
        }
      }
      // Each iteration starts with no logs left over.
      for (const char* name : logs) std::remove(LogFile(name).c_str());
    }
  }
}

}  // namespace

namespace {

// The shipping module on this machine's CUDA runtime, which has no driver:
// set-up only sets the flag; the render's worlds are tokens the host made,
// and the first launch fails.
TEST(GpuDeviceShipping, CudaOnTheDriverlessRuntimeFailsAtPass1) {
  KalvAeHost::Host host(KalvAeHost::HostApp::AfterEffects);
  std::string error;
  ASSERT_TRUE(host.Load(KalvAeHost::Host::DefaultPluginPath(), &error)) << error;
  ASSERT_EQ(host.Start(), PF_Err_NONE);
  HandleSuite handles;
  GpuDeviceSuite devices;
  host.AddSuite(kPFHandleSuite, kPFHandleSuiteVersion2, handles.table());
  host.AddSuite(kPFGPUDeviceSuite, kPFGPUDeviceSuiteVersion1, devices.table());
  // No underlying world suite is given.
  host.AddSuite(kPFWorldSuite, kPFWorldSuiteVersion2, devices.WorldSuite(nullptr));
  const A_u_long device = devices.AddDevice(KalvAeHost::MakeCudaBackend(KalvAeHost::CudaWorlds::Tokens, &error));

  PF_GPUDeviceSetupInput setupIn{PF_GPU_Framework_CUDA, device};
  PF_GPUDeviceSetupOutput setupOut{};
  PF_GPUDeviceSetupExtra setup{&setupIn, &setupOut};
  ASSERT_EQ(host.Command(PF_Cmd_GPU_DEVICE_SETUP, &setup), PF_Err_NONE);
  // The flag word is set as in the fake-device set-up, with no gpu_data.
  EXPECT_EQ(host.outData().out_flags2, PF_OutFlags2(0x2000000));
  EXPECT_EQ(setupOut.gpu_data, nullptr);

  PF_EffectWorld* in = devices.MakeWorld(device, 8, 4);
  PF_EffectWorld* out = devices.MakeWorld(device, 8, 4);
  KalvotypeKernelParams_t block = Block(8, 4);
  // gpu_data stays null, matching the set-up's output.
  PF_SmartRenderInput renderIn{};
  renderIn.pre_render_data = &block;
  renderIn.what_gpu = PF_GPU_Framework_CUDA;
  renderIn.device_index = device;
  PF_SmartRenderExtra render{&renderIn, host.smartCallbacks()};
  host.SetLayerWorlds(in, out);
  LogLines log;
  EXPECT_EQ(host.Command(PF_Cmd_SMART_RENDER_GPU, &render), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // Pass 1 fails and is logged, mapped to 512; nothing after it is launched.
  EXPECT_EQ(log.Count("[Kalvotype][CUDA] Pass 1 failed: "), 1);
  EXPECT_EQ(log.Count("(35), mapped PF_Err=512"), 1);
  EXPECT_EQ(log.Count("[Kalvotype][CUDA] Pass 2"), 0);
  // The render's own worlds are disposed even on this failure.
  EXPECT_EQ(devices.EffectWorlds(), 0);
  host.SetLayerWorlds(nullptr, nullptr);
  devices.DisposeWorld(in);
  devices.DisposeWorld(out);
  // Set-down is given the null gpu_data that set-up returned.
  PF_GPUDeviceSetdownInput downIn{nullptr, PF_GPU_Framework_CUDA, device};
  PF_GPUDeviceSetdownExtra down{&downIn};
  EXPECT_EQ(host.Command(PF_Cmd_GPU_DEVICE_SETDOWN, &down), PF_Err_NONE);
  EXPECT_EQ(host.imbalances(), std::vector<std::string>{});
}

}  // namespace
