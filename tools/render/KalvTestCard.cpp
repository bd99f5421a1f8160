/*
 * Builds the test card one pixel at a time. CardColour samples each pixel centre, picks a band
 * from the pixel's vertical fraction and calls that band's function for a straight colour.
 * KalvMakeTestCard then clamps the colour and premultiplies it by the column's alpha. All
 * variation comes from fixed constants and Hash64 of glyph positions, so a given size always
 * yields the same frame.
 */
#include "KalvTestCard.h"

#include <cmath>
#include <cstdint>

namespace {

struct Rgb {
    float r, g, b;
};

// Maps 8-bit codes to 0..1; for example, 128 becomes about 0.502.
constexpr Rgb Code(int r, int g, int b) { return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f}; }

// Band limits as fractions of the height.
constexpr float kHueEnd = 0.12f;
// With 720 rows and pixel centres at y + 0.5, the bands are: hue rows 0–85, grey 86–157, portrait
// 158–445, text 446–618 and gradient 619–719.
constexpr float kGreyEnd = 0.22f;
constexpr float kPortraitEnd = 0.62f;
constexpr float kTextEnd = 0.86f;

// Skin tones from very light to deep, as faces left to right.
constexpr Rgb kSkinTones[] = {Code(255, 224, 196), Code(234, 192, 134), Code(214, 160, 120),
                              Code(198, 134, 66),  Code(141, 85, 36),   Code(92, 51, 23)};
// Sets the number of face slots in PortraitBand.
constexpr int kSkinToneCount = int(sizeof kSkinTones / sizeof kSkinTones[0]);

// Patch grid: primaries, secondaries, white/black, then sky, foliage, skin and 50 % grey.
constexpr Rgb kPatches[] = {Code(255, 0, 0),     Code(0, 255, 0),     Code(0, 0, 255),     Code(0, 255, 255),
                            Code(255, 0, 255),   Code(255, 255, 0),   Code(255, 255, 255), Code(0, 0, 0),
                            Code(94, 140, 200),  Code(87, 108, 67),   Code(194, 150, 130), Code(128, 128, 128)};
// Four columns by three rows index the twelve entries of kPatches as row * kPatchColumns + col.
constexpr int kPatchColumns = 4;
constexpr int kPatchRows = 3;

