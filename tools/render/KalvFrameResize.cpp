/*
 * Area-averaging resize that scales a frame uniformly until it covers the target, centres it and
 * crops the overflow. For each output column and each output row, AxisTaps lists the source pixels
 * whose span overlaps it, with normalised overlap weights. KalvResizeToCover applies the row taps
 * into a band at source width, then applies the column taps across that band.
 */
#include "KalvFrameResize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// For each output index along one axis, the source pixels it covers and the
// share of each: the span [start + i / scale, start + (i + 1) / scale).
struct Tap {
    int index;
    float weight;
};

std::vector<std::vector<Tap>> AxisTaps(int sourceLength, int outputLength, double scale) {
    // Each output pixel covers span source pixels; a scale of 0.5, for example, gives a span of 2.
    const double span = 1.0 / scale;
    // This centres the crop. With a source of 100, an output of 40 and a span of 2, the output
    // covers 80 pixels and start is 10, so 10 pixels are dropped at each end.
    const double start = (sourceLength - outputLength * span) * 0.5;
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(outputLength));
    for (int i = 0; i < outputLength; ++i) {
        const double a = start + i * span, b = a + span;
        double total = 0.0;
        // Only source pixels from floor(a) up to ceil(b) can overlap, clipped to the source's
        // bounds.
        for (int s = std::max(0, int(std::floor(a))); s < std::min(sourceLength, int(std::ceil(b))); ++s) {
            const double overlap = std::min(b, double(s + 1)) - std::max(a, double(s));
            if (overlap <= 0.0) continue;
            taps[size_t(i)].push_back({s, float(overlap)});
            total += overlap;
        }
        // Dividing by the total makes each pixel's weights sum to 1, so a span clipped at an edge
        // still averages instead of darkening.
        for (Tap& t : taps[size_t(i)]) t.weight = float(t.weight / total);
    }
    return taps;
}

}  // namespace

int KalvHeightForAspect(const KalvFrame& source, int width) {
    if (source.width <= 0) return 1;
    // For example, a 1920x1080 source at width 640 gives 640*1080/1920 = 360.
    return std::max(1, int(std::lround(double(width) * source.height / source.width)));
}

KalvFrame KalvResizeToCover(const KalvFrame& source, int width, int height) {
    KalvFrame out(width, height);
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return out;
    // Taking the larger ratio makes both sides cover the target; 200x100 into 100x100 uses 1.0 and
    // crops 50 columns on each side.
    const double scale = std::max(double(width) / source.width, double(height) / source.height);
    const auto columns = AxisTaps(source.width, width, scale);
    const auto rows = AxisTaps(source.height, height, scale);
    // Rows first: each output row from the source rows under it, at source width.
    std::vector<float> band(size_t(source.width) * 4);
    for (int y = 0; y < height; ++y) {
        // The band is cleared for each output row because the row taps accumulate into it.
        std::fill(band.begin(), band.end(), 0.0f);
        for (const Tap& r : rows[size_t(y)]) {
            const float* line = source.pixel(0, r.index);
            for (size_t i = 0; i < band.size(); ++i) band[i] += r.weight * line[i];
        }
        for (int x = 0; x < width; ++x) {
            float* d = out.pixel(x, y);
            for (const Tap& c : columns[size_t(x)])
                for (int k = 0; k < 4; ++k) d[k] += c.weight * band[size_t(c.index) * 4 + size_t(k)];
        }
    }
    return out;
}
