// The Direct3D 12 stand-in: counted objects, deferred execution on the queue
// thread, real fence waits, misuse reported, failure injection and device
// removal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/d3d12/KalvD3D12.h"
#include "platform/win32/KalvComPtr.h"

namespace {

// Describes a plain buffer resource of the given byte size: one row, one sample, one mip,
// row-major.
D3D12_RESOURCE_DESC Buffer(uint64_t bytes) {
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  d.Width = bytes;
  d.Height = 1;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.SampleDesc = {1, 0};
  d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  return d;
}

// True when any logged error contains the given text as a substring.
bool ContainsError(const std::string& part) {
  for (const std::string& e : KalvWin32::Errors())
    if (e.find(part) != std::string::npos) return true;
  return false;
}

// Each test starts with a device, a compute queue, one allocator, an open command list recording
// into it, a fence at zero and an event for fence waits.
class D3D12StandIn : public testing::Test {
 protected:
  void SetUp() override {
    // Faults and errors are cleared first so that injections or messages from an earlier test
    // cannot affect this one; the live count is taken before any object is made.
    KalvWin32::ResetFaults();
    KalvWin32::ClearErrors();
    baseline_ = KalvD3D12::LiveObjectCount();
    ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device_.ReleaseAndGetAddressOf())), S_OK);
    const D3D12_COMMAND_QUEUE_DESC q = {D3D12_COMMAND_LIST_TYPE_COMPUTE, 0, D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
    ASSERT_EQ(device_->CreateCommandQueue(&q, IID_PPV_ARGS(queue_.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COMPUTE, IID_PPV_ARGS(allocator_.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COMPUTE, allocator_.Get(), nullptr,
                                         IID_PPV_ARGS(list_.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence_.ReleaseAndGetAddressOf())), S_OK);
    // The event is auto-reset and starts unsignalled, so each wait in Run consumes exactly one
    // completion.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  void TearDown() override {
    CloseHandle(event_);
    fence_.Reset();
    list_.Reset();
    allocator_.Reset();
    queue_.Reset();
    device_.Reset();
    // The fixture's own objects are released above, so any object a test left alive makes the
    // count differ from the baseline.
    EXPECT_EQ(KalvD3D12::LiveObjectCount(), baseline_);
    KalvWin32::ResetFaults();
  }

  // Upload buffers start in GENERIC_READ and others in COMMON. A failed creation is a non-fatal
  // failure that returns an empty pointer.
  KalvComPtr<ID3D12Resource> MakeBuffer(uint64_t bytes, D3D12_HEAP_TYPE type = D3D12_HEAP_TYPE_UPLOAD) {
    const D3D12_HEAP_PROPERTIES heap = {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    const D3D12_RESOURCE_DESC desc = Buffer(bytes);
    KalvComPtr<ID3D12Resource> r;
    EXPECT_EQ(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                               type == D3D12_HEAP_TYPE_UPLOAD ? D3D12_RESOURCE_STATE_GENERIC_READ
                                                                              : D3D12_RESOURCE_STATE_COMMON,
                                               nullptr, IID_PPV_ARGS(r.ReleaseAndGetAddressOf())),
              S_OK);
    return r;
  }
  // Returns a raw pointer to the resource's backing bytes; the nullptr declines the size output.
  uint8_t* Memory(const KalvComPtr<ID3D12Resource>& r) { return static_cast<uint8_t*>(KalvD3D12::ResourceMemory(r.Get(), nullptr)); }

  // Close, execute, signal and wait, reopen: one round trip.
  void Run() {
    ASSERT_EQ(list_->Close(), S_OK);
    ID3D12CommandList* lists[] = {list_.Get()};
    queue_->ExecuteCommandLists(1, lists);
    // Pre-incrementing gives every round a fence value above any value already signalled, so an
    // earlier round cannot satisfy this wait.
    ASSERT_EQ(queue_->Signal(fence_.Get(), ++fenceValue_), S_OK);
    ASSERT_EQ(fence_->SetEventOnCompletion(fenceValue_, event_), S_OK);
    ASSERT_EQ(WaitForSingleObject(event_, INFINITE), WAIT_OBJECT_0);
    // The allocator and list are reset only after the wait, when the executed work is done with
    // them, which leaves the list open for the next recording.
    ASSERT_EQ(allocator_->Reset(), S_OK);
    ASSERT_EQ(list_->Reset(allocator_.Get(), nullptr), S_OK);
  }

  int baseline_ = 0;
  KalvComPtr<ID3D12Device> device_;
  KalvComPtr<ID3D12CommandQueue> queue_;
  KalvComPtr<ID3D12CommandAllocator> allocator_;
  KalvComPtr<ID3D12GraphicsCommandList> list_;
  KalvComPtr<ID3D12Fence> fence_;
  HANDLE event_ = nullptr;
  UINT64 fenceValue_ = 0;
};

TEST_F(D3D12StandIn, ObjectsAreCountedAndEveryReleaseIsLogged) {
  const int live = KalvD3D12::LiveObjectCount();
  KalvComPtr<ID3D12Resource> r = MakeBuffer(64);
  EXPECT_EQ(KalvD3D12::LiveObjectCount(), live + 1);
  ID3D12Pageable* wrong = nullptr;
  // Asking a resource for an interface it lacks returns E_NOINTERFACE and writes null to the
  // output.
  EXPECT_EQ(r->QueryInterface(ID3D12Fence::kIid, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  KalvWin32::ClearReleaseLog();
  r->AddRef();
  // After the extra AddRef the count is 2, so this Release returns 1 and the Reset below takes it
  // to 0; the log lists both releases with their results.
  EXPECT_EQ(r->Release(), 1u);
  r.Reset();
  EXPECT_EQ(KalvWin32::ReleaseLog(),
            (std::vector<std::string>{"ID3D12Resource::Release -> 1", "ID3D12Resource::Release -> 0"}));
  EXPECT_EQ(KalvD3D12::LiveObjectCount(), live);
}

TEST_F(D3D12StandIn, ResourcesAreExactSizeAndNotCleared) {
  KalvComPtr<ID3D12Resource> r = MakeBuffer(300);
  size_t bytes = 0;
  const uint8_t* memory = static_cast<uint8_t*>(KalvD3D12::ResourceMemory(r.Get(), &bytes));
  EXPECT_EQ(bytes, 300u);
  // Fresh memory holds 0xCD bytes rather than zeros, at both the first and the last of the 300
  // bytes.
  EXPECT_EQ(memory[0], 0xCD);
  EXPECT_EQ(memory[299], 0xCD);
  KalvComPtr<ID3D12Resource> local = MakeBuffer(16, D3D12_HEAP_TYPE_DEFAULT);
  void* mapped = nullptr;
  EXPECT_EQ(local->Map(0, nullptr, &mapped), E_INVALIDARG);  // default heap memory is not mappable
}

TEST_F(D3D12StandIn, RecordedWorkRunsOnlyWhenExecuted) {
  KalvComPtr<ID3D12Resource> from = MakeBuffer(64), to = MakeBuffer(64);
  std::memset(Memory(from), 7, 64);
  list_->CopyResource(to.Get(), from.Get());
  // Recording alone leaves the destination untouched; only Run executes the copy.
  EXPECT_EQ(Memory(to)[0], 0xCD);
  Run();
  EXPECT_EQ(Memory(to)[0], 7);
  EXPECT_EQ(Memory(to)[63], 7);
  // Stats counts the copies the queue executed.
  EXPECT_EQ(KalvD3D12::Stats(queue_.Get()).copies, 1u);
  EXPECT_TRUE(KalvWin32::Errors().empty());
}

TEST_F(D3D12StandIn, CommandsOnReleasedResourcesAreErrorsAndDoNothing) {
  KalvComPtr<ID3D12Resource> from = MakeBuffer(64), to = MakeBuffer(64);
  list_->CopyResource(to.Get(), from.Get());
  from.Reset();  // released while the list still names it
  Run();
  // The release is caught at execution: an error is logged, and the copy is skipped and not
  // counted.
  EXPECT_TRUE(ContainsError("Copy used a released ID3D12Resource"));
  EXPECT_EQ(Memory(to)[0], 0xCD);
  EXPECT_EQ(KalvD3D12::Stats(queue_.Get()).copies, 0u);
}

TEST_F(D3D12StandIn, ViewsPastTheirResourceAndStaleHeapsAreErrors) {
  const D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4,
                                           D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  KalvComPtr<ID3D12DescriptorHeap> heap;
  ASSERT_EQ(device_->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.ReleaseAndGetAddressOf())), S_OK);
  KalvComPtr<ID3D12Resource> r = MakeBuffer(64, D3D12_HEAP_TYPE_DEFAULT);
  D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R32_TYPELESS;
  view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  view.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
  view.Buffer.NumElements = 16;  // 64 bytes: fits
  const D3D12_CPU_DESCRIPTOR_HANDLE start = heap->GetCPUDescriptorHandleForHeapStart();
  device_->CreateUnorderedAccessView(r.Get(), nullptr, &view, start);
  EXPECT_TRUE(KalvWin32::Errors().empty());
  // Seventeen four-byte elements need 68 bytes, four past the 64-byte resource.
  view.Buffer.NumElements = 17;
  device_->CreateUnorderedAccessView(r.Get(), nullptr, &view, start);
  EXPECT_TRUE(ContainsError("view past its resource"));
  // Cleared so that the next check sees only errors from the following call.
  KalvWin32::ClearErrors();
  const UINT step = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  view.Buffer.NumElements = 16;
  // The heap holds four descriptors, so the start plus four steps is one slot past its end.
  device_->CreateUnorderedAccessView(r.Get(), nullptr, &view, {start.ptr + 4 * step});
  EXPECT_TRUE(ContainsError("outside its heap"));
  heap.Reset();
  // The handle still points into the released heap, so writing a view there is logged as an error.
  device_->CreateUnorderedAccessView(r.Get(), nullptr, &view, start);
  EXPECT_TRUE(ContainsError("released ID3D12DescriptorHeap"));
}

TEST_F(D3D12StandIn, InjectedFailuresReturnTheirHresultOnce) {
  struct Case {
    const char* method;
    std::function<HRESULT()> call;
  };
  const D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8,
                                               D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  const D3D12_HEAP_PROPERTIES upload = {D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  const D3D12_RESOURCE_DESC bufferDesc = Buffer(256);
  // Each call creates its object into a local pointer that releases it at the end of the lambda,
  // so neither the failed call nor the successful one leaves an object alive.
  const std::vector<Case> cases = {
      {"ID3D12Device::CreateCommandAllocator",
       [&] {
         KalvComPtr<ID3D12CommandAllocator> a;
         return device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_COMPUTE, IID_PPV_ARGS(a.ReleaseAndGetAddressOf()));
       }},
      {"ID3D12Device::CreateCommandList",
       [&] {
         KalvComPtr<ID3D12GraphicsCommandList> l;
         return device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COMPUTE, allocator_.Get(), nullptr,
                                           IID_PPV_ARGS(l.ReleaseAndGetAddressOf()));
       }},
      {"ID3D12Device::CreateFence",
       [&] {
         KalvComPtr<ID3D12Fence> f;
         return device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(f.ReleaseAndGetAddressOf()));
       }},
      {"ID3D12Device::CreateDescriptorHeap",
       [&] {
         KalvComPtr<ID3D12DescriptorHeap> h;
         return device_->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(h.ReleaseAndGetAddressOf()));
       }},
      {"ID3D12Device::CreateCommittedResource",
       [&] {
         KalvComPtr<ID3D12Resource> r;
         return device_->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &bufferDesc,
                                                 D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                 IID_PPV_ARGS(r.ReleaseAndGetAddressOf()));
       }},
      {"ID3D12Resource::Map",
       [&] {
         // MakeBuffer itself calls CreateCommittedResource, which is not the armed method in this
         // case, so only Map fails.
         KalvComPtr<ID3D12Resource> r = MakeBuffer(256);
         void* p = nullptr;
         return r->Map(0, nullptr, &p);
       }},
  };
  const int live = KalvD3D12::LiveObjectCount();
  for (const Case& c : cases) {
    KalvWin32::ResetFaults();
    // Arms one failure for the named method: the first call below fails, and the second must
    // succeed again.
    KalvWin32::FailCall(c.method, 1);
    EXPECT_TRUE(FAILED(c.call())) << c.method;
    EXPECT_EQ(c.call(), S_OK) << c.method;
    EXPECT_EQ(KalvD3D12::LiveObjectCount(), live) << c.method;  // nothing leaked on either path
  }
}

