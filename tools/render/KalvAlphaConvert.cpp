/*
 * Converts between straight-alpha integer PNG samples and premultiplied float RGBA frames, with
 * four samples per pixel in both. Reading scales each code by one over the depth's largest code
 * and multiplies colour by alpha. Writing rounds alpha first, skips pixels whose alpha rounds to
 * zero, and divides colour by the clamped alpha before rounding.
 */
#include "KalvAlphaConvert.h"

#include <cmath>
#include <cstdint>

namespace {

float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;  // also catches NaN
    return v < 1.0f ? v : 1.0f;
}

uint16_t ToCode(float v, float maxCode) {
    // Rounds half up: at depth 8, 0.5 gives floor(127.5 + 0.5) = 128.
    return uint16_t(std::floor(Clamp01(v) * maxCode + 0.5f));
}

}  // namespace

void KalvPngToPremultiplied(const KalvPngImage& png, KalvFrame& frame) {
    frame = KalvFrame(int(png.width), int(png.height));
    const float scale = 1.0f / float(png.maxCode());
    const size_t pixels = size_t(png.width) * png.height;
    for (size_t p = 0; p < pixels; ++p) {
        const uint16_t* s = &png.samples[p * 4];
        float* d = &frame.rgba[p * 4];
        const float a = float(s[3]) * scale;
        d[0] = float(s[0]) * scale * a;
        d[1] = float(s[1]) * scale * a;
        d[2] = float(s[2]) * scale * a;
        d[3] = a;
    }
}

bool KalvPremultipliedToPng(const KalvFrame& frame, int bitDepth, KalvPngImage& png, std::string& error) {
    if (bitDepth != 8 && bitDepth != 16) {
        error = "output depth must be 8 or 16";
        return false;
    }
    if (frame.width <= 0 || frame.height <= 0 || frame.rgba.size() != size_t(frame.width) * frame.height * 4) {
        error = "frame size does not match its pixels";
        return false;
    }
    png.width = uint32_t(frame.width);
    png.height = uint32_t(frame.height);
    png.bitDepth = bitDepth;
    png.samples.assign(frame.rgba.size(), 0);
    const float maxCode = float(png.maxCode());
    const size_t pixels = size_t(frame.width) * frame.height;
    for (size_t p = 0; p < pixels; ++p) {
        const float* s = &frame.rgba[p * 4];
        uint16_t* d = &png.samples[p * 4];
        const uint16_t alphaCode = ToCode(s[3], maxCode);
        // Samples were zero-filled above, so a skipped pixel stays 0,0,0,0. Skipping also keeps
        // the division below away from an alpha under half a code.
        if (alphaCode == 0) continue;  // transparent: all zero
        const float a = Clamp01(s[3]);
        // Colour above its alpha is clamped by ToCode. For example, 0.25 over alpha 0.5 at depth 8
        // gives floor(0.5 * 255 + 0.5) = 128.
        d[0] = ToCode(s[0] / a, maxCode);
        d[1] = ToCode(s[1] / a, maxCode);
        d[2] = ToCode(s[2] / a, maxCode);
        d[3] = alphaCode;
    }
    return true;
}
