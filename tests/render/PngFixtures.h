// Small PNG files built byte by byte, for tests that need headers the tool's
// own writer would never produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kalv_test {

inline uint32_t PngCrc(const uint8_t* data, size_t size, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

inline void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body) {
    PutBigEndian(out, uint32_t(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian(out, PngCrc(typed.data(), typed.size()) ^ 0xFFFFFFFFu);
}

// A valid signature and header for an 8-bit RGBA image of the given size, an
// empty image-data chunk and the end chunk: a few dozen bytes that claim any size.
inline std::vector<uint8_t> PngWithoutImageData(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBigEndian(ihdr, width);
    PutBigEndian(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, no filter method, no interlace
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", {});
    PutChunk(png, "IEND", {});
    return png;
}

}  // namespace kalv_test
