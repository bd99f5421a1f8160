// A host frame as the pass runner takes it: float RGBA, premultiplied alpha,
// rows packed (pitch = width), nominal range 0..1.
#pragma once

#include <cstddef>
#include <vector>

struct KalvFrame {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    KalvFrame() = default;
    KalvFrame(int w, int h) : width(w), height(h), rgba(size_t(w) * size_t(h) * 4, 0.0f) {}

    float* pixel(int x, int y) { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    const float* pixel(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};
