// PNG encode/decode of straight (not premultiplied) RGBA sample codes.
// Every PNG colour type and bit depth is read and normalised to RGBA at 8 or
// 16 bits; writing produces 8- or 16-bit RGBA (RGB when every pixel is opaque).
// Codes are taken as stored: no gamma or colour-profile conversion, since the
// effect's own working-space control decides how the values are interpreted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KalvPngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;               // 8 or 16: the range of the codes below
    std::vector<uint16_t> samples;  // R, G, B, A per pixel, rows top to bottom, straight alpha

    uint32_t maxCode() const { return bitDepth == 16 ? 65535u : 255u; }
};

// What the file held before normalisation (for messages).
struct KalvPngSourceFormat {
    int bitDepth = 0;        // as stored: 1, 2, 4, 8 or 16
    bool hasColour = false;  // RGB or palette rather than grey
    bool hasAlpha = false;   // alpha channel or transparency chunk
};

// Largest frame accepted on read, so a hostile header cannot ask for gigabytes.
constexpr uint32_t kKalvPngMaxSide = 32768;
constexpr uint64_t kKalvPngMaxPixels = uint64_t(1) << 27;

bool KalvDecodePng(const uint8_t* data, size_t size, KalvPngImage& out, std::string& error,
                   KalvPngSourceFormat* format = nullptr);
bool KalvEncodePng(const KalvPngImage& image, std::vector<uint8_t>& out, std::string& error);

bool KalvReadPngFile(const std::string& path, KalvPngImage& out, std::string& error,
                     KalvPngSourceFormat* format = nullptr);
bool KalvWritePngFile(const std::string& path, const KalvPngImage& image, std::string& error);
