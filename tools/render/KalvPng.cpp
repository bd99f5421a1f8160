/*
 * Decodes PNG bytes into four samples per pixel at 8 or 16 bits, encodes such samples back to PNG,
 * and reads files under a size cap. Decoding first reads the header with transforms that turn
 * palette, grey, low-depth and tRNS images into RGBA. It then checks the size and the resulting
 * layout, reads every row into one buffer, and widens big-endian 16-bit pairs into samples.
 * Encoding drops alpha when every pixel is fully opaque, packs the samples into big-endian bytes,
 * and deflates into a vector reserved up front to the bound KalvPngFileBound computes. Writing a
 * file hands the encoded bytes to KalvFileReplacement only after encoding has succeeded.
 */
#include "KalvPng.h"

#include "KalvAtomicFile.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

// libpng reports errors by longjmp. A longjmp must never cross a C++ frame that
// owns something with a destructor, so every libpng call that can fail runs in
// a small "guarded" function whose locals are all trivial; the png structures
// and every buffer are owned by RAII objects in the callers, outside the jump.

namespace {

struct PngErrorSink {
    // OnPngError fills this before it jumps, and the callers read it afterwards to append libpng's
    // text to their own message.
    char message[256] = {0};
};

// libpng requires that this callback not return; png_longjmp goes back to the setjmp in whichever
// guarded function made the failing call.
void OnPngError(png_structp png, png_const_charp text) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", text ? text : "unknown error");
    png_longjmp(png, 1);
}

// Warnings (unknown chunks, odd colour profiles) do not affect the pixels.
void OnPngWarning(png_structp, png_const_charp) {}

// Gives e.g. "bad PNG header: <libpng text>", or just "bad PNG header" when libpng left no
// message.
std::string ErrorText(const char* what, const PngErrorSink& sink) {
    std::string text = what;
    if (sink.message[0]) {
        text += ": ";
        text += sink.message;
    }
    return text;
}

// ---- reading ----

