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

class KalvFileReplacement;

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

// The largest file the encoder can write from `height` rows of `rowBytes`
// packed bytes: deflate's worst case for the filtered rows (libpng's
// PNG_ZLIB_MAX_SIZE) in IDAT chunks, with the signature, IHDR and IEND. The
// encoder reserves this much before it starts, so the file is never copied
// as it grows.
uint64_t KalvPngFileBound(uint64_t rowBytes, uint32_t height);

// Bytes the encoder allocates beside the codes, the packed rows and the file:
// deflate's window, hash chains and pending buffer, libpng's row and output
// buffers, the row pointers, and the small structures with what the
// allocator adds around them.
uint64_t KalvPngEncoderStateBytes(uint64_t rowBytes, uint32_t height);

// The size and the depth of the codes a decode would produce, from the chunks
// before the image data; nothing the size of the image is allocated.
struct KalvPngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int decodedDepth = 8;  // 8 or 16
};
bool KalvReadPngHeader(const uint8_t* data, size_t size, KalvPngHeader& header, std::string& error);

// The bytes of a file, refused (before reading) when it is larger than maxBytes.
bool KalvReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes,
                       std::string& error);

bool KalvReadPngFile(const std::string& path, KalvPngImage& out, std::string& error,
                     KalvPngSourceFormat* format = nullptr);
// Replaces the file as a whole (see KalvAtomicFile.h): a failed write leaves
// whatever stood at `path` untouched and no partial file behind.
bool KalvWritePngFile(const std::string& path, const KalvPngImage& image, std::string& error);
// The same into an output opened before the work (KalvFileReplacement::Begin).
bool KalvWritePngFile(KalvFileReplacement& file, const KalvPngImage& image, std::string& error);