TEST_F(D3D12StandIn, DeviceRemovalCompletesFencesSoWaitsReturn) {
  // The fence made before removal then reports all ones as its completed value, so any value Run
  // waits for is already reached.
  KalvD3D12::RemoveDevice(device_.Get(), DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(fence_->GetCompletedValue(), ~UINT64(0));
  EXPECT_EQ(device_->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
  KalvComPtr<ID3D12Resource> from = MakeBuffer(16), to = MakeBuffer(16);
  list_->CopyResource(to.Get(), from.Get());
  Run();  // returns although nothing runs any more
  // The recorded copy is never executed after removal.
  EXPECT_EQ(KalvD3D12::Stats(queue_.Get()).copies, 0u);
}

TEST_F(D3D12StandIn, RootSignaturesAndPipelinesAreChecked) {
  // Three tables of one range each: a CBV, a UAV and an SRV, each at register 0 of its own type.
  const D3D12_DESCRIPTOR_RANGE ranges[3] = {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 0, 0, 0},
                                            {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 0},
                                            {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0}};
  D3D12_ROOT_PARAMETER params[3];
  for (int i = 0; i < 3; ++i) params[i] = {D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, {1, &ranges[i]}, D3D12_SHADER_VISIBILITY_ALL};
  D3D12_ROOT_SIGNATURE_DESC desc = {3, params, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
  ID3DBlob* blob = nullptr;
  ASSERT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, nullptr), S_OK);
  std::vector<std::vector<KalvD3D12::RootTableRange>> tables;
  // Parsing the serialized blob gives back one table per root parameter, with the range types in
  // parameter order.
  ASSERT_TRUE(KalvD3D12::ParseRootSignature(blob->GetBufferPointer(), blob->GetBufferSize(), &tables));
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[2][0].type, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);

  KalvComPtr<ID3D12RootSignature> root;
  ASSERT_EQ(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                         IID_PPV_ARGS(root.ReleaseAndGetAddressOf())), S_OK);
  // A blob that is not a serialized root signature is refused with E_INVALIDARG.
  const uint8_t garbage[12] = {1, 2, 3};
  KalvComPtr<ID3D12RootSignature> bad;
  EXPECT_EQ(device_->CreateRootSignature(0, garbage, sizeof garbage, IID_PPV_ARGS(bad.ReleaseAndGetAddressOf())),
            E_INVALIDARG);

  struct Case {
    std::string entry;
    HRESULT expected;
  };
  // The halo kernel has one source (fits); Pass 3 has three (does not); an
  // unknown entry has no kernel.
  for (const Case& c : std::vector<Case>{{"KalvHaloKernel", S_OK}, {"KalvPass3Kernel", E_INVALIDARG}, {"NoSuchKernel", E_INVALIDARG}}) {
    // The shader blob carries the entry name, its text and a root signature. Pipeline creation
    // fails when that signature differs from pso.pRootSignature or when the entry names no kernel.
    std::vector<uint8_t> cso = KalvD3D12::MakeShaderBlob(c.entry, "// text", blob->GetBufferPointer(), blob->GetBufferSize());
    if (c.entry == "KalvPass3Kernel") {
      // Its own signature has three SRVs, so it differs from the one given.
      const D3D12_DESCRIPTOR_RANGE three = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 3, 0, 0, 0};
      D3D12_ROOT_PARAMETER p3[3] = {params[0], params[1], {D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, {1, &three}, D3D12_SHADER_VISIBILITY_ALL}};
      D3D12_ROOT_SIGNATURE_DESC d3 = {3, p3, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
      ID3DBlob* own = nullptr;
      ASSERT_EQ(D3D12SerializeRootSignature(&d3, D3D_ROOT_SIGNATURE_VERSION_1, &own, nullptr), S_OK);
      cso = KalvD3D12::MakeShaderBlob(c.entry, "// text", own->GetBufferPointer(), own->GetBufferSize());
      own->Release();
    }
    D3D12_COMPUTE_PIPELINE_STATE_DESC pso{};
    pso.pRootSignature = root.Get();
    pso.CS = {cso.data(), cso.size()};
    KalvComPtr<ID3D12PipelineState> state;
    EXPECT_EQ(device_->CreateComputePipelineState(&pso, IID_PPV_ARGS(state.ReleaseAndGetAddressOf())), c.expected)
        << c.entry;
  }
  // The blob is a raw pointer, not held by KalvComPtr, so it is released by hand.
  blob->Release();
}

