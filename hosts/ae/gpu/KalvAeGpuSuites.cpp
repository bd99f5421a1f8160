/*
 * Implements two host-side C function tables for an effect under test: a handle allocator and a
 * GPU device suite with its world records. Each constructor fills its table with captureless
 * lambdas. These cannot carry state, so they reach the object through a file-level current pointer
 * that the latest constructor sets and that object's destructor clears; the tables serve only the
 * most recently built instance of each class. Worlds are keyed by the address of their embedded
 * record, so the pointer the effect receives is also the lookup key. Calls are appended to a
 * trace, and armed faults make chosen calls fail.
 */
#include "hosts/ae/gpu/KalvAeGpuSuites.h"

#include <cstring>

namespace KalvAeHost {
namespace {

// Set by the constructors and read by every table lambda. When a second instance is built it takes
// over, and the first one's destructor then leaves the pointer unchanged.
HandleSuite* currentHandles = nullptr;
GpuDeviceSuite* currentDevices = nullptr;

// Formats a size for the trace; for example, 16 and 8 give "16x8".
std::string Size(A_long w, A_long h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

HandleSuite::HandleSuite() {
  currentHandles = this;
  // The lambdas convert to plain function pointers only because they capture nothing, which is why
  // they go through the current pointer.
  table_.host_new_handle = [](A_u_longlong size) { return currentHandles->New(size); };
  table_.host_lock_handle = [](PF_Handle h) { return currentHandles->Lock(h); };
  // Unlocking does nothing because a block's memory never moves while it lives: the vector is
  // filled once and never resized, so lock only returns that address.
  table_.host_unlock_handle = [](PF_Handle) {};
  table_.host_dispose_handle = [](PF_Handle h) { currentHandles->Dispose(h); };
  table_.host_get_handle_size = [](PF_Handle h) { return currentHandles->Size(h); };
  table_.host_resize_handle = [](A_u_longlong, PF_Handle*) -> PF_Err { return PF_Err_INTERNAL_STRUCT_DAMAGED; };
}

HandleSuite::~HandleSuite() {
  if (currentHandles == this) currentHandles = nullptr;
}

// The call is traced before the failure check, so a refused allocation still appears in the trace.
PF_Handle HandleSuite::New(A_u_longlong size) {
  trace_.push_back("host_new_handle " + std::to_string(size));
  if (failNew) return nullptr;
  auto block = std::make_unique<Block>();
  if (!newWithoutMemory) {
    block->bytes.assign(size_t(size), 0xA5);  // not cleared, as a host's memory is not
    block->memory = block->bytes.data();
  }
  // The handle is the address of the block's memory field, so dereferencing it gives the memory
  // pointer. The unique_ptr keeps that field at a fixed address while the map rebalances.
  PF_Handle handle = &block->memory;
  handles_[handle] = std::move(block);
  return handle;
}

void HandleSuite::Dispose(PF_Handle handle) {
  trace_.push_back("host_dispose_handle");
  // Disposing an unknown or already disposed handle is not reported to the caller; it only adds a
  // second trace line.
  if (handles_.erase(handle) == 0) trace_.push_back("host_dispose_handle of an unknown handle");
}

void* HandleSuite::Lock(PF_Handle handle) {
  auto it = handles_.find(handle);
  // Unknown handles lock to null, and so does a block made while newWithoutMemory was set.
  return it == handles_.end() ? nullptr : it->second->memory;
}

A_u_longlong HandleSuite::Size(PF_Handle handle) {
  auto it = handles_.find(handle);
  // The size is the vector's length, so a block without memory reports 0, as does an unknown
  // handle.
  return it == handles_.end() ? 0 : it->second->bytes.size();
}

GpuDeviceSuite::GpuDeviceSuite() {
  currentDevices = this;
  table_.GetDeviceCount = [](PF_ProgPtr, A_u_long* count) -> PF_Err {
    *count = A_u_long(currentDevices->devices_.size());
    return PF_Err_NONE;
  };
  table_.GetDeviceInfo = [](PF_ProgPtr, A_u_long index, PF_GPUDeviceInfo* info) {
    return currentDevices->GetDeviceInfo(index, info);
  };
  // Scale, field and the boolean flag are ignored; only the device, size and format reach the
  // world.
  table_.CreateGPUWorld = [](PF_ProgPtr, A_u_long device, A_long width, A_long height, PF_RationalScale, PF_Field,
                             PF_PixelFormat format, A_Boolean, PF_EffectWorld** world) {
    return currentDevices->CreateWorld(device, width, height, format, world);
  };
  table_.DisposeGPUWorld = [](PF_ProgPtr, PF_EffectWorld* world) { return currentDevices->Dispose(world); };
  table_.GetGPUWorldData = [](PF_ProgPtr, PF_EffectWorld* world, void** pixels) {
    return currentDevices->WorldData(world, pixels);
  };
  table_.GetGPUWorldSize = [](PF_ProgPtr, PF_EffectWorld* world, size_t* bytes) {
    return currentDevices->WorldSize(world, bytes);
  };
  table_.GetGPUWorldDeviceIndex = [](PF_ProgPtr, PF_EffectWorld* world, A_u_long* device) {
    return currentDevices->WorldDevice(world, device);
  };
  // Only the pixel-format entry is filled here; the new and dispose entries are copied from the
  // host's table in WorldSuite.
  worldTable_.PF_GetPixelFormat = [](const PF_EffectWorld* world, PF_PixelFormat* format) {
    return currentDevices->PixelFormat(world, format);
  };
}

GpuDeviceSuite::~GpuDeviceSuite() {
  // The destructor body runs before members are destroyed, so every backend still exists while the
  // worlds still alive, host-made or effect-made, are freed.
  for (auto& entry : worlds_) devices_[entry.second->device]->Free(entry.second->memory);
  worlds_.clear();
  if (currentDevices == this) currentDevices = nullptr;
}

A_u_long GpuDeviceSuite::AddDevice(std::unique_ptr<GpuBackend> backend) {
  devices_.push_back(std::move(backend));
  // Indices follow insertion order from 0; devices are never removed here, so an index stays
  // valid.
  return A_u_long(devices_.size() - 1);
}

GpuBackend* GpuDeviceSuite::Device(A_u_long index) const {
  return index < devices_.size() ? devices_[index].get() : nullptr;
}

PF_Err GpuDeviceSuite::GetDeviceInfo(A_u_long index, PF_GPUDeviceInfo* info) {
  trace_.push_back("GetDeviceInfo " + std::to_string(index));
  if (faults_.deviceInfo != 0) return faults_.deviceInfo;
  if (info == nullptr || index >= devices_.size()) return PF_Err_BAD_CALLBACK_PARAM;
  devices_[index]->FillDeviceInfo(info);
  return PF_Err_NONE;
}

PF_EffectWorld* GpuDeviceSuite::NewWorld(A_u_long device, int width, int height, int padBytes, PF_PixelFormat format,
                                         bool byEffect) {
  if (device >= devices_.size() || width < 0 || height < 0) return nullptr;
  auto world = std::make_unique<World>();
  // Each pixel takes 16 bytes (four floats). For example, width 16 with padBytes 32 gives rowbytes
  // 288, and height 8 then gives 2304 bytes.
  const A_long rowbytes = A_long(width) * 16 + padBytes;
  // A zero or negative row size is replaced by one 16-byte row, and a zero height by one row, so a
  // 0x0 world still allocates 16 bytes.
  world->bytes = size_t(rowbytes > 0 ? rowbytes : 16) * size_t(height > 0 ? height : 1);
  world->memory = devices_[device]->Allocate(world->bytes);
  // On allocation failure nothing is recorded, and the unique_ptr discards the World.
  if (world->memory == nullptr) return nullptr;
  world->device = device;
  world->format = format;
  world->byEffect = byEffect;
  PF_EffectWorld& r = world->record;
  r.data = static_cast<PF_PixelPtr>(world->memory);
  r.rowbytes = rowbytes;
  r.width = width;
  r.height = height;
  r.pix_aspect_ratio = {1, 1};
  // The key is the record's address inside the heap-allocated World, which does not change when
  // the unique_ptr moves into the map.
  PF_EffectWorld* key = &world->record;
  worlds_[key] = std::move(world);
  return key;
}

PF_EffectWorld* GpuDeviceSuite::MakeWorld(A_u_long device, int width, int height, int padBytes, PF_PixelFormat format) {
  return NewWorld(device, width, height, padBytes, format, false);
}

void GpuDeviceSuite::DisposeWorld(PF_EffectWorld* world) {
  auto it = worlds_.find(world);
  if (it == worlds_.end()) return;
  devices_[it->second->device]->Free(it->second->memory);
  worlds_.erase(it);
}

bool GpuDeviceSuite::Upload(PF_EffectWorld* world, const std::vector<float>& pixels) {
  auto it = worlds_.find(world);
  // The input must hold exactly width x height x 4 floats, packed tightly.
  if (it == worlds_.end() || pixels.size() != size_t(world->width) * world->height * 4) return false;
  // Row by row into a padded image of the world's layout.
  std::vector<float> padded(it->second->bytes / sizeof(float), 0.0f);
  const size_t rowFloats = size_t(world->rowbytes) / sizeof(float);
  for (int y = 0; y < world->height; ++y)
    std::memcpy(&padded[y * rowFloats], &pixels[size_t(y) * world->width * 4], size_t(world->width) * 16);
  return devices_[it->second->device]->Upload(it->second->memory, padded.data(), it->second->bytes);
}

bool GpuDeviceSuite::Download(PF_EffectWorld* world, std::vector<float>* pixels) {
  auto it = worlds_.find(world);
  if (it == worlds_.end()) return false;
  // The whole allocation is downloaded, padding included. Only the first width x 16 bytes of each
  // row are kept.
  std::vector<float> padded(it->second->bytes / sizeof(float));
  if (!devices_[it->second->device]->Download(it->second->memory, padded.data(), it->second->bytes)) return false;
  const size_t rowFloats = size_t(world->rowbytes) / sizeof(float);
  pixels->assign(size_t(world->width) * world->height * 4, 0.0f);
  for (int y = 0; y < world->height; ++y)
    std::memcpy(&(*pixels)[size_t(y) * world->width * 4], &padded[y * rowFloats], size_t(world->width) * 16);
  return true;
}

int GpuDeviceSuite::EffectWorlds() const {
  int n = 0;
  // byEffect is set only for worlds made through CreateGPUWorld.
  for (const auto& entry : worlds_) n += entry.second->byEffect;
  return n;
}

bool GpuDeviceSuite::IsGpuWorld(const PF_EffectWorld* world, PF_PixelFormat* format) const {
  // The const_cast only lets the pointer match the map's non-const key type; find does not modify
  // the world.
  auto it = worlds_.find(const_cast<PF_EffectWorld*>(world));
  if (it == worlds_.end()) return false;
  if (format) *format = it->second->format;
  return true;
}

const PF_WorldSuite2* GpuDeviceSuite::WorldSuite(const PF_WorldSuite2* hostTable) {
  // Once a host table is stored, PixelFormat forwards non-GPU worlds to it. Passing null later
  // drops that forwarding but leaves the copied new and dispose entries as they were.
  hostWorlds_ = hostTable;
  if (hostTable != nullptr) {
    worldTable_.PF_NewWorld = hostTable->PF_NewWorld;
    worldTable_.PF_DisposeWorld = hostTable->PF_DisposeWorld;
  }
  return &worldTable_;
}

PF_Err GpuDeviceSuite::CreateWorld(A_u_long device, A_long width, A_long height, PF_PixelFormat format,
                                   PF_EffectWorld** world) {
  // Every call is counted, including ones that fail or have a null argument, so serials and
  // createWorldOnCall follow the effect's own call order.
  ++createCalls_;
  trace_.push_back("CreateGPUWorld #" + std::to_string(createCalls_) + " " + Size(width, height));
  if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  *world = nullptr;
  // When createWorldOnCall is 0 the fault fires on every call; otherwise it fires only on that
  // numbered call. For example, setting it to 2 lets call 1 succeed and fails call 2, with *world
  // already null.
  if (faults_.createWorld != 0 && (faults_.createWorldOnCall == 0 || faults_.createWorldOnCall == createCalls_))
    return faults_.createWorld;
  *world = NewWorld(device, width, height, 0, format, true);
  if (*world != nullptr) worlds_[*world]->serial = createCalls_;
  // A NewWorld failure is reported as out of memory. That covers a bad device index, a negative
  // size and a backend allocation failure.
  return *world != nullptr ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
}

PF_Err GpuDeviceSuite::Dispose(PF_EffectWorld* world) {
  auto it = worlds_.find(world);
  // Worlds the host made with MakeWorld cannot be disposed through the effect's table.
  if (it == worlds_.end() || !it->second->byEffect) {
    trace_.push_back("DisposeGPUWorld of a world the effect did not create");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  trace_.push_back("DisposeGPUWorld #" + std::to_string(it->second->serial));
  DisposeWorld(world);
  return PF_Err_NONE;
}

PF_Err GpuDeviceSuite::WorldData(PF_EffectWorld* world, void** pixels) {
  auto it = worlds_.find(world);
  if (pixels == nullptr || it == worlds_.end()) return PF_Err_BAD_CALLBACK_PARAM;
  *pixels = faults_.nullWorldData ? nullptr : it->second->memory;
  return PF_Err_NONE;
}

PF_Err GpuDeviceSuite::WorldSize(PF_EffectWorld* world, size_t* bytes) {
  auto it = worlds_.find(world);
  if (bytes == nullptr || it == worlds_.end()) return PF_Err_BAD_CALLBACK_PARAM;
  *bytes = it->second->bytes;
  return PF_Err_NONE;
}

PF_Err GpuDeviceSuite::WorldDevice(PF_EffectWorld* world, A_u_long* device) {
  auto it = worlds_.find(world);
  if (device == nullptr || it == worlds_.end()) return PF_Err_BAD_CALLBACK_PARAM;
  *device = it->second->device;
  return PF_Err_NONE;
}

PF_Err GpuDeviceSuite::PixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  // GPU worlds answer from their own record. Other worlds go to the host's table when one was
  // given; otherwise the call fails.
  if (IsGpuWorld(world, format)) return PF_Err_NONE;
  if (hostWorlds_ != nullptr && hostWorlds_->PF_GetPixelFormat != nullptr)
    return hostWorlds_->PF_GetPixelFormat(world, format);
  return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace KalvAeHost
