/*
 * Tests the Kalv PNG encoder, decoder and premultiplied-alpha conversion. Sweep builds test
 * images, which are round-tripped through KalvEncodePng and KalvDecodePng and through
 * KalvPngToPremultiplied and KalvPremultipliedToPng at 8 and 16 bits. RawEncode is a separate
 * libpng writer. It produces grey, palette, colour-key, low-depth and interlaced files so the
 * decoder's expansion of each to interleaved RGBA samples can be checked. The last tests feed
 * broken bytes and bad paths and require a false return with a non-empty message.
 */
#include "KalvAlphaConvert.h"
#include "KalvPng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- a minimal independent PNG writer, to produce formats the tool never writes ----

struct RawSink {
    // Points at the caller's output vector; RawWrite appends to it, so the vector must outlive the
    // whole write.
    std::vector<uint8_t>* bytes;
};

// libpng write callback: the sink comes back through the io pointer that png_set_write_fn stored,
// and each block of n bytes is appended in order.
void RawWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<RawSink*>(png_get_io_ptr(png));
    sink->bytes->insert(sink->bytes->end(), data, data + n);
}
// Nothing is buffered outside the vector, so flushing has nothing to do.
void RawFlush(png_structp) {}

// colours fill the PLTE chunk; alphas, when given, become a tRNS chunk whose alphaCount entries
// cover the first palette indices, leaving later indices opaque.
struct RawPalette {
    const png_color* colours;
    int count;
    const png_byte* alphas;  // tRNS entries, may be null
    int alphaCount;
};

// libpng reports errors by longjmp to the setjmp point. With setjmp in its own function, an error
// lands here and returns false, and the jump never crosses RawEncode's vectors.
bool RawEncodeGuarded(png_structp png, png_infop info, RawSink* sink, int w, int h, int depth, int type,
                      const RawPalette* palette, int interlace, const png_color_16* colourKey, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, sink, RawWrite, RawFlush);
    png_set_IHDR(png, info, w, h, depth, type, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Needed for interlaced output, so that png_write_image takes full rows and writes every Adam7
    // pass from them.
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    if (palette) {
        png_set_PLTE(png, info, palette->colours, palette->count);
        if (palette->alphas) png_set_tRNS(png, info, palette->alphas, palette->alphaCount, nullptr);
    }
    if (colourKey) png_set_tRNS(png, info, nullptr, 0, colourKey);  // grey or RGB: one colour is transparent
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Rows are given as packed bytes exactly as PNG stores them (big-endian 16-bit).
std::vector<uint8_t> RawEncode(int w, int h, int depth, int type, std::vector<std::vector<uint8_t>> rows,
                               const RawPalette* palette = nullptr, int interlace = PNG_INTERLACE_NONE,
                               const png_color_16* colourKey = nullptr) {
    // rows is taken by value, so the row pointers collected below stay valid for the whole encode.
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    RawSink sink{&out};
    const bool ok = RawEncodeGuarded(png, info, &sink, w, h, depth, type, palette, interlace, colourKey,
                                     pointers.data());
    // Both structs are destroyed whatever the outcome. A failure is only recorded by EXPECT_TRUE,
    // and whatever bytes were written are still returned.
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok);
    return out;
}

// The decoder's error text becomes the failure message; on failure the test goes on with whatever
// image holds.
KalvPngImage Decode(const std::vector<uint8_t>& bytes, KalvPngSourceFormat* format = nullptr) {
    KalvPngImage image;
    std::string error;
    EXPECT_TRUE(KalvDecodePng(bytes.data(), bytes.size(), image, error, format)) << error;
    return image;
}

std::vector<uint16_t> Px(uint16_t r, uint16_t g, uint16_t b, uint16_t a) { return {r, g, b, a}; }

// Samples are interleaved RGBA, so pixel index starts at sample index*4.
std::vector<uint16_t> PixelAt(const KalvPngImage& image, size_t index) {
    return {image.samples.begin() + index * 4, image.samples.begin() + index * 4 + 4};
}

