// The host tables generated from the kernel declarations.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/gpu/KalvKernelTable.h"
#include "platform/gpu/KalvPassRunner.h"

namespace {

// One row of what the kernel table must report for a kernel; buffers plus fields is its argument
// count, e.g. the halo's 2 + 8 = 10, and its 8 fields fill 32 value bytes.
struct Expected {
  KalvKernelId id;
  const char* name;
  const char* launcher;
  uint32_t buffers;
  uint32_t fields;
  uint32_t bytes;
  const char* lastField;
};

// Argument counts (buffers + fields): 34, 50, 10, 103.
constexpr Expected kExpected[] = {
    {KalvKernelId::Pass1, "KalvPass1Kernel", "LaunchCudaPass1", 2, 32, 176, "inSrcBasePixel"},
    {KalvKernelId::Pass2, "KalvPass2Kernel", "LaunchCudaPass2", 2, 48, 192, "inOutputOriginY"},
    {KalvKernelId::Halo, "KalvHaloKernel", "LaunchCudaHalo", 2, 8, 32, "haloRadius"},
    {KalvKernelId::Pass3, "KalvPass3Kernel", "LaunchCudaPass3", 4, 99, 396, "inOutputWindowHeight"},
};

// Checks every kernel against its row, including that lookup by entry name returns the same record
// address as lookup by id.
TEST(KernelTable, DescribesEveryKernel) {
  for (const Expected& e : kExpected) {
    const KalvKernelInfo& info = KalvGetKernelInfo(e.id);
    EXPECT_STREQ(info.entryName, e.name);
    EXPECT_STREQ(info.cudaLauncherName, e.launcher);
    EXPECT_EQ(info.bufferCount, e.buffers) << e.name;
    EXPECT_EQ(info.fieldCount, e.fields) << e.name;
    EXPECT_EQ(info.valueBytes, e.bytes) << e.name;
    EXPECT_STREQ(info.fields[info.fieldCount - 1].name, e.lastField);
    EXPECT_EQ(KalvFindKernelInfo(e.name), &info);
    // Sources first, the destination last.
    for (uint32_t b = 0; b < info.bufferCount; ++b)
      EXPECT_EQ(info.bufferIsOutput[b], b + 1 == info.bufferCount) << e.name << " buffer " << b;
    // The destination buffer is named outDst in every kernel.
    EXPECT_STREQ(info.bufferNames[info.bufferCount - 1], "outDst");
  }
  // An entry name the table lacks gives nullptr.
  EXPECT_EQ(KalvFindKernelInfo("KalvPass4Kernel"), nullptr);
}

// The first four Pass 1 fields are 16 bytes each, at offsets 0, 16, 32 and 48, so field 4 starts
// right after them at 64.
TEST(KernelTable, Pass1SpotInksAreFloat4Fields) {
  const KalvKernelInfo& info = KalvGetKernelInfo(KalvKernelId::Pass1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.fields[i].size, 16u);
    EXPECT_EQ(info.fields[i].offset, uint32_t(16 * i));
  }
  EXPECT_STREQ(info.fields[0].name, "spotInk0");
  EXPECT_EQ(info.fields[4].offset, 64u);
  EXPECT_EQ(info.fields[4].size, 4u);
}

TEST(KernelTable, Pass3BuffersInKernelOrder) {
  const KalvKernelInfo& info = KalvGetKernelInfo(KalvKernelId::Pass3);
  // Three sources, then the destination.
  const char* names[] = {"inSrc", "inOriginal", "inHaloBlur", "outDst"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(info.bufferNames[i], names[i]);
}

TEST(Backends, NamesParse) {
  KalvBackend b = KalvBackend::OpenCL;
  EXPECT_TRUE(KalvParseBackend("cpp", &b));
  EXPECT_EQ(b, KalvBackend::Cpp);
  EXPECT_TRUE(KalvParseBackend("OpenCL", &b));
  EXPECT_EQ(b, KalvBackend::OpenCL);
  EXPECT_TRUE(KalvParseBackend("C++", &b));
  EXPECT_EQ(b, KalvBackend::Cpp);
  EXPECT_FALSE(KalvParseBackend("cuda", &b));
  // A failed parse must leave b untouched, so it still holds Cpp from the "C++" parse.
  EXPECT_FALSE(KalvParseBackend("", &b));
  EXPECT_EQ(b, KalvBackend::Cpp);
  EXPECT_STREQ(KalvBackendName(KalvBackend::OpenCL), "OpenCL");
}

}  // namespace
