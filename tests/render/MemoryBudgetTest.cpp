// The memory budget: needs worked out from the frame size, the machine's
// limit, and a hostile header refused before the image is allocated.
#include "KalvMemoryBudget.h"
#include "KalvPng.h"
#include "KalvPngWithinBudget.h"
#include "PngFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// The largest single allocation made through operator new, so a test can
// show that a refused read never asked for a frame-sized block, and the most
// bytes held through it at once, so a test can hold a stage to its count.
namespace {
std::atomic<size_t> gLargestAllocation{0};
std::atomic<size_t> gHeldBytes{0};
std::atomic<size_t> gMostHeldBytes{0};
}  // namespace

// Blocks are held at their usable size, the allocator's rounding included.
void* operator new(size_t size) {
    size_t seen = gLargestAllocation.load();
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const size_t held = gHeldBytes += malloc_usable_size(p);
    size_t most = gMostHeldBytes.load();
    while (held > most && !gMostHeldBytes.compare_exchange_weak(most, held)) {
    }
    return p;
}
// Not inlined: the compiler would pair the free with an operator new it
// cannot see into and warn of a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept {
    if (!p) return;
    gHeldBytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

std::string WriteTemp(const std::vector<uint8_t>& bytes) {
    char pattern[] = "/tmp/kalv_budget_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return {};
    const bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return ok ? std::string(pattern) : std::string();
}

TEST(MemoryBudget, NeedsFollowTheBuffersOfEachStage) {
    const uint64_t mp = 1000 * 1000;
    // Rendering: 16 bytes per pixel per float frame or pass buffer.
    EXPECT_EQ(KalvFrameRenderNeed(1000, 1000, false, false, 8), 64 * mp);   // source, output, pass 1, pass 2
    EXPECT_EQ(KalvFrameRenderNeed(1000, 1000, true, false, 16), 96 * mp);   // + halo H, halo V
    EXPECT_EQ(KalvFrameRenderNeed(1000, 1000, true, true, 8), 192 * mp);    // and a device copy of each
    // A one-pixel frame is dominated by the encoder's fixed overhead: the
    // frame, its codes and row, a file of 80 bytes at most (23 deflated in one
    // IDAT) and the encoder's state (deflate's 256 KiB, four rows of 9 bytes,
    // libpng's 8 KiB output buffer, a row pointer, 256 KiB of overhead).
    EXPECT_EQ(KalvFrameRenderNeed(1, 1, false, false, 16), 16u + 8 + 8 + 80 + (262144 + 36 + 8192 + 8 + 262144));
    // Reading: the file, the decoded rows and the codes, or the codes and the frame.
    EXPECT_EQ(KalvPngLoadNeed(1000, 1000, 8, 20 * mp), 20 * mp + 12 * mp);
    EXPECT_EQ(KalvPngLoadNeed(1000, 1000, 16, 0), 24 * mp);
    EXPECT_EQ(KalvPngLoadNeed(1000, 1000, 8, 0), 24 * mp);
    // A small file can ask for a huge frame: 16384x8192 with the halo is six
    // float buffers of 2 GiB (128 Mi pixels x 16 bytes), 12 GiB, while an 8-bit
    // RGB PNG of that size in one flat colour deflates to about 400 KB.
    EXPECT_EQ(KalvFrameRenderNeed(16384, 8192, true, false, 8), 12 * kGiB);
}

// Writing holds the packed rows, their pointers and the file, reserved once
// at its bound, never a copy of the file as it grows: for rows of noise,
// which do not compress, the encoder stays within what the write need gives
// it beside the frame and the codes.
TEST(MemoryBudget, TheEncoderHoldsNoMoreThanItsCount) {
    KalvPngImage noise;
    noise.width = 512;
    noise.height = 256;
    noise.samples.resize(size_t(noise.width) * noise.height * 4);
    uint32_t state = 2463534242u;
    for (uint16_t& code : noise.samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        code = uint16_t(state & 0xFF);
    }
    const uint64_t rowBytes = uint64_t(noise.width) * 4;  // RGBA: the alpha codes vary
    const uint64_t rows = rowBytes * noise.height;
    const uint64_t bound = KalvPngFileBound(rowBytes, noise.height);

    std::vector<uint8_t> file;
    std::string error;
    const size_t before = gHeldBytes.load();
    gMostHeldBytes = before;
    ASSERT_TRUE(KalvEncodePng(noise, file, error)) << error;
    EXPECT_GT(file.size(), rows) << "noise must not compress";
    EXPECT_LE(file.size(), bound);
    EXPECT_LE(gMostHeldBytes.load() - before, rows + bound + KalvPngEncoderStateBytes(rowBytes, noise.height));
}