// A 16x16 image whose samples sweep the whole code range, with alpha 0,
// 1, a partial value and full among them.
KalvPngImage Sweep(int depth) {
    // The products wrap in uint32 and the modulo by maxCode+1 keeps every sample a valid code.
    // Alpha cycles through 0, 1, a third of maxCode and maxCode, one value per pixel.
    KalvPngImage image;
    image.width = 16;
    image.height = 16;
    image.bitDepth = depth;
    const uint32_t maxCode = image.maxCode();
    const uint32_t alphas[4] = {0, 1, maxCode / 3, maxCode};
    for (uint32_t i = 0; i < 256; ++i) {
        image.samples.push_back(uint16_t((i * 2654435761u) % (maxCode + 1)));
        image.samples.push_back(uint16_t((i * 40503u + 7u) % (maxCode + 1)));
        image.samples.push_back(uint16_t(maxCode - (i * 97u) % (maxCode + 1)));
        image.samples.push_back(uint16_t(alphas[i % 4]));
    }
    return image;
}

class PngDepth : public ::testing::TestWithParam<int> {};

// The sweep has varying alpha and unequal channels, so the decoder must report both alpha and
// colour for the written file.
TEST_P(PngDepth, EncodeDecodeKeepsEveryCode) {
    const KalvPngImage original = Sweep(GetParam());
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(KalvEncodePng(original, bytes, error)) << error;
    KalvPngSourceFormat format;
    const KalvPngImage back = Decode(bytes, &format);
    EXPECT_EQ(back.width, 16u);
    EXPECT_EQ(back.height, 16u);
    EXPECT_EQ(back.bitDepth, GetParam());
    EXPECT_EQ(back.samples, original.samples);
    EXPECT_EQ(format.bitDepth, GetParam());
    EXPECT_TRUE(format.hasAlpha);
    EXPECT_TRUE(format.hasColour);
}

// Alpha must equal code/maxCode exactly, and colour must equal the straight value times alpha
// within 1e-7. Converting back must restore every code, even under alpha 1, except pixels with
// alpha 0.
TEST_P(PngDepth, PremultipliedRoundTripKeepsColourWhereAlphaIsNotZero) {
    const KalvPngImage original = Sweep(GetParam());
    KalvFrame frame;
    KalvPngToPremultiplied(original, frame);
    const float maxCode = float(original.maxCode());
    for (size_t p = 0; p < 256; ++p) {
        const float a = float(original.samples[p * 4 + 3]) / maxCode;
        ASSERT_FLOAT_EQ(frame.rgba[p * 4 + 3], a);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(frame.rgba[p * 4 + c], float(original.samples[p * 4 + c]) / maxCode * a, 1e-7f);
    }
    KalvPngImage back;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(frame, GetParam(), back, error)) << error;
    for (size_t p = 0; p < 256; ++p) {
        const std::vector<uint16_t> got = PixelAt(back, p);
        if (original.samples[p * 4 + 3] == 0) {
            EXPECT_EQ(got, Px(0, 0, 0, 0)) << "pixel " << p;  // colour under alpha 0 is meaningless
        } else {
            EXPECT_EQ(got, PixelAt(original, p)) << "pixel " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PngDepth, ::testing::Values(8, 16));

// The colour is divided by alpha before scaling. For pixel 2, alpha 0.75*255 = 191.25 gives 191,
// red 0.75/0.75 = 1 gives 255, and blue 0.375/0.75 = 0.5 gives 127.5, which rounds to 128. At 16
// bits, 0.5*65535 = 32767.5 gives 32768 and 0.2*65535 gives 13107.
TEST(PngAlpha, PartialAlphaIsPremultipliedAndDividedBack) {
    KalvFrame frame(3, 1);
    const float in[12] = {0.25f, 0.1f, 0.0f, 0.5f,    // half alpha: straight (0.5, 0.2, 0)
                          0.3f, 0.3f, 0.3f, 0.0f,     // alpha 0 with stray colour
                          0.75f, 0.0f, 0.375f, 0.75f};  // straight (1, 0, 0.5)
    std::copy(in, in + 12, frame.rgba.begin());
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(frame, 8, png, error));
    EXPECT_EQ(PixelAt(png, 0), Px(128, 51, 0, 128));  // 0.5*255 rounds to 128, 0.2*255 = 51
    EXPECT_EQ(PixelAt(png, 1), Px(0, 0, 0, 0));
    EXPECT_EQ(PixelAt(png, 2), Px(255, 0, 128, 191));
    ASSERT_TRUE(KalvPremultipliedToPng(frame, 16, png, error));
    EXPECT_EQ(PixelAt(png, 0), Px(32768, 13107, 0, 32768));
}

