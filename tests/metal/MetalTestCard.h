// The frame the Metal tests render: small, deterministic, with ramps, a
// soft alpha edge and fine detail (premultiplied, four floats per pixel).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kalvmetaltest {

inline std::vector<float> MakeCard(int width, int height) {
  std::vector<float> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float* p = &pixels[(size_t(y) * width + x) * 4];
      const float alpha = std::min(1.0f, 0.25f + float(x) / float(width));
      const float detail = ((x / 2 + y / 3) % 2) ? 0.15f : 0.0f;
      p[0] = alpha * std::min(1.0f, float(x) / float(width) + detail);
      p[1] = alpha * (float(y) / float(height));
      p[2] = alpha * (0.8f - 0.5f * float(x + y) / float(width + height));
      p[3] = alpha;
    }
  return pixels;
}

}  // namespace kalvmetaltest
