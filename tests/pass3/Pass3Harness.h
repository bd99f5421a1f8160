// Test harness for Pass 3: hand-made coverage, halo and source buffers, a
// neutral argument block whose values can be checked from the formulas, and a
// single-pass run on one back end.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/KalvPassArgs.h"

namespace KalvPass3Test {

using Px = std::array<float, 4>;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Px> pixels;  // row-major, pitch = width

  Image() = default;
  Image(int w, int h, Px fill = Px{0.0f, 0.0f, 0.0f, 0.0f})
      : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  Px& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Px& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

enum class Backend { Cpp, OpenCL };
std::string BackendName(Backend b);

// Argument block with every look stage off: no light, grain, ageing, wear,
// defects; multiply overprint; white-ish paper; RGBA host layout; whole frame.
KalvPass3Args NeutralArgs(int width, int height);

// Runs Pass 3 alone. The destination starts as a sentinel (-1 in every lane)
// so pixels the pass does not write are visible. Returns false with a message
// when the back end cannot run.
bool RunPass3(Backend backend, const KalvPass3Args& args, const Image& halftone,
              const Image& original, const Image& halo, Image* out, std::string* error);

}  // namespace KalvPass3Test