// Pixel 1 has its alpha clamped to 1, so colour is used as is: 0.9*255 = 229.5 gives 230 and
// 0.1*255 = 25.5 gives 26. NaN becomes 0, and a depth of 12 is refused.
TEST(PngAlpha, OutOfRangeAndNonFiniteValuesAreClamped) {
    KalvFrame frame(2, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[8] = {1.5f, -0.2f, nan, 1.0f,  // opaque: clamps to 255, 0, 0
                         0.9f, 0.1f, 0.2f, 2.0f};  // alpha above 1 counts as 1
    std::copy(in, in + 8, frame.rgba.begin());
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(frame, 8, png, error));
    EXPECT_EQ(PixelAt(png, 0), Px(255, 0, 0, 255));
    EXPECT_EQ(PixelAt(png, 1), Px(230, 26, 51, 255));
    EXPECT_FALSE(KalvPremultipliedToPng(frame, 12, png, error));
}

// With every alpha at 255 the encoder leaves alpha out, and the decoder fills it back with 255, so
// the samples still compare equal.
TEST(PngWrite, OpaqueImagesAreWrittenWithoutAlpha) {
    KalvPngImage image;
    image.width = 2;
    image.height = 1;
    image.bitDepth = 8;
    image.samples = {10, 20, 30, 255, 40, 50, 60, 255};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(KalvEncodePng(image, bytes, error));
    KalvPngSourceFormat format;
    EXPECT_EQ(Decode(bytes, &format).samples, image.samples);
    EXPECT_FALSE(format.hasAlpha);
}

// Three refusals: a sample count other than width*height*4 (12 against 16), a sample above the
// depth's range, and an unsupported depth of 4.
TEST(PngWrite, RejectsInconsistentImages) {
    KalvPngImage image;
    image.width = 2;
    image.height = 2;
    image.samples.assign(12, 0);  // one pixel short
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(KalvEncodePng(image, bytes, error));
    image.samples.assign(16, 0);
    image.samples[5] = 300;  // above 255 at depth 8
    EXPECT_FALSE(KalvEncodePng(image, bytes, error));
    image.samples[5] = 0;
    image.bitDepth = 4;
    EXPECT_FALSE(KalvEncodePng(image, bytes, error));
}

// ---- reading every stored format ----

TEST(PngRead, GreyEightBitBecomesOpaqueRgb) {
    // The grey value is copied into all three channels and alpha becomes 255; hasColour stays
    // false for a grey source.
    const auto bytes = RawEncode(2, 1, 8, PNG_COLOR_TYPE_GRAY, {{0, 200}});
    KalvPngSourceFormat format;
    const KalvPngImage image = Decode(bytes, &format);
    EXPECT_EQ(image.bitDepth, 8);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{0, 0, 0, 255, 200, 200, 200, 255}));
    EXPECT_FALSE(format.hasColour);
    EXPECT_FALSE(format.hasAlpha);
}

