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
#include "platform/gpu/KalvPassRunner.h"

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
// Pass 2 208, halo 48, Pass 3 4 pointers + 396 bytes of fields.
TEST(CudaForm, PtxEntriesHavePlainNamesAndTheDeclaredParameters) {
  const auto entries = ReadPtxEntries(KALV_CUDA_PTX_PATH);
  ASSERT_FALSE(entries.empty()) << "no entries in " << KALV_CUDA_PTX_PATH;
  const size_t expectedBytes[kKalvKernelCount] = {192, 208, 48, 4 * 8 + 396};
  KalvStatus st;
  KalvRunnerOptions cppOptions;
  auto cpp = KalvPassRunner::Create(cppOptions, &st);
  ASSERT_TRUE(cpp) << st.message;
  for (int k = 0; k < kKalvKernelCount; ++k) {
    const KalvKernelInfo& info = KalvGetKernelInfo(static_cast<KalvKernelId>(k));
    const auto it = entries.find(info.entryName);
    // The same source builds the same set of kernels in every flavour.
    EXPECT_EQ(it != entries.end(), cpp->HasKernel(info.id)) << info.entryName;
    if (it == entries.end()) continue;
    EXPECT_EQ(it->second.params, int(info.bufferCount + info.fieldCount)) << info.entryName;
    EXPECT_EQ(it->second.bytes, expectedBytes[k]) << info.entryName;
  }
  for (const auto& e : entries) EXPECT_NE(KalvFindKernelInfo(e.first.c_str()), nullptr) << e.first;
}

// Without a device the launch fails with the runtime's "no device / no
// driver" status instead of crashing, and a missing value block is refused.
TEST(CudaForm, HaloLauncherReportsTheMissingDevice) {
  const KalvHaloKernelValues values{16, 16, 0, 17u, 17u, 1.0f, 0.0f, 2.0f};
  const KalvCudaHaloBuffers buffers{nullptr, nullptr};
  const cudaError_t err = LaunchCudaHalo(buffers, 17u, 17u, &values, nullptr);
  EXPECT_NE(err, cudaSuccess);
  EXPECT_TRUE(err == cudaErrorNoDevice || err == cudaErrorInsufficientDriver ||
              err == cudaErrorInitializationError || err == cudaErrorStubLibrary)
      << cudaGetErrorName(err);
  EXPECT_EQ(LaunchCudaHalo(buffers, 17u, 17u, nullptr, nullptr), cudaErrorInvalidValue);
}

}  // namespace
