// Shared pieces of the macOS bundle's tests: the bundle in the stand-in host,
// its diagnostic log in a scratch folder, host worlds filled with a test
// frame, and the pass runner's frame for the same look.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ae/KalvAeParamTable.h"
#include "core/KalvParamSpec.h"
#include "hosts/ae/KalvAeHost.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tests/gpu/KalvGpuTestSupport.h"

namespace mactest {

using KalvAeHost::Host;
using KalvAeHost::HostApp;
using KalvAeHost::HostWorld;
using Overrides = std::map<std::string, double>;

// Host index of the render-status line (a group name the host shows).
constexpr int kStatusParam = 4;

// The log of this process: the bundle writes it to TMPDIR, set to a scratch
// folder before the bundle is loaded.
inline std::string LogFolder() { return KALV_MAC_TEST_SCRATCH; }
inline std::string LogPath() {
  return LogFolder() + "/Kalvotype_diag_" + std::to_string(static_cast<unsigned long>(getpid())) + ".log";
}
struct LogInScratch {
  LogInScratch() {
    mkdir(KALV_MAC_TEST_SCRATCH, 0700);
    setenv("TMPDIR", KALV_MAC_TEST_SCRATCH, 1);
    // A log left by an earlier run's process with this same id would be
    // counted as lines already written before this process truncates it.
    unlink((std::string(KALV_MAC_TEST_SCRATCH) + "/Kalvotype_diag_" +
            std::to_string(static_cast<unsigned long>(getpid())) + ".log").c_str());
  }
};

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log's lines after a mark, without their "[t=...] " prefix.
class LogReader {
 public:
  LogReader() { Mark(); }
  void Mark() { skip_ = ReadLines(LogPath()).size(); }
  std::vector<std::string> NewLines() const {
    std::vector<std::string> lines = ReadLines(LogPath());
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(skip_, lines.size())));
    for (std::string& line : lines) {
      const size_t end = line.find("] ");
      if (line.rfind("[t=", 0) == 0 && end != std::string::npos) line.erase(0, end + 2);
    }
    return lines;
  }
  bool Has(const std::string& line) const {
    const std::vector<std::string> lines = NewLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  size_t skip_ = 0;
};

// Loads the bundle folder and runs global and parameter set-up.
inline void StartMac(Host& host, const std::string& bundle = Host::MacPluginPath()) {
  std::string error;
  ASSERT_TRUE(host.Load(bundle, &error)) << error;
  ASSERT_EQ(host.Start(), 0);
}

// The host index of the parameter the kernels read under a catalogue name.
inline int AeIndex(const char* name) {
  const KalvOfx::ParamSpec* entry = KalvOfx::FindParamSpec(name);
  if (entry == nullptr) return -1;
  for (const KalvAeParamRow& row : kAeParamRows)
    if (row.row == entry->id && row.paramId >= 0) return row.index;
  return -1;
}

inline void SetLook(Host& host, const Overrides& look) {
  for (const auto& entry : look) {
    const int index = AeIndex(entry.first.c_str());
    ASSERT_GT(index, 0) << entry.first;
    host.SetValue(index, entry.second);
  }
}

// Premultiplied test values, B, G, R, A as the kernels see them.
inline void TestPixel(int x, int y, int w, int h, float bgra[4]) {
  const float a = x % 7 == 3 ? 0.0f : 0.35f + 0.65f * float((x * 5 + y * 3) % 13) / 12.0f;
  bgra[0] = a * float(x) / float(std::max(1, w - 1));
  bgra[1] = a * float(y) / float(std::max(1, h - 1));
  bgra[2] = a * (0.5f + 0.5f * std::sin(0.37f * float(x + 2 * y)));
  bgra[3] = a;
}

inline bool IsArgb(PF_PixelFormat format) {
  return format == PF_PixelFormat_ARGB32 || format == PF_PixelFormat_ARGB64 || format == PF_PixelFormat_ARGB128;
}