TEST(PngRead, GreyAlphaSixteenBit) {
    // Samples are big-endian pairs: 0x12,0x34 is grey 0x1234 and 0x80,0x01 is alpha 0x8001.
    const auto bytes = RawEncode(1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, {{0x12, 0x34, 0x80, 0x01}});
    const KalvPngImage image = Decode(bytes);
    EXPECT_EQ(image.bitDepth, 16);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{0x1234, 0x1234, 0x1234, 0x8001}));
}

TEST(PngRead, RgbSixteenBitWithoutAlphaGetsFullAlpha) {
    const auto bytes = RawEncode(1, 1, 16, PNG_COLOR_TYPE_RGB, {{0xAB, 0xCD, 0x00, 0x01, 0xFF, 0xFE}});
    const KalvPngImage image = Decode(bytes);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{0xABCD, 0x0001, 0xFFFE, 0xFFFF}));
}

TEST(PngRead, OneBitGreyIsScaledToFullRange) {
    // 8 pixels in one byte: 1010 0000
    const auto bytes = RawEncode(8, 1, 1, PNG_COLOR_TYPE_GRAY, {{0xA0}});
    const KalvPngImage image = Decode(bytes);
    EXPECT_EQ(PixelAt(image, 0), Px(255, 255, 255, 255));
    EXPECT_EQ(PixelAt(image, 1), Px(0, 0, 0, 255));
    EXPECT_EQ(PixelAt(image, 2), Px(255, 255, 255, 255));
}

TEST(PngRead, PaletteWithTransparencyBecomesRgba) {
    const png_color colours[2] = {{255, 0, 0}, {0, 0, 255}};
    const png_byte alphas[1] = {64};
    const RawPalette palette{colours, 2, alphas, 1};
    // Index 0 is red with tRNS alpha 64; index 1 has no tRNS entry and reads fully opaque.
    const auto bytes = RawEncode(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {{0, 1}}, &palette);
    KalvPngSourceFormat format;
    const KalvPngImage image = Decode(bytes, &format);
    EXPECT_EQ(image.samples, (std::vector<uint16_t>{255, 0, 0, 64, 0, 0, 255, 255}));
    EXPECT_TRUE(format.hasAlpha);
    EXPECT_TRUE(format.hasColour);
}

// A tRNS chunk on a grey or RGB image names one colour as transparent:
// pixels of exactly that colour read with alpha 0, all others opaque.
TEST(PngRead, ColourKeyMakesThatColourTransparent) {
    // In "grey 2", 0x1B packs codes 0, 1, 2, 3, which scale by 85. The key 2 is matched against
    // the stored code, so the pixel that reads 170 gets alpha 0. In the RGB cases all three
    // channels must match: the pixel one blue code off stays opaque.
    struct Case {
        const char* what;
        int depth, type;
        png_color_16 key;  // index, red, green, blue, grey
        std::vector<uint8_t> row;
        std::vector<uint16_t> samples;
    } cases[] = {
        {"grey 8", 8, PNG_COLOR_TYPE_GRAY, {0, 0, 0, 0, 200}, {0, 200, 201},
         {0, 0, 0, 255, 200, 200, 200, 0, 201, 201, 201, 255}},
        {"grey 2", 2, PNG_COLOR_TYPE_GRAY, {0, 0, 0, 0, 2}, {0x1B},  // codes 0, 1, 2, 3
         {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}},
        {"grey 16", 16, PNG_COLOR_TYPE_GRAY, {0, 0, 0, 0, 0x1234}, {0x12, 0x34, 0x12, 0x35},
         {0x1234, 0x1234, 0x1234, 0, 0x1235, 0x1235, 0x1235, 0xFFFF}},
        {"rgb 8", 8, PNG_COLOR_TYPE_RGB, {0, 10, 20, 30, 0}, {10, 20, 30, 10, 20, 31, 30, 20, 10},
         {10, 20, 30, 0, 10, 20, 31, 255, 30, 20, 10, 255}},
        {"rgb 16", 16, PNG_COLOR_TYPE_RGB, {0, 0xABCD, 0x0001, 0xFFFE, 0},
         {0xAB, 0xCD, 0x00, 0x01, 0xFF, 0xFE, 0xAB, 0xCD, 0x00, 0x02, 0xFF, 0xFE},
         {0xABCD, 0x0001, 0xFFFE, 0, 0xABCD, 0x0002, 0xFFFE, 0xFFFF}},
    };
    for (const Case& c : cases) {
        // Each case is one row; its width comes from the expected RGBA sample count.
        const int pixels = int(c.samples.size() / 4);
        const auto bytes = RawEncode(pixels, 1, c.depth, c.type, {c.row}, nullptr, PNG_INTERLACE_NONE, &c.key);
        KalvPngSourceFormat format;
        const KalvPngImage image = Decode(bytes, &format);
        EXPECT_EQ(image.samples, c.samples) << c.what;
        EXPECT_TRUE(format.hasAlpha) << c.what;
    }
}