constexpr Rgb kPaper = Code(250, 250, 246);
constexpr Rgb kTextInk = Code(20, 20, 24);
constexpr Rgb kTextBlue = Code(24, 40, 110);

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Also used with e0 > e1 for a falling edge. Smoothstep(1.0, 0.94, r) is 1 for r ≤ 0.94 and 0 for
// r ≥ 1. e0 must differ from e1.
float Smoothstep(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

// Wrapping h into [0, 1) accepts any hue, and the % 6 folds a rounded-up 6 back to sector 0. For
// example, h = 0.5 and s = 1 give sector 3 with f = 0, which is (0, 1, 1).
Rgb HsvToRgb(float h, float s, float v) {
    const float h6 = (h - std::floor(h)) * 6.0f;
    const int sector = int(h6) % 6;
    const float f = h6 - std::floor(h6);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

// Xor-shifts and multiplies spread the input bits across the output, so neighbouring glyph keys
// give unrelated dot patterns.
uint64_t Hash64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

Rgb HueBand(float u, float t) {
    // t runs 0..1 down the band. Saturation stays 1 in the upper half and eases to 0.35 at the
    // bottom.
    const float saturation = 1.0f - 0.65f * Smoothstep(0.5f, 1.0f, t);
    return HsvToRgb(u, saturation, 1.0f);
}

Rgb GreyBand(float u, float t) {
    // The upper half is a continuous ramp. The lower half uses floor(u * 16) / 15, which gives 16
    // steps 0, 1/15, …, 1.
    const float g = t < 0.5f ? u : std::floor(u * 16.0f) / 15.0f;
    const float c = Clamp01(g);
    return {c, c, c};
}

// Shaded faces on a warm backdrop (left 58 %) and a patch grid up to the alpha edge.
Rgb PortraitBand(float px, float py, float width, float bandTop, float bandHeight) {
    const float t = (py - bandTop) / bandHeight;
    Rgb colour = Mix(Code(128, 116, 104), Code(58, 52, 48), t);
    const float faceZone = width * 0.58f;
    if (px < faceZone) {
        // At a width of 1280, the face zone is 742.4 pixels, so each of the six slots is about
        // 123.7 wide and each face is about 49.5 pixels in half-width.
        const float slot = faceZone / float(kSkinToneCount);
        const int i = int(px / slot);
        const float cx = (float(i) + 0.5f) * slot, cy = bandTop + bandHeight * 0.5f;
        const float rx = slot * 0.40f, ry = bandHeight * 0.42f;
        const float dx = (px - cx) / rx, dy = (py - cy) / ry;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r < 1.0f) {
            // Light from the upper left: highlight, then falloff toward the rim.
            const float lx = dx + 0.35f, ly = dy + 0.45f;
            const float highlight = std::exp(-2.5f * (lx * lx + ly * ly));
            const float shade = 0.72f + 0.28f * std::sqrt(1.0f - r * r) + 0.12f * highlight;
            // Clamps the index in case px / slot truncates to 6 at the zone's right edge.
            const Rgb skin = kSkinTones[i < kSkinToneCount ? i : kSkinToneCount - 1];
            Rgb face = Scale(skin, shade);
            face = {Clamp01(face.r), Clamp01(face.g), Clamp01(face.b)};
            const float edge = Smoothstep(1.0f, 0.94f, r);  // soft silhouette
            colour = Mix(colour, face, edge);
        }
        return colour;
    }
    // The grid stops short of the soft alpha edge so every patch stays opaque.
    const float gridWidth = width * 0.90f - faceZone;
    const float cellW = gridWidth / float(kPatchColumns), cellH = bandHeight / float(kPatchRows);
    const int col = int((px - faceZone) / cellW), row = int((py - bandTop) / cellH);
    const float fx = (px - faceZone) / cellW - float(col), fy = (py - bandTop) / cellH - float(row);
    // The fx and fy margins leave backdrop gutters between patches. col < kPatchColumns sends
    // pixels past 90 % to the backdrop, and row < kPatchRows covers rounding at the band's bottom.
    if (fx > 0.06f && fx < 0.94f && fy > 0.08f && fy < 0.92f && col >= 0 && col < kPatchColumns && row < kPatchRows)
        return kPatches[row * kPatchColumns + col];
    return colour;
}

// One glyph: 5x7 dots in a 6x10 cell; some cells are word spaces.
bool GlyphDot(uint64_t glyphKey, int col, int row) {
    // Column 5 and rows 7–9 of the 6x10 cell stay blank, which spaces glyphs and lines apart.
    if (col >= 5 || row >= 7) return false;
    const uint64_t h = Hash64(glyphKey);
    // About one key in five becomes a blank cell.
    if (h % 5 == 0) return false;  // space between words
    // A stem on the left or right keeps glyphs letter-like rather than noise.
    const bool stemLeft = (h >> 40) & 1;
    // The stem loses its top two rows only when bits 41–42 are both zero, which happens for one
    // key in four.
    if ((stemLeft && col == 0) || (!stemLeft && col == 4)) return ((h >> 41) & 3) != 0 || row > 1;
    // Columns 0–4 and rows 0–6 use hash bits 0..34, one per dot.
    return (h >> (col * 7 + row)) & 1;
}

// Lines of glyphs in three dot sizes (one-pixel strokes first) beside a zone plate.
Rgb TextBand(float px, float py, float width, float height, float bandTop, float bandHeight) {
    // Sets the dot scale to 1 below 1440 rows and to floor(height / 720) above; for example, 2160
    // rows give 3.
    const int unit = int(height / 720.0f) > 1 ? int(height / 720.0f) : 1;
    const float margin = width * 0.02f;
    const float textRight = width * 0.66f;
    if (px >= textRight) {
        const float cx = (textRight + width * 0.90f) * 0.5f, cy = bandTop + bandHeight * 0.5f;
        // The plate is centred between 66 % and 90 % of the width. Its radius is 45 % of the
        // smaller of the band height and that span.
        const float radius = std::fmin(bandHeight * 0.45f, (width * 0.90f - textRight) * 0.45f);
        const float dx = px - cx, dy = py - cy;
        const float r2 = dx * dx + dy * dy;
        if (r2 >= radius * radius) return kPaper;
        // Period falls from wide rings at the centre to two pixels at the rim.
        const float phase = 3.14159265f * r2 / (2.0f * radius);
        const float g = 0.5f + 0.5f * std::cos(phase);
        return {g, g, g};
    }
    // Text starts at a 2 % left margin and 6 % below the band top; pixels above or left of that
    // are paper.
    const int x = int(px - margin), y = int(py - bandTop - bandHeight * 0.06f);
    if (x < 0 || y < 0) return kPaper;
    // Blocks of lines: four at dot size 1, three at size 2, two at size 3 (in units).
    constexpr int kLines[3] = {4, 3, 2};
    int blockTop = 0;
    // Blocks stack downward, each with a 3-dot gap after its lines. At unit 1 they are 43, 66 and
    // 69 rows tall, with line heights of 10, 20 and 30.
    for (int size = 0; size < 3; ++size) {
        const int dot = (size + 1) * unit;
        const int lineHeight = 10 * dot;
        const int blockHeight = kLines[size] * lineHeight + 3 * dot;
        if (y < blockTop + blockHeight) {
            const int ly = y - blockTop;
            const int line = ly / lineHeight;
            if (line >= kLines[size]) return kPaper;
            const int glyph = x / (6 * dot);
            const int col = (x / dot) % 6, row = (ly % lineHeight) / dot;
            // Size, line and glyph occupy separate bit ranges of the key, so each glyph position
            // hashes differently.
            const uint64_t key = (uint64_t(size) << 48) ^ (uint64_t(line) << 32) ^ uint64_t(glyph);
            if (!GlyphDot(key, col, row)) return kPaper;
            return size == 2 ? kTextBlue : kTextInk;
        }
        blockTop += blockHeight;
    }
    return kPaper;
}

Rgb GradientBand(float u, float t) {
    // Runs from blue at the left to orange at the right and darkens to 10 % at the band's bottom.
    const Rgb across = Mix(Code(20, 40, 120), Code(240, 140, 30), u);
    return Scale(across, 1.0f - 0.9f * t);
}

Rgb CardColour(int x, int y, int width, int height) {
    const float w = float(width), h = float(height);
    // Sampling at pixel centres keeps the band boundaries and the shapes symmetric.
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const float u = px / w, v = py / h;
    if (v < kHueEnd) return HueBand(u, v / kHueEnd);
    if (v < kGreyEnd) return GreyBand(u, (v - kHueEnd) / (kGreyEnd - kHueEnd));
    if (v < kPortraitEnd) return PortraitBand(px, py, w, kGreyEnd * h, (kPortraitEnd - kGreyEnd) * h);
    if (v < kTextEnd) return TextBand(px, py, w, h, kPortraitEnd * h, (kTextEnd - kPortraitEnd) * h);
    return GradientBand(u, (v - kTextEnd) / (1.0f - kTextEnd));
}

}  // namespace

float KalvTestCardAlpha(int x, int width) {
    // Alpha is 1 until the centre passes 90 % of the width, then falls smoothly to near 0 at the
    // last column. At 1280, columns 0–1151 are fully opaque.
    const float u = (float(x) + 0.5f) / float(width);
    return 1.0f - Smoothstep(0.90f, 1.0f, u);
}

KalvFrame KalvMakeTestCard(int width, int height) {
    KalvFrame card(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float a = KalvTestCardAlpha(x, width);
            const Rgb c = CardColour(x, y, width, height);
            float* p = card.pixel(x, y);
            // Clamping before multiplying keeps each premultiplied component between 0 and the
            // alpha.
            p[0] = Clamp01(c.r) * a;
            p[1] = Clamp01(c.g) * a;
            p[2] = Clamp01(c.b) * a;
            p[3] = a;
        }
    }
    return card;
}
