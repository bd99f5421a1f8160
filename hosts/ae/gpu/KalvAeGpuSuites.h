// The stand-in host's "PF Handle Suite" 2 and "PF GPU Device Suite" 1, with
// GPU worlds on the devices of KalvAeGpuBackends.h, a world suite that knows
// their pixel format, and the extra records of the GPU-device commands.
// Everything handed out is counted; faults can be armed on every call the
// effect makes. One instance of each suite at a time (the C tables reach
// them through a current pointer).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/ae/gpu/KalvAeGpuBackends.h"
#include "platform/aesdk/AeSdk.h"

namespace KalvAeHost {

class HandleSuite {
 public:
  HandleSuite();
  ~HandleSuite();
  HandleSuite(const HandleSuite&) = delete;
  HandleSuite& operator=(const HandleSuite&) = delete;

  const PF_HandleSuite2* table() const { return &table_; }
  int LiveHandles() const { return int(handles_.size()); }
  // Allocation answers null (no handle) or a handle without memory.
  bool failNew = false;
  bool newWithoutMemory = false;
  std::vector<std::string>& trace() { return trace_; }

  // For the C table.
  PF_Handle New(A_u_longlong size);
  void Dispose(PF_Handle handle);
  void* Lock(PF_Handle handle);
  A_u_longlong Size(PF_Handle handle);

 private:
  struct Block {
    void* memory = nullptr;  // what the handle points at (first member: *handle)
    std::vector<unsigned char> bytes;
  };
  PF_HandleSuite2 table_{};
  std::map<PF_Handle, std::unique_ptr<Block>> handles_;
  std::vector<std::string> trace_;
};

// Faults of the device suite's calls.
struct GpuDeviceFaults {
  PF_Err deviceInfo = 0;
  PF_Err createWorld = 0;
  int createWorldOnCall = 0;  // 0: every call
  bool nullWorldData = false;
};

class GpuDeviceSuite {
 public:
  GpuDeviceSuite();
  ~GpuDeviceSuite();
  GpuDeviceSuite(const GpuDeviceSuite&) = delete;
  GpuDeviceSuite& operator=(const GpuDeviceSuite&) = delete;

  const PF_GPUDeviceSuite1* table() const { return &table_; }
  // Adds a device; its index.
  A_u_long AddDevice(std::unique_ptr<GpuBackend> backend);
  GpuBackend* Device(A_u_long index) const;
  GpuDeviceFaults& faults() { return faults_; }

  // A GPU world for the host itself (the input or the output of a render):
  // row bytes are width x 16 + padBytes.
  PF_EffectWorld* MakeWorld(A_u_long device, int width, int height, int padBytes = 0,
                            PF_PixelFormat format = PrPixelFormat_GPU_BGRA_4444_32f);
  void DisposeWorld(PF_EffectWorld* world);
  // Float4 pixels, rows of width pixels (the pad is skipped).
  bool Upload(PF_EffectWorld* world, const std::vector<float>& pixels);
  bool Download(PF_EffectWorld* world, std::vector<float>* pixels);

  int LiveWorlds() const { return int(worlds_.size()); }
  // Worlds the effect created and has not disposed.
  int EffectWorlds() const;
  // "CreateGPUWorld #1 16x8", "DisposeGPUWorld #1", "GetDeviceInfo 0" ...
  std::vector<std::string>& trace() { return trace_; }
  bool IsGpuWorld(const PF_EffectWorld* world, PF_PixelFormat* format) const;

  // A world suite for the effect: GPU worlds answer their format, other
  // worlds go to the host's own table.
  const PF_WorldSuite2* WorldSuite(const PF_WorldSuite2* hostTable);

  // For the C table.
  PF_Err GetDeviceInfo(A_u_long index, PF_GPUDeviceInfo* info);
  PF_Err CreateWorld(A_u_long device, A_long width, A_long height, PF_PixelFormat format, PF_EffectWorld** world);
  PF_Err Dispose(PF_EffectWorld* world);
  PF_Err WorldData(PF_EffectWorld* world, void** pixels);
  PF_Err WorldSize(PF_EffectWorld* world, size_t* bytes);
  PF_Err WorldDevice(PF_EffectWorld* world, A_u_long* device);
  PF_Err PixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format);

 private:
  struct World {
    PF_EffectWorld record{};
    A_u_long device = 0;
    void* memory = nullptr;
    size_t bytes = 0;
    PF_PixelFormat format = 0;
    bool byEffect = false;
    int serial = 0;  // the CreateGPUWorld call that made it
  };
  PF_EffectWorld* NewWorld(A_u_long device, int width, int height, int padBytes, PF_PixelFormat format, bool byEffect);

  PF_GPUDeviceSuite1 table_{};
  PF_WorldSuite2 worldTable_{};
  const PF_WorldSuite2* hostWorlds_ = nullptr;
  std::vector<std::unique_ptr<GpuBackend>> devices_;
  std::map<PF_EffectWorld*, std::unique_ptr<World>> worlds_;
  GpuDeviceFaults faults_;
  int createCalls_ = 0;
  std::vector<std::string> trace_;
};

}  // namespace KalvAeHost