struct MemorySource {
    // data and size are the whole PNG; position is how far libpng has read, and it never exceeds
    // size.
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // The remaining byte count is compared instead of position + count, so the test cannot
    // overflow.
    if (count > source->size - source->position) png_error(png, "PNG data ends early");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

class PngReader {
public:
    explicit PngReader(PngErrorSink* sink) {
        // The sink becomes libpng's error pointer, which OnPngError fetches with
        // png_get_error_ptr.
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngReader() {
        // info_ may be null if its creation failed; only the structures that exist are destroyed.
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The source fields describe the file as stored; the out fields and rowBytes describe rows after
// the transforms.
struct ReadHeader {
    png_uint_32 width;
    png_uint_32 height;
    int sourceDepth;
    int sourceColourType;
    bool sourceHasTrns;
    int outDepth;
    int outChannels;
    size_t rowBytes;
};

// Reads the header and sets the transforms that normalise to RGBA. Trivial locals only.
bool ReadHeaderGuarded(png_structp png, png_infop info, MemorySource* source, ReadHeader* header) {
    // setjmp returns nonzero when OnPngError jumps back, and header may then be only partly
    // filled.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, ReadFromMemory);
    // libpng refuses a width or height beyond kKalvPngMaxSide while reading the header, before any
    // row buffer exists.
    png_set_user_limits(png, kKalvPngMaxSide, kKalvPngMaxSide);
    png_read_info(png, info);

    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->sourceDepth = png_get_bit_depth(png, info);
    header->sourceColourType = png_get_color_type(png, info);
    header->sourceHasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    const int type = header->sourceColourType;
    // For example, 8-bit grey with no tRNS is expanded to RGB and then given alpha, ending as 4
    // channels of 8 bits; 1-, 2- and 4-bit grey is widened to 8 bits first.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && header->sourceDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (header->sourceHasTrns) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // A filler of 0xFFFF is opaque at 16 bits, and libpng uses its low byte, 0xFF, at 8 bits.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !header->sourceHasTrns)
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    // Interlaced images are read through all their passes by png_read_image, so rows come out
    // complete.
    png_set_interlace_handling(png);
    // This call is needed so that the depth, channel and row-byte queries below report the
    // transformed layout.
    png_read_update_info(png, info);

    header->outDepth = png_get_bit_depth(png, info);
    header->outChannels = png_get_channels(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadRowsGuarded(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Rows are written through the caller's pointers, so no C++ object in this frame is touched by
    // a jump.
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// ---- writing ----

struct VectorSink {
    std::vector<uint8_t>* bytes;
    bool append(const uint8_t* data, size_t count) noexcept {
        try {
            bytes->insert(bytes->end(), data, data + count);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
};

void WriteToVector(png_structp png, png_bytep data, png_size_t count) {
    auto* sink = static_cast<VectorSink*>(png_get_io_ptr(png));
    if (!sink->append(data, count)) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

class PngWriter {
public:
    explicit PngWriter(PngErrorSink* sink) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngWriter() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    bool ok() const { return png_ && info_; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

bool WriteGuarded(png_structp png, png_infop info, VectorSink* sink, png_uint_32 width, png_uint_32 height,
                  int depth, int colourType, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, sink, WriteToVector, FlushNothing);
    // Chosen by measurement on 1920x1080 frames. The print look's grain leaves
    // deflate's string search little to find, so the default settings spent
    // most of their time searching: the Paeth filter with run-length matching
    // writes the look in a fifth to a ninth of the time, within 4 % of the
    // default size (smooth synthetic frames such as the bare test card grow
    // by up to half). The compression level makes no difference to it.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemError(const char* what, const std::string& path) {
    return std::string(what) + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

bool KalvDecodePng(const uint8_t* data, size_t size, KalvPngImage& out, std::string& error,
                   KalvPngSourceFormat* format) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    PngErrorSink sink;
    PngReader reader(&sink);
    if (!reader.ok()) {
        error = "cannot start the PNG decoder (out of memory)";
        return false;
    }
    MemorySource source{data, size, 0};
    ReadHeader header{};
    if (!ReadHeaderGuarded(reader.png(), reader.info(), &source, &header)) {
        error = ErrorText("bad PNG header", sink);
        return false;
    }
    // The product is formed in 64 bits, so a large width times a large height cannot wrap before
    // the comparison.
    if (header.width == 0 || header.height == 0 ||
        uint64_t(header.width) * header.height > kKalvPngMaxPixels) {
        error = "PNG size " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                " is outside the supported range";
        return false;
    }
    // The sample loop below assumes 4 channels and exactly width × 4 × bytes-per-sample per row,
    // e.g. width 100 at 16 bits gives 800.
    if (header.outChannels != 4 || (header.outDepth != 8 && header.outDepth != 16) ||
        header.rowBytes != size_t(header.width) * 4 * (header.outDepth / 8)) {
        error = "unsupported PNG pixel format";
        return false;
    }

    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows;
    try {
        bytes.resize(header.rowBytes * header.height);
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        error = "out of memory reading the PNG";
        return false;
    }
    // Each row pointer points into the single contiguous buffer at its row's offset.
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = bytes.data() + header.rowBytes * y;
    if (!ReadRowsGuarded(reader.png(), reader.info(), rows.data())) {
        error = ErrorText("corrupt PNG data", sink);
        return false;
    }

    const size_t count = size_t(header.width) * header.height * 4;
    out.width = header.width;
    out.height = header.height;
    out.bitDepth = header.outDepth;
    out.samples.resize(count);
    if (header.outDepth == 16) {
        // PNG stores 16-bit samples big-endian, so the bytes 0x12, 0x34 become 0x1234.
        for (size_t i = 0; i < count; ++i) out.samples[i] = uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    } else {
        for (size_t i = 0; i < count; ++i) out.samples[i] = bytes[i];
    }
    if (format) {
        format->bitDepth = header.sourceDepth;
        format->hasColour = (header.sourceColourType & PNG_COLOR_MASK_COLOR) != 0;
        // A tRNS chunk counts as alpha even though the stored colour type has no alpha bit.
        format->hasAlpha = (header.sourceColourType & PNG_COLOR_MASK_ALPHA) != 0 || header.sourceHasTrns;
    }
    return true;
}

bool KalvEncodePng(const KalvPngImage& image, std::vector<uint8_t>& out, std::string& error) {
    if (image.bitDepth != 8 && image.bitDepth != 16) {
        error = "PNG bit depth must be 8 or 16";
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > PNG_UINT_31_MAX || image.height > PNG_UINT_31_MAX ||
        image.samples.size() != size_t(image.width) * image.height * 4) {
        error = "image size does not match its samples";
        return false;
    }
    const uint32_t maxCode = image.maxCode();
    bool opaque = true;
    // Scans only the alpha samples, every fourth starting at index 3, and stops at the first one
    // below the depth's maximum code.
    for (size_t i = 3; i < image.samples.size() && opaque; i += 4) opaque = image.samples[i] == maxCode;
    // Every sample is checked before packing, so a code out of range fails the encode instead of
    // being written.
    for (uint16_t code : image.samples) {
        if (code > maxCode) {
            error = "sample code out of range for the bit depth";
            return false;
        }
    }

    // An opaque 1920-wide 8-bit image packs 3 channels, giving rowBytes of 5760.
    const size_t channels = opaque ? 3 : 4;
    const size_t bytesPerSample = size_t(image.bitDepth / 8);
    const size_t rowBytes = size_t(image.width) * channels * bytesPerSample;
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows;
    try {
        bytes.resize(rowBytes * image.height);
        rows.resize(image.height);
    } catch (const std::bad_alloc&) {
        error = "out of memory writing the PNG";
        return false;
    }
    size_t o = 0;
    const size_t pixels = size_t(image.width) * image.height;
    for (size_t p = 0; p < pixels; ++p) {
        // With 3 channels, the fourth sample of each pixel (alpha) is skipped.
        for (size_t c = 0; c < channels; ++c) {
            const uint16_t code = image.samples[p * 4 + c];
            if (bytesPerSample == 2) {
                bytes[o++] = uint8_t(code >> 8);
                bytes[o++] = uint8_t(code & 0xFF);
            } else {
                bytes[o++] = uint8_t(code);
            }
        }
    }
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = bytes.data() + rowBytes * y;

    PngErrorSink sink;
    PngWriter writer(&sink);
    if (!writer.ok()) {
        error = "cannot start the PNG encoder (out of memory)";
        return false;
    }
    std::vector<uint8_t> encoded;
    try {
        // Reserved whole: growing by doubling would hold the old and the new
        // copy at once, up to three times the file, which the budget does not count.
        encoded.reserve(size_t(KalvPngFileBound(rowBytes, image.height)));
    } catch (const std::bad_alloc&) {
        error = "out of memory writing the PNG";
        return false;
    }
    VectorSink vectorSink{&encoded};
    const int colourType = opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    if (!WriteGuarded(writer.png(), writer.info(), &vectorSink, image.width, image.height, image.bitDepth, colourType,
                      rows.data())) {
        error = ErrorText("PNG encoding failed", sink);
        return false;
    }
    // out is replaced only after encoding succeeds; on failure it keeps its previous contents.
    out.swap(encoded);
    return true;
}

uint64_t KalvPngFileBound(uint64_t rowBytes, uint32_t height) {
    // For rowBytes 5760 and height 1080, filtered is 1080 × 5761 = 6,221,880 bytes before deflate.
    const uint64_t filtered = uint64_t(height) * (rowBytes + 1);  // a filter byte per row
    const uint64_t deflated = PNG_ZLIB_MAX_SIZE(filtered);
    // The + 1 counts the last, partly filled chunk; each chunk costs 12 bytes for its length, type
    // and CRC.
    const uint64_t idatChunks = deflated / PNG_ZBUF_SIZE + 1;  // libpng writes IDAT in buffers of this size
    // The IHDR chunk is 25 bytes: 13 bytes of data plus 12 for its length, type and CRC.
    return 8 /*signature*/ + 25 /*IHDR*/ + 12 * idatChunks + deflated + 12 /*IEND*/;
}

uint64_t KalvPngEncoderStateBytes(uint64_t rowBytes, uint32_t height) {
    // zlib's deflate at libpng's defaults (window bits 15, memory level 8):
    // (1 << (windowBits + 2)) + (1 << (memLevel + 9)).
    const uint64_t deflate = (uint64_t(1) << 17) + (uint64_t(1) << 17);
    // libpng's current, previous, trial and test rows, each with its filter byte.
    const uint64_t rowBuffers = 4 * (rowBytes + 1);
    // One pointer per row, as the caller builds for png_write_image.
    const uint64_t rowPointers = uint64_t(height) * sizeof(png_bytep);
    // The structures, the pages the allocator rounds large blocks up to, and
    // the padding it adds each time the heap grows (128 KiB).
    const uint64_t overhead = uint64_t(1) << 18;
    // libpng's output buffer of PNG_ZBUF_SIZE is counted alongside the deflate state, row buffers,
    // row pointers and overhead.
    return deflate + rowBuffers + PNG_ZBUF_SIZE + rowPointers + overhead;
}

bool KalvReadPngHeader(const uint8_t* data, size_t size, KalvPngHeader& header, std::string& error) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    PngErrorSink sink;
    PngReader reader(&sink);
    if (!reader.ok()) {
        error = "cannot start the PNG decoder (out of memory)";
        return false;
    }
    MemorySource source{data, size, 0};
    ReadHeader read{};
    if (!ReadHeaderGuarded(reader.png(), reader.info(), &source, &read)) {
        error = ErrorText("bad PNG header", sink);
        return false;
    }
    header.width = read.width;
    header.height = read.height;
    // After the transforms a 16-bit image stays 16 bits and every other depth becomes 8.
    header.decodedDepth = read.outDepth == 16 ? 16 : 8;
    return true;
}

bool KalvReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes,
                       std::string& error) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = SystemError("cannot open", path);
        return false;
    }
    struct stat info;
    // The size from fstat is used only for regular files; for pipes and other streams, the limit
    // is enforced chunk by chunk while reading.
    const bool regular = fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode);
    // An oversized regular file is refused before any memory is reserved.
    if (regular && uint64_t(info.st_size) > maxBytes) {
        error = "'" + path + "' is " + std::to_string(uint64_t(info.st_size)) +
                " bytes, more than the memory limit allows";
        return false;
    }
    bytes.clear();
    try {
        // Reserved at the file's size, which is what the budget counts: growing
        // by doubling would hold the old and the new copy at once.
        if (regular) bytes.reserve(size_t(info.st_size));
    } catch (const std::bad_alloc&) {
        error = "out of memory reading '" + path + "'";
        return false;
    }
    // 64 KiB at a time, read into a buffer on the stack.
    uint8_t chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got > 0) {
            // The limit is checked again on every chunk, which covers streams and files that grow
            // after fstat.
            if (bytes.size() + got > maxBytes) {
                error = "'" + path + "' is larger than the memory limit allows";
                return false;
            }
            try {
                bytes.insert(bytes.end(), chunk, chunk + got);
            } catch (const std::bad_alloc&) {
                error = "out of memory reading '" + path + "'";
                return false;
            }
        }
        // A short read means end of file or an error; ferror below tells the two apart.
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file.get())) {
        error = SystemError("cannot read", path);
        return false;
    }
    return true;
}

bool KalvReadPngFile(const std::string& path, KalvPngImage& out, std::string& error, KalvPngSourceFormat* format) {
    std::vector<uint8_t> bytes;
    // Reading here has no size limit; a caller that needs one can use KalvReadFileBytes directly.
    if (!KalvReadFileBytes(path, UINT64_MAX, bytes, error)) return false;
    if (!KalvDecodePng(bytes.data(), bytes.size(), out, error, format)) {
        // The decoder's message gets the path in front so the user can see which file failed.
        error = "'" + path + "': " + error;
        return false;
    }
    return true;
}

bool KalvWritePngFile(KalvFileReplacement& file, const KalvPngImage& image, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!KalvEncodePng(image, bytes, error)) return false;
    return file.CommitBytes(bytes.data(), bytes.size(), error);
}

bool KalvWritePngFile(const std::string& path, const KalvPngImage& image, std::string& error) {
    KalvFileReplacement file;
    // Begin must succeed before anything is encoded; the && skips encoding and committing when it
    // fails.
    return file.Begin(path, error) && KalvWritePngFile(file, image, error);
}