// Writes the test frame into a world; returns the staged floats the renderer
// must see (integer worlds quantised as the host holds them).
inline std::vector<float> FillWorld(HostWorld& world) {
  const PF_EffectWorld& w = *world.world();
  std::vector<float> staged(size_t(w.width) * w.height * 4);
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      float bgra[4];
      TestPixel(x, y, w.width, w.height, bgra);
      float* s = &staged[(size_t(y) * w.width + x) * 4];
      uint8_t* row = world.Row(y);
      for (int c = 0; c < 4; ++c) {  // c: memory channel A, R, G, B
        const float v = bgra[3 - c];
        switch (world.format()) {
          case PF_PixelFormat_ARGB32: {
            const uint8_t q = uint8_t(std::lround(v * 255.0f));
            row[x * 4 + c] = q;
            s[3 - c] = float(q) * 0.003921569f;
            break;
          }
          case PF_PixelFormat_ARGB64: {
            const uint16_t q = uint16_t(std::lround(v * 32768.0f));
            std::memcpy(row + x * 8 + c * 2, &q, 2);
            s[3 - c] = float(q) * 0.000030517578f;
            break;
          }
          case PF_PixelFormat_ARGB128:
            std::memcpy(row + x * 16 + c * 4, &v, 4);
            s[3 - c] = v;
            break;
          default:  // Premiere's float BGRA, in kernel order
            std::memcpy(row + x * 16 + (3 - c) * 4, &v, 4);
            s[3 - c] = v;
            break;
        }
      }
    }
  return staged;
}

// The conversion back to a host depth: clamp to 0..1 (NaN to 0), scale,
// round half away from zero.
inline double Quantised(float v, double scale) {
  const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
  return std::round(double(clamped * float(scale)));
}

// Every pixel of the output world against the runner's staged frame: floats
// identical, integer depths equal to the converted value.
inline void ExpectWorldEquals(HostWorld& world, const std::vector<float>& want) {
  const PF_EffectWorld& w = *world.world();
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      const uint8_t* row = world.Row(y);
      const float* ref = &want[(size_t(y) * w.width + x) * 4];
      for (int c = 0; c < 4; ++c) {  // memory channel
        const float r = ref[3 - c];
        switch (world.format()) {
          case PF_PixelFormat_ARGB32:
            ASSERT_EQ(double(row[x * 4 + c]), Quantised(r, 255.0)) << x << "," << y << " channel " << c;
            break;
          case PF_PixelFormat_ARGB64: {
            uint16_t v;
            std::memcpy(&v, row + x * 8 + c * 2, 2);
            ASSERT_EQ(double(v), Quantised(r, 32768.0)) << x << "," << y << " channel " << c;
            break;
          }
          case PF_PixelFormat_ARGB128: {
            float v;
            std::memcpy(&v, row + x * 16 + c * 4, 4);
            ASSERT_EQ(v, r) << x << "," << y << " channel " << c;
            break;
          }
          default: {
            float v;
            std::memcpy(&v, row + x * 16 + (3 - c) * 4, 4);
            ASSERT_EQ(v, r) << x << "," << y << " channel " << c;
            break;
          }
        }
      }
    }
}

// The pass runner's C++ frame for the same look, staged B, G, R, A floats.
inline std::vector<float> RunnerFrame(const std::vector<float>& staged, int w, int h, const Overrides& look) {
  const KalvImageLayout layout = kalvtest::WholeFrameLayout(w, h, 1);
  KalvotypeKernelParams_t params;
  EXPECT_TRUE(kalvtest::DefaultParams(layout, &params, look));
  KalvStatus st;
  auto runner = kalvtest::MakeRunner(KalvBackend::Cpp, &st);
  EXPECT_TRUE(runner) << st.message;
  std::vector<float> out(staged.size(), kalvtest::kSentinel);
  if (runner) {
    st = runner->RenderFrame(params, {staged.data(), staged.size() / 4, w}, {out.data(), out.size() / 4, w});
    EXPECT_TRUE(st) << st.message;
  }
  return out;
}

// Every noise stage of the sheet off and a Bayer screen: no hash in the look.
inline Overrides HashFreeLook() {
  return {{"specksAmount", 0},   {"paperStructure", 0}, {"paperCrumpling", 0}, {"paperTone", 0},
          {"colorIncon", 0},     {"darkSpecks", 0},     {"threePointLighting", 0}, {"screenType", 2},
          {"haloRadius", 4},     {"haloIntensity", 50}};
}

}  // namespace mactest
