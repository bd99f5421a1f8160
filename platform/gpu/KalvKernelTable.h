// Host-side description of the four kernels, generated from the one
// declaration in core/kernels/KalvKernelSignatures.h: entry names, buffer
// bindings and every value field with its offset and size in the host block.
// Back ends that pass values field by field (OpenCL) walk these tables.
#pragma once

#include <cstddef>
#include <cstdint>

enum class KalvKernelId : int { Pass1 = 0, Pass2 = 1, Halo = 2, Pass3 = 3 };
constexpr int kKalvKernelCount = 4;

struct KalvFieldInfo {
  const char* name;
  uint32_t offset;  // bytes into the host block
  uint32_t size;    // 4, or 16 for a float4
};

struct KalvKernelInfo {
  KalvKernelId id;
  const char* entryName;        // entry point name in every flavour
  const char* cudaLauncherName;
  uint32_t bufferCount;         // bindings 0..bufferCount-1, sources first
  const char* const* bufferNames;
  const bool* bufferIsOutput;
  uint32_t fieldCount;
  const KalvFieldInfo* fields;  // in block order
  uint32_t valueBytes;          // size of the host block
};

const KalvKernelInfo& KalvGetKernelInfo(KalvKernelId id);
// nullptr when the name is not one of the four entries.
const KalvKernelInfo* KalvFindKernelInfo(const char* entryName);
