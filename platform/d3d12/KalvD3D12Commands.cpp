// Command lists (recording) and command queues (execution on the queue's own
// thread): copies, barriers, root tables and dispatches of the C++ kernels.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <system_error>
#include <thread>

#include "platform/d3d12/KalvD3D12Objects.h"

namespace KalvD3D12Impl {
namespace {

// Turns a weak reference taken at record time into a strong one at run time. A null result means
// the object was released before the queue reached the command; this is recorded as an error, and
// every caller then abandons the command.
template <typename T>
std::shared_ptr<T> Alive(const std::weak_ptr<T>& weak, const char* command, const char* kind) {
  std::shared_ptr<T> object = weak.lock();
  if (!object) Error(std::string(command) + " used a released " + kind);
  return object;
}

// One dispatch: gather the bound views, check them, run the kernel's rows.
void RunDispatch(ExecState& state, UINT x, UINT y, UINT z) {
  // All three come from commands recorded earlier in the same list. Each executed list starts from
  // an empty ExecState, so a list must set them itself.
  if (!state.pipeline || !state.rootSignature || !state.heap) {
    Error("Dispatch without pipeline state, root signature or descriptor heap");
    return;
  }
  if ((state.heap->desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) == 0) {
    Error("Dispatch with a heap that is not shader visible");
    return;
  }
  const RootTables& tables = state.rootSignature->tables;
  const KalvKernelInfo& kernel = *state.pipeline->kernel;
  std::vector<uint8_t*> sources;
  uint8_t* destination = nullptr;
  const uint8_t* values = nullptr;
  uint64_t valueBytes = 0;
  std::vector<std::shared_ptr<ResourceData>> pinned;  // alive until the rows have run
  // Tables are walked in signature order. Only 8 table slots are tracked, so a signature with more
  // tables fails here.
  for (size_t t = 0; t < tables.size(); ++t) {
    if (t >= 8 || !state.tableSet[t]) {
      Error("Dispatch with root table " + std::to_string(t) + " not set");
      return;
    }
    UINT slot = 0;
    // The GPU handle is turned into a heap and a starting slot, and a null heap ends the dispatch.
    // The table must point into the heap bound by SetDescriptorHeaps.
    std::shared_ptr<HeapData> heap = HeapOfGpu(state.tables[t], &slot, "Dispatch");
    if (!heap) return;
    if (heap != state.heap) {
      Error("Dispatch: root table " + std::to_string(t) + " points outside the bound heap");
      return;
    }
    // The slots are read under the heap's own mutex.
    std::lock_guard<std::mutex> lock(heap->mutex);
    for (const KalvD3D12::RootTableRange& range : tables[t]) {
      // slot runs on across ranges. A table of two SRVs and one UAV based at slot 5 reads slots 5,
      // 6 and 7.
      for (UINT i = 0; i < range.count; ++i, ++slot) {
        if (slot >= heap->slots.size()) {
          Error("Dispatch: descriptor table runs past the heap");
          return;
        }
        const Descriptor& d = heap->slots[slot];
        // Any range that is neither CBV nor UAV is an SRV. Sampler ranges never get this far,
        // because parsing refuses them.
        const Descriptor::Kind want = range.type == D3D12_DESCRIPTOR_RANGE_TYPE_CBV   ? Descriptor::Cbv
                                      : range.type == D3D12_DESCRIPTOR_RANGE_TYPE_UAV ? Descriptor::Uav
                                                                                      : Descriptor::Srv;
        if (d.kind != want || !d.valid) {
          Error("Dispatch: root table " + std::to_string(t) + " slot " + std::to_string(i) +
                " holds no valid view of the declared kind");
          return;
        }
        std::shared_ptr<ResourceData> r = Alive(d.resource, "Dispatch", "ID3D12Resource");
        if (!r) return;
        if (d.offset + d.bytes > r->bytes) {
          Error("Dispatch: view past its resource");
          return;
        }
        uint8_t* memory = r->memory.get() + d.offset;
        // The last CBV and the last UAV seen are the ones used. Every SRV is kept in table order,
        // which becomes the kernel's source order.
        if (want == Descriptor::Cbv) {
          values = memory;
          valueBytes = d.bytes;
        } else if (want == Descriptor::Uav) {
          destination = memory;
        } else {
          sources.push_back(memory);
        }
        // Holding each resource keeps its memory alive while the rows run, even if the last
        // reference is released meanwhile.
        pinned.push_back(std::move(r));
      }
    }
  }
  // The kernel takes one output and bufferCount − 1 sources; a kernel with bufferCount 3 needs
  // exactly two SRVs. The CBV must hold at least the kernel's value record.
  if (values == nullptr || destination == nullptr || sources.size() + 1 != kernel.bufferCount ||
      valueBytes < kernel.valueBytes) {
    Error(std::string("Dispatch: bindings do not fit ") + kernel.entryName);
    return;
  }
  if (z != 1 || x == 0 || y == 0) {
    Error("Dispatch of an empty or 3-D grid");
    return;
  }
  // Sources in kernel order, then the destination, then the value record.
  alignas(16) uint8_t record[512];
  // The kernel reads this copy of the constants, not the resource itself.
  std::memcpy(record, values, kernel.valueBytes);
  void* bindings[8] = {};
  size_t s = 0;
  // Output buffers get the UAV, and every other buffer gets the next source. Flags {false, true,
  // false} give source 0, destination, source 1, then the record.
  for (uint32_t b = 0; b < kernel.bufferCount; ++b)
    bindings[b] = kernel.bufferIsOutput[b] ? static_cast<void*>(destination) : sources[s++];
  bindings[kernel.bufferCount] = record;
  struct Job {
    KalvCppKernelEntry entry;
    void* const* bindings;
    uint32_t gridWidth;
  } job{state.pipeline->entry, bindings, x * 16u};
  state.device->pool.RunBands(
      y * 16u,
      [](void* context, uint32_t y0, uint32_t y1) {
        const Job* j = static_cast<const Job*>(context);
        j->entry(j->bindings, j->gridWidth, y0, y1);
      },
      &job);
  // lastConstants keeps the whole view, which may be longer than the kernel's record.
  if (state.stats) {
    ++state.stats->dispatches;
    state.stats->lastConstants.assign(values, values + valueBytes);
  }
}

// Records closures over weak references and checks nothing at record time beyond the list being
// open. All checks happen when the queue runs the closures.
class CommandList final : public ComObject<ID3D12GraphicsCommandList> {
 public:
  CommandList(std::shared_ptr<DeviceData> device, std::shared_ptr<AllocatorData> allocator)
      : ComObject("ID3D12GraphicsCommandList"), device_(std::move(device)), allocator_(std::move(allocator)) {}