// 11x9 is not a multiple of the 8x8 Adam7 block, so the passes cover partial blocks and the
// decoder must place each pixel back.
TEST(PngRead, InterlacedImagesAreReassembled) {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint16_t> expected;
    for (int y = 0; y < 9; ++y) {
        rows.emplace_back();
        for (int x = 0; x < 11; ++x) {
            const uint8_t v = uint8_t(y * 11 + x);
            rows.back().insert(rows.back().end(), {v, uint8_t(255 - v), uint8_t(v * 2), uint8_t(v + 10)});
            expected.insert(expected.end(), {v, uint16_t(255 - v), uint16_t(uint8_t(v * 2)), uint16_t(v + 10)});
        }
    }
    const auto bytes = RawEncode(11, 9, 8, PNG_COLOR_TYPE_RGB_ALPHA, rows, nullptr, PNG_INTERLACE_ADAM7);
    EXPECT_EQ(Decode(bytes).samples, expected);
}

// ---- failures are reported, not crashed on ----

TEST(PngRead, BrokenDataFailsWithAMessage) {
    // The broken inputs are cut from a valid encode of Sweep(8).
    const KalvPngImage good = Sweep(8);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(KalvEncodePng(good, bytes, error));

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"not a png", std::vector<uint8_t>(64, 'x')});
    // 20 bytes hold the 8-byte signature and only part of the 25-byte IHDR chunk.
    cases.push_back({"header only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)});
    // Dropping 40 bytes removes the 12-byte IEND chunk and cuts into the image data.
    cases.push_back({"truncated data", std::vector<uint8_t>(bytes.begin(), bytes.end() - 40)});
    std::vector<uint8_t> flipped = bytes;
    flipped[flipped.size() / 2] ^= 0x5A;  // inside the compressed data: CRC or zlib error
    cases.push_back({"corrupt data", flipped});

    for (const Case& c : cases) {
        KalvPngImage image;
        // Cleared so that each case must produce its own message.
        error.clear();
        EXPECT_FALSE(KalvDecodePng(c.data.data(), c.data.size(), image, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(PngFile, WriteThenReadAndMissingFiles) {
    const KalvPngImage image = Sweep(16);
    // mkstemp creates a unique file; its descriptor is closed because the writer reopens the file
    // by path.
    char pattern[] = "/tmp/kalv_png_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = pattern;
    std::string error;
    ASSERT_TRUE(KalvWritePngFile(path, image, error)) << error;
    KalvPngImage back;
    ASSERT_TRUE(KalvReadPngFile(path, back, error)) << error;
    EXPECT_EQ(back.samples, image.samples);
    std::remove(path.c_str());

    // The file was removed above, so reading fails, and the message must contain the path; the
    // write to a missing folder must name its path too.
    EXPECT_FALSE(KalvReadPngFile(path, back, error));
    EXPECT_NE(error.find(path), std::string::npos);
    EXPECT_FALSE(KalvWritePngFile("/nonexistent-dir/out.png", image, error));
    EXPECT_NE(error.find("/nonexistent-dir/out.png"), std::string::npos);
}

}  // namespace