// A file is read into one block of its size, as the read's need counts it,
// not grown by doubling with the old and the new copy held at once.
TEST(MemoryBudget, AFileIsReadIntoOneBlockOfItsSize) {
    const std::vector<uint8_t> content(1000000, 7);
    const std::string path = WriteTemp(content);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes;
    std::string error;
    const size_t before = gHeldBytes.load();
    gMostHeldBytes = before;
    ASSERT_TRUE(KalvReadFileBytes(path, UINT64_MAX, bytes, error)) << error;
    EXPECT_TRUE(bytes == content);
    EXPECT_LE(gMostHeldBytes.load() - before, content.size() + 4096) << "the size, rounded up to a page";
    std::remove(path.c_str());
}

TEST(MemoryBudget, MachineLimitPiecesParseTheProcFiles) {
    uint64_t bytes = 0;
    EXPECT_TRUE(KalvParseMemAvailable("MemTotal:       32768000 kB\nMemFree:  1 kB\nMemAvailable:   2048 kB\n", bytes));
    EXPECT_EQ(bytes, 2048u * 1024);
    EXPECT_TRUE(KalvParseVmSize("Name:\tx\nVmPeak:\t  999 kB\nVmSize:\t  512 kB\n", bytes));
    EXPECT_EQ(bytes, 512u * 1024);
    for (const char* bad : {"MemFree: 1 kB\n", "MemAvailable: 12\n", "MemAvailable: x kB\n", "XMemAvailable: 5 kB\n"})
        EXPECT_FALSE(KalvParseMemAvailable(bad, bytes)) << bad;
    EXPECT_EQ(KalvAddressSpaceHeadroom(4 * kGiB, 1 * kGiB), 3 * kGiB);
    EXPECT_EQ(KalvAddressSpaceHeadroom(1 * kGiB, 2 * kGiB), 0u);

    KalvMemoryLimit limit;
    std::string error;
    ASSERT_TRUE(KalvMachineMemoryLimit(limit, error)) << error;
    EXPECT_GT(limit.bytes, 0u);
    EXPECT_FALSE(limit.source.empty());
}

TEST(MemoryBudget, ByteSizesAreDecimalWithBinarySuffixes) {
    const struct {
        const char* text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"1000000", true, 1000000},  {"512M", true, 512 * kMiB}, {"2G", true, 2 * kGiB},
        {"3k", true, 3072},          {"1T", true, kGiB * 1024},  {"0", false, 0},
        {"", false, 0},              {"G", false, 0},            {"1.5G", false, 0},
        {"0x10", false, 0},          {" 2G", false, 0},          {"2GB", false, 0},
        {"-1", false, 0},            {"99999999999T", false, 0},
    };
    for (const auto& c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(KalvParseByteSize(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(MemoryBudget, TheRefusalNamesSizeNeedAndLimit) {
    const KalvMemoryLimit limit{3 * kGiB / 2, "available memory"};
    std::string error;
    EXPECT_TRUE(KalvCheckMemoryBudget("a frame", 100, 50, limit.bytes, limit, error));
    EXPECT_FALSE(KalvCheckMemoryBudget("a frame", 16384, 8192, 12 * kGiB, limit, error));
    EXPECT_EQ(error,
              "a frame of 16384x8192 needs 12 GiB of memory, more than the limit of 1.5 GiB (available memory); "
              "give --max-memory to change the limit");
}

TEST(MemoryBudget, AHostileHeaderIsRefusedBeforeTheImageIsAllocated) {
    const std::string path = WriteTemp(kalv_test::PngWithoutImageData(16384, 8192));
    ASSERT_FALSE(path.empty());
    const KalvMemoryLimit limit{256 * kMiB, "--max-memory"};
    const KalvNeedForSize render = [](uint32_t w, uint32_t h) { return KalvFrameRenderNeed(w, h, true, false, 8); };

    KalvPngImage image;
    std::string error;
    gLargestAllocation = 0;
    EXPECT_FALSE(KalvReadPngWithinBudget(path, limit, render, image, error));
    EXPECT_LT(gLargestAllocation.load(), size_t(1) << 20) << "nothing frame-sized may be allocated";
    EXPECT_EQ(error, "'" + path + "', a frame of 16384x8192 needs 12 GiB of memory, more than the limit of 256 MiB "
                     "(--max-memory); give --max-memory to change the limit");
    EXPECT_EQ(image.samples.size(), 0u);

    // A header within the limit is read on, and fails only for its missing data.
    const KalvMemoryLimit small{256 * kMiB, "--max-memory"};
    const std::string tiny = WriteTemp(kalv_test::PngWithoutImageData(64, 32));
    ASSERT_FALSE(tiny.empty());
    EXPECT_FALSE(KalvReadPngWithinBudget(tiny, small, render, image, error));
    EXPECT_NE(error.find("corrupt PNG data"), std::string::npos) << error;

    // A file larger than the whole limit is refused before it is read.
    const KalvMemoryLimit tight{16, "--max-memory"};
    EXPECT_FALSE(KalvReadPngWithinBudget(tiny, tight, nullptr, image, error));
    EXPECT_NE(error.find("more than the memory limit allows"), std::string::npos) << error;
    std::remove(path.c_str());
    std::remove(tiny.c_str());
}

}  // namespace