// KALV_KERNEL_LIBRARY set to a bare name, from a folder holding that file:
// the device runs that file, not whatever the system library path holds
// under the name. Both a good library and one lacking a kernel are taken from
// the current folder. The working folder and the variable are restored.
TEST(D3D12StandInKernelLibrary, ABareNameInTheEnvironmentIsAFileInTheCurrentFolder) {
  // mkdtemp rewrites the X characters in place, so pattern becomes the created folder's path.
  char pattern[] = "/tmp/kalv_d3d12_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // Copies a file byte for byte into the folder and returns true only if both streams are still
  // good afterwards.
  auto copy = [&](const char* from, const std::string& name) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << in.rdbuf();
    return bool(in) && bool(out);
  };
  ASSERT_TRUE(copy(KALV_KERNEL_LIBRARY_FILE, "whole.metallib"));
  ASSERT_TRUE(copy(KALV_KERNELS_WITHOUT_PASS2, "lacking.metallib"));

  // The working folder and the variable are saved first. A null pointer from getenv marks the
  // variable as unset, so it is unset again afterwards rather than set to empty.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  const char* variable = std::getenv("KALV_KERNEL_LIBRARY");
  const std::string savedVariable = variable ? variable : "";
  ASSERT_EQ(chdir(folder.c_str()), 0);
  KalvD3D12::SetKernelLibrary("");
  // Errors are cleared so that ContainsError below sees only messages from these device creations.
  KalvWin32::ClearErrors();

  struct Case {
    const char* name;
    HRESULT expected;
    const char* error;
  };
  for (const Case& c : {Case{"whole.metallib", S_OK, ""},
                        Case{"lacking.metallib", E_FAIL, "kernel library lacking.metallib has no KalvPass2Kernel"}}) {
    // A bare name with no slash, looked up against the current folder set by chdir above.
    setenv("KALV_KERNEL_LIBRARY", c.name, 1);
    KalvComPtr<ID3D12Device> device;
    // The library is opened during device creation, so a library lacking a kernel makes creation
    // fail with E_FAIL.
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.ReleaseAndGetAddressOf())),
              c.expected)
        << c.name;
    if (c.expected != S_OK) {
      EXPECT_TRUE(ContainsError(c.error)) << c.name;
      // The error must name the missing kernel and must not be a loader message that the file
      // could not be opened, which shows that the copy in the current folder was the one opened.
      EXPECT_FALSE(ContainsError("cannot open shared object file")) << c.name;
    }
  }

  if (variable) setenv("KALV_KERNEL_LIBRARY", savedVariable.c_str(), 1);
  else unsetenv("KALV_KERNEL_LIBRARY");
  // The files are removed before rmdir, which only removes an empty folder.
  EXPECT_EQ(chdir(before), 0);
  KalvWin32::ClearErrors();
  std::remove((folder + "/whole.metallib").c_str());
  std::remove((folder + "/lacking.metallib").c_str());
  rmdir(folder.c_str());
}

}  // namespace
