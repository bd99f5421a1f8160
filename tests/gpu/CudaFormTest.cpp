// The CUDA form of the kernels: plain entry names and parameter bytes read
// from the PTX nvcc produced, and the launchers linked and callable. No GPU
// runs here, so a launch reports that no device or driver is available.
#include <cuda_runtime_api.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/KalvCudaLaunchers.h"
#include "platform/gpu/KalvKernelTable.h"

namespace {

struct PtxEntry {
  int params = 0;
  size_t bytes = 0;  // parameter space with each parameter's alignment
};

// ".visible .entry Name(" followed by ".param .u64 X" / ".param .align 16 .b8 X[16]" lines.
std::map<std::string, PtxEntry> ReadPtxEntries(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  const std::string ptx = s.str();
  std::map<std::string, PtxEntry> entries;
  const std::regex entryRe(R"(\.entry\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))");
  const std::regex paramRe(R"(\.param\s+(?:\.align\s+(\d+)\s+)?\.([a-z])(\d+)\s+[A-Za-z0-9_]+(?:\[(\d+)\])?)");
  for (auto it = std::sregex_iterator(ptx.begin(), ptx.end(), entryRe); it != std::sregex_iterator(); ++it) {
    PtxEntry e;
    const std::string params = (*it)[2];
    for (auto p = std::sregex_iterator(params.begin(), params.end(), paramRe); p != std::sregex_iterator(); ++p) {
      const size_t bits = std::stoul((*p)[3]);
      const size_t count = (*p)[4].matched ? std::stoul((*p)[4]) : 1;
      const size_t size = bits / 8 * count;
      const size_t align = (*p)[1].matched ? std::stoul((*p)[1]) : bits / 8;
      e.bytes = (e.bytes + align - 1) / align * align + size;
      ++e.params;
    }
    entries[(*it)[1]] = e;
  }
  return entries;
}

// Parameter bytes by value: Pass 1 192 (2 pointers, 4 float4, 28 scalars),
// Pass 2 208, halo 48, Pass 3 4 pointers + 396 bytes of fields. Every kernel
// of the table is there, and nothing else.
TEST(CudaForm, PtxEntriesHavePlainNamesAndTheDeclaredParameters) {
  const auto entries = ReadPtxEntries(KALV_CUDA_PTX_PATH);
  const size_t expectedBytes[kKalvKernelCount] = {192, 208, 48, 4 * 8 + 396};
  for (int k = 0; k < kKalvKernelCount; ++k) {
    const KalvKernelInfo& info = KalvGetKernelInfo(static_cast<KalvKernelId>(k));
    const auto it = entries.find(info.entryName);
    ASSERT_NE(it, entries.end()) << info.entryName << " is missing from " << KALV_CUDA_PTX_PATH;
    EXPECT_EQ(it->second.params, int(info.bufferCount + info.fieldCount)) << info.entryName;
    EXPECT_EQ(it->second.bytes, expectedBytes[k]) << info.entryName;
  }
  EXPECT_EQ(entries.size(), size_t(kKalvKernelCount));
  for (const auto& e : entries) EXPECT_NE(KalvFindKernelInfo(e.first.c_str()), nullptr) << e.first;
}

bool IsNoDeviceError(cudaError_t err) {
  return err == cudaErrorNoDevice || err == cudaErrorInsufficientDriver ||
         err == cudaErrorInitializationError || err == cudaErrorStubLibrary;
}

// Without a device a launch fails with the runtime's "no device / no driver"
// status instead of crashing, and a missing value block is refused.
TEST(CudaForm, LaunchersReportTheMissingDevice) {
  {
    const KalvPass1Args v{};
    const cudaError_t err = LaunchCudaPass1({nullptr, nullptr}, 17u, 17u, &v, nullptr);
    EXPECT_TRUE(IsNoDeviceError(err)) << cudaGetErrorName(err);
    EXPECT_EQ(LaunchCudaPass1({nullptr, nullptr}, 17u, 17u, nullptr, nullptr), cudaErrorInvalidValue);
  }
  {
    const KalvPass2Args v{};
    const cudaError_t err = LaunchCudaPass2({nullptr, nullptr}, 17u, 17u, &v, nullptr);
    EXPECT_TRUE(IsNoDeviceError(err)) << cudaGetErrorName(err);
    EXPECT_EQ(LaunchCudaPass2({nullptr, nullptr}, 17u, 17u, nullptr, nullptr), cudaErrorInvalidValue);
  }
  {
    const KalvHaloKernelValues v{16, 16, 0, 17u, 17u, 1.0f, 0.0f, 2.0f};
    const cudaError_t err = LaunchCudaHalo({nullptr, nullptr}, 17u, 17u, &v, nullptr);
    EXPECT_TRUE(IsNoDeviceError(err)) << cudaGetErrorName(err);
    EXPECT_EQ(LaunchCudaHalo({nullptr, nullptr}, 17u, 17u, nullptr, nullptr), cudaErrorInvalidValue);
  }
  {
    const KalvPass3Args v{};
    const cudaError_t err = LaunchCudaPass3({nullptr, nullptr, nullptr, nullptr}, 17u, 17u, &v, nullptr);
    EXPECT_TRUE(IsNoDeviceError(err)) << cudaGetErrorName(err);
    EXPECT_EQ(LaunchCudaPass3({nullptr, nullptr, nullptr, nullptr}, 17u, 17u, nullptr, nullptr),
              cudaErrorInvalidValue);
  }
}

}  // namespace