  // Answers COMPUTE whatever type the list was created with.
  D3D12_COMMAND_LIST_TYPE GetType() override { return D3D12_COMMAND_LIST_TYPE_COMPUTE; }
  HRESULT Close() override {
    if (KalvWin32::NoteCall("ID3D12GraphicsCommandList::Close")) return E_FAIL;
    if (!open_) {
      Error("ID3D12GraphicsCommandList::Close on a closed list");
      return E_FAIL;
    }
    open_ = false;
    return S_OK;
  }
  // The initial pipeline state is ignored. A new allocator replaces the old one, and the recorded
  // commands are dropped.
  HRESULT Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState*) override {
    if (KalvWin32::NoteCall("ID3D12GraphicsCommandList::Reset")) return E_FAIL;
    if (open_) {
      Error("ID3D12GraphicsCommandList::Reset on an open list");
      return E_FAIL;
    }
    std::shared_ptr<AllocatorData> a = AllocatorOf(allocator);
    if (!a) return E_INVALIDARG;
    allocator_ = std::move(a);
    commands_.clear();
    open_ = true;
    return S_OK;
  }
  void Dispatch(UINT x, UINT y, UINT z) override {
    Record("Dispatch", [x, y, z](ExecState& s) { RunDispatch(s, x, y, z); });
  }
  void CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset,
                        UINT64 bytes) override {
    RecordCopy(dst, dstOffset, src, srcOffset, bytes, false);
  }
  void CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override { RecordCopy(dst, 0, src, 0, 0, true); }
  void SetPipelineState(ID3D12PipelineState* state) override {
    // A weak reference does not keep the pipeline alive. If it is released before execution, that
    // is reported when the command runs.
    std::weak_ptr<PipelineData> p = PipelineOf(state);
    Record("SetPipelineState", [p](ExecState& s) { s.pipeline = Alive(p, "SetPipelineState", "ID3D12PipelineState"); });
  }
  // Commands of a list run in order on one thread, so barriers change nothing. They only check
  // that the named resources still exist.
  void ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) override {
    std::vector<std::weak_ptr<ResourceData>> resources;
    for (UINT i = 0; i < count && barriers != nullptr; ++i) {
      ID3D12Resource* r = barriers[i].Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION ? barriers[i].Transition.pResource
                                                                                    : barriers[i].UAV.pResource;
      if (r != nullptr) resources.push_back(ResourceOf(r));
    }
    Record("ResourceBarrier", [resources](ExecState&) {
      for (const auto& r : resources) Alive(r, "ResourceBarrier", "ID3D12Resource");
    });
  }
  void SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) override {
    // Only the first heap is kept.
    std::weak_ptr<HeapData> heap = count > 0 && heaps != nullptr ? HeapOf(heaps[0]) : nullptr;
    Record("SetDescriptorHeaps", [heap](ExecState& s) { s.heap = Alive(heap, "SetDescriptorHeaps", "ID3D12DescriptorHeap"); });
  }
  void SetComputeRootSignature(ID3D12RootSignature* rootSignature) override {
    std::shared_ptr<RootSignatureData> r = rootSignature ? RootSignatureOf(rootSignature) : nullptr;
    std::weak_ptr<RootSignatureData> weak = r;
    Record("SetComputeRootSignature", [weak](ExecState& s) {
      s.rootSignature = Alive(weak, "SetComputeRootSignature", "ID3D12RootSignature");
      std::fill(std::begin(s.tableSet), std::end(s.tableSet), false);  // a new signature clears the tables
    });
  }
  void SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) override {
    // Checked at record time, because the index selects one of the 8 table slots in ExecState.
    if (index >= 8) {
      Error("SetComputeRootDescriptorTable: root parameter out of range");
      return;
    }
    Record("SetComputeRootDescriptorTable", [index, base](ExecState& s) {
      s.tables[index] = base;
      s.tableSet[index] = true;
    });
  }

  // Copies the commands rather than moving them, so the list can be executed again until Reset
  // clears it.
  bool Take(std::vector<Command>* commands, std::shared_ptr<AllocatorData>* allocator) {
    if (open_) {
      Error("ExecuteCommandLists with a list that is still open");
      return false;
    }
    *commands = commands_;
    *allocator = allocator_;
    return true;
  }

 protected:
  bool Also(REFIID riid) const override { return riid == ID3D12CommandList::kIid; }

 private:
  void Record(const char* what, Command command) {
    if (!open_) {
      Error(std::string(what) + " recorded on a closed list");
      return;
    }
    commands_.push_back(std::move(command));
  }
  void RecordCopy(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src, UINT64 srcOffset, UINT64 bytes,
                  bool whole) {
    std::weak_ptr<ResourceData> d = ResourceOf(dst), s = ResourceOf(src);
    // Offsets and sizes are checked against the resources' sizes when the copy runs. CopyResource
    // needs equal sizes, so 256 bytes into a 128-byte resource fails. memmove allows the source
    // and destination to overlap.
    Record("Copy", [d, s, dstOffset, srcOffset, bytes, whole](ExecState& state) {
      auto to = Alive(d, "Copy", "ID3D12Resource"), from = Alive(s, "Copy", "ID3D12Resource");
      if (!to || !from) return;
      const uint64_t n = whole ? from->bytes : bytes;
      if ((whole && to->bytes != from->bytes) || dstOffset + n > to->bytes || srcOffset + n > from->bytes) {
        Error("Copy past the end of a resource");
        return;
      }
      std::memmove(to->memory.get() + dstOffset, from->memory.get() + srcOffset, size_t(n));
      if (state.stats) ++state.stats->copies;
    });
  }

  std::shared_ptr<DeviceData> device_;
  std::shared_ptr<AllocatorData> allocator_;
  bool open_ = true;  // a new list is open for recording
  std::vector<Command> commands_;
};

