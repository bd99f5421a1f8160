/*
 * Estimates peak memory for loading, rendering and writing frames from their dimensions alone. It
 * also finds the limit to check those needs against: either --max-memory, or the tightest of
 * MemAvailable, the RLIMIT_AS headroom and the cgroup headroom, read from proc files under a root
 * directory. The check functions compare a need with a limit and word the refusal. KalvFormatBytes
 * and KalvParseByteSize convert sizes for messages and for the option.
 */
#include "KalvMemoryBudget.h"

#include "KalvCgroupMemory.h"
#include "KalvDecimal.h"
#include "KalvPng.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

namespace {

constexpr uint64_t kFloatPixel = 16;  // float RGBA
constexpr uint64_t kCodePixel = 8;    // uint16 RGBA codes

// The value in kB of a "Name:   1234 kB" line, in bytes.
bool ParseKbLine(const std::string& text, const char* name, uint64_t& bytes) {
    // Prefixing both the key and the text with "\n" matches the name only at the start of a line,
    // including the first line. A name that merely ends with it, such as "XMemAvailable:", cannot
    // match.
    const std::string key = std::string("\n") + name + ":";
    const std::string padded = "\n" + text;
    const size_t at = padded.find(key);
    if (at == std::string::npos) return false;
    size_t p = at + key.size();
    while (p < padded.size() && (padded[p] == ' ' || padded[p] == '\t')) ++p;
    size_t end = p;
    while (end < padded.size() && padded[end] >= '0' && padded[end] <= '9') ++end;
    int64_t kb = 0;
    // The bound INT64_MAX/1024 keeps kb*1024 from overflowing. If no digits follow, the substring
    // is empty and the parser refuses it.
    if (!KalvParseDecimalInteger(padded.substr(p, end - p), 0, INT64_MAX / 1024, kb)) return false;
    // The number must be followed by exactly " kB"; any other unit fails.
    if (padded.compare(end, 3, " kB") != 0) return false;
    bytes = uint64_t(kb) * 1024;
    return true;
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened yields an empty string, which the parsers then refuse.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

uint64_t KalvPngLoadNeed(uint32_t width, uint32_t height, int decodedDepth, uint64_t fileBytes) {
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t rowBytesPerPixel = decodedDepth == 16 ? 8 : 4;
    // Decoding holds the file, the decoded rows and the codes at once. At 1000x1000, depth 8 and a
    // 1 MB file, that is 1e6 + 1e6*(4+8) = 13e6 bytes.
    const uint64_t decoding = fileBytes + pixels * (rowBytesPerPixel + kCodePixel);
    const uint64_t converting = pixels * (kCodePixel + kFloatPixel);
    // Decoding and converting are separate phases, so the peak is the larger of the two.
    return std::max(decoding, converting);
}

uint64_t KalvFrameRenderNeed(uint32_t width, uint32_t height, bool haloRuns, bool deviceCopies, int outputDepth) {
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t buffers = haloRuns ? 6 : 4;  // source, output, pass 1, pass 2 (+ halo H, halo V)
    // For example, 1920x1080 with the halo on OpenCL needs 2073600*16*6*2 = 398131200 bytes.
    const uint64_t rendering = pixels * kFloatPixel * buffers * (deviceCopies ? 2 : 1);
    // Rendering and writing are separate peaks, so only the larger counts.
    return std::max(rendering, KalvFrameWriteNeed(width, height, outputDepth));
}

uint64_t KalvFrameWriteNeed(uint32_t width, uint32_t height, int outputDepth) {
    const uint64_t pixels = uint64_t(width) * height;
    // RGBA rows: an opaque frame is written as RGB, which takes less.
    const uint64_t rowBytes = uint64_t(width) * (outputDepth == 16 ? 8 : 4);
    // The terms are the float frame plus its codes, the packed rows, the PNG file bound and the
    // encoder state, all held together.
    return pixels * (kFloatPixel + kCodePixel) + rowBytes * height + KalvPngFileBound(rowBytes, height) +
           KalvPngEncoderStateBytes(rowBytes, height);
}

bool KalvParseMemAvailable(const std::string& meminfo, uint64_t& bytes) {
    return ParseKbLine(meminfo, "MemAvailable", bytes);
}

bool KalvParseVmSize(const std::string& status, uint64_t& bytes) { return ParseKbLine(status, "VmSize", bytes); }

uint64_t KalvAddressSpaceHeadroom(uint64_t limitBytes, uint64_t currentBytes) {
    // Saturates at zero when the process already uses more than the limit, instead of wrapping
    // around.
    return limitBytes > currentBytes ? limitBytes - currentBytes : 0;
}

bool KalvMachineMemoryLimit(KalvMemoryLimit& limit, std::string& error, const std::string& root) {
    // Ensures base ends in '/' so the "proc/..." paths join correctly; an empty root becomes "/".
    const std::string base = root.empty() || root.back() != '/' ? root + "/" : root;
    bool known = false;
    // Each source that is known and tighter than the ones before sets the limit.
    const auto offer = [&](uint64_t bytes, const std::string& source) {
        // The first known source always sets the limit; a later one replaces it only when strictly
        // smaller.
        if (known && bytes >= limit.bytes) return;
        limit.bytes = bytes;
        limit.source = source;
        known = true;
    };
    uint64_t available = 0;
    if (KalvParseMemAvailable(ReadSmallFile(base + "proc/meminfo"), available)) offer(available, "available memory");
    rlimit as{};
    // When there is no address-space limit (RLIM_INFINITY), this source contributes nothing.
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        uint64_t current = 0;
        // Without the current size the whole limit is the best estimate.
        KalvParseVmSize(ReadSmallFile(base + "proc/self/status"), current);
        offer(KalvAddressSpaceHeadroom(uint64_t(as.rlim_cur), current),
              "address-space limit " + KalvFormatBytes(uint64_t(as.rlim_cur)) + " less " + KalvFormatBytes(current) +
                  " in use");
    }
    KalvCgroupMemory group;
    // When the cgroup files cannot be read, this source is left out and the tighter of the others
    // stands.
    if (KalvReadCgroupMemory(base, group)) {
        offer(group.headroom(), "cgroup limit " + KalvFormatBytes(group.limit) + " less " +
                                    KalvFormatBytes(group.inUse) + " in use, " + group.file);
    }
    // The error is set only when none of the three sources could be read.
    if (!known) error = "cannot tell how much memory is available; give --max-memory";
    return known;
}

bool KalvToolMemoryLimit(uint64_t maxMemory, KalvMemoryLimit& limit, std::string& error) {
    // Zero means --max-memory was not given; KalvParseByteSize never yields zero.
    if (maxMemory == 0) return KalvMachineMemoryLimit(limit, error);
    limit.bytes = maxMemory;
    limit.source = "--max-memory";
    return true;
}

bool KalvCheckMemoryBudget(const char* what, uint32_t width, uint32_t height, uint64_t need,
                           const KalvMemoryLimit& limit, std::string& error) {
    return KalvCheckMemoryNeed(std::string(what) + " of " + std::to_string(width) + "x" + std::to_string(height),
                               need, limit, error);
}

bool KalvCheckMemoryNeed(const std::string& subject, uint64_t need, const KalvMemoryLimit& limit,
                         std::string& error) {
    // A need exactly equal to the limit counts as fitting.
    if (need <= limit.bytes) return true;
    error = subject + " needs " + KalvFormatBytes(need) + " of memory, more than the limit of " +
            KalvFormatBytes(limit.bytes) + " (" + limit.source + "); give --max-memory to change the limit";
    return false;
}

std::string KalvFormatBytes(uint64_t bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // Below 1024, whole bytes are printed; above that the value is divided into KiB and up. 1536
    // gives "1.5 KiB", and 307200 gives "300 KiB".
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // unit < 5 stops at EiB, the table's last entry.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Values under 10 get one decimal place, larger ones none.
    std::snprintf(text, sizeof text, value < 10.0 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

bool KalvParseByteSize(const std::string& text, uint64_t& bytes) {
    int shift = 0;
    std::string digits = text;
    if (!digits.empty()) {
        // Only one trailing letter counts as a suffix. "10KB" ends in 'B', so no shift is applied
        // and the full text fails as digits.
        switch (digits.back()) {
            case 'K': case 'k': shift = 10; break;
            case 'M': case 'm': shift = 20; break;
            case 'G': case 'g': shift = 30; break;
            case 'T': case 't': shift = 40; break;
            default: break;
        }
        if (shift) digits.pop_back();
    }
    int64_t value = 0;
    // lo = 1 refuses zero and negatives, and hi = INT64_MAX >> shift stops the shift from
    // overflowing. For example, "2G" gives 2 << 30 = 2147483648.
    if (!KalvParseDecimalInteger(digits, 1, INT64_MAX >> shift, value)) return false;
    bytes = uint64_t(value) << shift;
    return true;
}
