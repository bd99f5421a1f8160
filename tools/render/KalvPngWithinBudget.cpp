/*
 * Reads a PNG under a memory limit in three steps: the file's bytes, refused when larger than the
 * limit; its header alone; then, only once the larger of the decode's own need and the caller's
 * later need passes the budget check, the full decode.
 */
#include "KalvPngWithinBudget.h"

#include <algorithm>
#include <vector>

bool KalvReadPngWithinBudget(const std::string& path, const KalvMemoryLimit& limit, const KalvNeedForSize& laterNeed,
                             KalvPngImage& out, std::string& error, KalvPngSourceFormat* format) {
    std::vector<uint8_t> bytes;
    if (!KalvReadFileBytes(path, limit.bytes, bytes, error)) return false;
    KalvPngHeader header;
    if (!KalvReadPngHeader(bytes.data(), bytes.size(), header, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    uint64_t need = KalvPngLoadNeed(header.width, header.height, header.decodedDepth, bytes.size());
    // An empty laterNeed adds nothing, so only the decode's own need is checked.
    if (laterNeed) need = std::max(need, laterNeed(header.width, header.height));
    if (!KalvCheckMemoryBudget(("'" + path + "', a frame").c_str(), header.width, header.height, need, limit, error))
        return false;
    if (!KalvDecodePng(bytes.data(), bytes.size(), out, error, format)) {
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}