// One worker thread drains a first-in first-out queue of closures. ExecuteCommandLists and Signal
// both push onto it, so a fence completes only after all work pushed before it.
class CommandQueue final : public ComObject<ID3D12CommandQueue> {
 public:
  CommandQueue(std::shared_ptr<DeviceData> device, const D3D12_COMMAND_QUEUE_DESC& desc)
      : ComObject("ID3D12CommandQueue"), device_(std::move(device)), desc_(desc) {
    // Without a thread of its own (the system has none left to start) the
    // queue runs its work on the submitting thread, in submission order.
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  // Work returns only once the queue is empty, so pending work runs before the join.
  ~CommandQueue() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();  // runs what was submitted first
  }

  void ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) override {
    KalvWin32::NoteCall("ID3D12CommandQueue::ExecuteCommandLists");
    // A list that is not one of these, or is still open, is skipped, and the remaining lists are
    // still submitted.
    for (UINT i = 0; i < count && lists != nullptr; ++i) {
      std::vector<Command> commands;
      std::shared_ptr<AllocatorData> allocator;
      auto* list = dynamic_cast<CommandList*>(lists[i]);
      if (list == nullptr || !list->Take(&commands, &allocator)) continue;
      if (device_->removed) continue;  // a removed device drops new work
      // inFlight rises before queueing and falls after the closure, even when the device was
      // removed in between.
      ++allocator->inFlight;
      Push([this, commands = std::move(commands), allocator]() {
        if (!device_->removed) {
          // Each list gets a fresh ExecState, so bindings never carry from one list to the next.
          ExecState state;
          KalvD3D12::QueueStats ran;
          state.device = device_.get();
          state.stats = &ran;
          for (const Command& c : commands) c(state);
          // Merged under mutex_, which Stats also takes. lastConstants changes only when this list
          // dispatched.
          std::lock_guard<std::mutex> lock(mutex_);
          stats_.dispatches += ran.dispatches;
          stats_.copies += ran.copies;
          ++stats_.executes;
          if (ran.dispatches > 0) stats_.lastConstants = std::move(ran.lastConstants);
        }
        --allocator->inFlight;
      });
    }
  }
  HRESULT Signal(ID3D12Fence* fence, UINT64 value) override {
    if (KalvWin32::NoteCall("ID3D12CommandQueue::Signal")) return E_FAIL;
    std::shared_ptr<FenceData> data = FenceOf(fence);
    if (!data) return E_INVALIDARG;
    // The fence completes when the worker reaches this item, after every item pushed before it.
    Push([data, value]() { data->Complete(value); });
    return S_OK;
  }
  D3D12_COMMAND_QUEUE_DESC GetDesc() override { return desc_; }

  KalvD3D12::QueueStats Stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
  }

 private:
  // Without a worker, work runs on the caller's thread. inlineMutex_ keeps two submitters from
  // running items at once.
  void Push(std::function<void()> work) {
    if (!worker_.joinable()) {
      std::lock_guard<std::mutex> oneAtATime(inlineMutex_);
      work();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work_.push_back(std::move(work));
    }
    wake_.notify_all();
  }
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The lock is released while an item runs, so other threads can push during it.
      wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;  // stopping and drained
      std::function<void()> item = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      item();
      lock.lock();
    }
  }

  std::shared_ptr<DeviceData> device_;
  D3D12_COMMAND_QUEUE_DESC desc_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  KalvD3D12::QueueStats stats_;
  std::mutex inlineMutex_;  // one piece of work at a time without the worker
  std::thread worker_;      // last: starts once everything above exists
};

}  // namespace

ID3D12GraphicsCommandList* MakeCommandList(std::shared_ptr<DeviceData> device, std::shared_ptr<AllocatorData> allocator) {
  return new CommandList(std::move(device), std::move(allocator));
}
ID3D12CommandQueue* MakeQueue(std::shared_ptr<DeviceData> device, const D3D12_COMMAND_QUEUE_DESC& desc) {
  return new CommandQueue(std::move(device), desc);
}

}  // namespace KalvD3D12Impl

namespace KalvD3D12 {
// Anything that is not a queue from this file gets empty stats.
QueueStats Stats(ID3D12CommandQueue* queue) {
  auto* q = dynamic_cast<KalvD3D12Impl::CommandQueue*>(queue);
  return q ? q->Stats() : QueueStats{};
}
}  // namespace KalvD3D12
