// Prototype of a lane form of the kernel dialect: one call computes 8 pixels
// in AVX2 registers, with the dialect's selects and clamps as blends and a
// lane mask for the pixels a partial group leaves out. Prototyped on Pass 2's
// tone read (the blurred bilinear read of one plate lane: four taps of four
// texels each), compared bit for bit with the kernel's own scalar function
// before anything is timed, then measured against it in tone reads per
// second. It lives here, not in the kernel library: its figure decides
// whether a lane flavour of the whole kernel source is worth building.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/KalvBenchRun.h"
#include "core/KalvPassArgs.h"
#include "tests/gpu/KalvDefaultParams.h"

#define KALV_FLAVOUR_CPP 1
#include "core/kernels/Kalvotype_Kernel.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kReads = 1 << 16;  // tone reads per benchmark iteration

// ---- the lane type: 8 floats, 8 ints, 8 mask bits ----
struct LaneF {
  __m256 v;
};
struct LaneI {
  __m256i v;
};
struct LaneMask {
  __m256 v;  // all bits set in an active lane
};

inline LaneF operator+(LaneF a, LaneF b) { return {_mm256_add_ps(a.v, b.v)}; }
inline LaneF operator-(LaneF a, LaneF b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline LaneF operator*(LaneF a, LaneF b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline LaneF Splat(float f) { return {_mm256_set1_ps(f)}; }
inline LaneF Floor(LaneF a) { return {_mm256_round_ps(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)}; }
// The dialect's selects, lane by lane: (b > a) ? b : a and (b < a) ? b : a.
inline LaneF SelectMax(LaneF a, LaneF b) { return {_mm256_blendv_ps(a.v, b.v, _mm256_cmp_ps(b.v, a.v, _CMP_GT_OQ))}; }
inline LaneF SelectMin(LaneF a, LaneF b) { return {_mm256_blendv_ps(a.v, b.v, _mm256_cmp_ps(b.v, a.v, _CMP_LT_OQ))}; }
inline LaneI TruncToInt(LaneF a) { return {_mm256_cvttps_epi32(a.v)}; }
inline LaneI operator+(LaneI a, LaneI b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline LaneI operator*(LaneI a, LaneI b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
inline LaneI SplatI(int i) { return {_mm256_set1_epi32(i)}; }

// One float lane (ch) of the float4 texel at each pixel index; inactive
// lanes read nothing and give 0.
inline LaneF GatherLane(const float* pixels, LaneI index, int ch, LaneMask active) {
  const __m256i floatIndex = _mm256_add_epi32(_mm256_slli_epi32(index.v, 2), _mm256_set1_epi32(ch));
  return {_mm256_mask_i32gather_ps(_mm256_setzero_ps(), pixels, floatIndex, active.v, 4)};
}

// ---- Pass 2's tone read in lane form, operation for operation ----
struct Frame {
  float fullW, fullH, originX, originY;
  int width, height, pitch;
};

inline LaneI ClampIndex(LaneF f, LaneF maxIndex) { return TruncToInt(SelectMin(maxIndex, SelectMax(Splat(0.0f), f))); }

inline LaneF TapLane(const float* src, LaneF fx, LaneF fy, const Frame& fr, int ch, LaneMask active) {
  const LaneF x0f = Floor(fx), y0f = Floor(fy);
  const LaneF tx = fx - x0f, ty = fy - y0f;
  const LaneF maxX = Splat(float(fr.width - 1)), maxY = Splat(float(fr.height - 1));
  const LaneI x0 = ClampIndex(x0f, maxX), x1 = ClampIndex(x0f + Splat(1.0f), maxX);
  const LaneI y0 = ClampIndex(y0f, maxY), y1 = ClampIndex(y0f + Splat(1.0f), maxY);
  const LaneI pitch = SplatI(fr.pitch);
  const LaneF s00 = GatherLane(src, y0 * pitch + x0, ch, active);
  const LaneF s10 = GatherLane(src, y0 * pitch + x1, ch, active);
  const LaneF s01 = GatherLane(src, y1 * pitch + x0, ch, active);
  const LaneF s11 = GatherLane(src, y1 * pitch + x1, ch, active);
  const LaneF one = Splat(1.0f);
  const LaneF top = s00 * (one - tx) + s10 * tx;
  const LaneF bottom = s01 * (one - tx) + s11 * tx;
  return top * (one - ty) + bottom * ty;
}

// Window texel position of frame UV (u, w), as the scalar read forms it.
inline void TexelPos(LaneF u, LaneF w, const Frame& fr, LaneF* fx, LaneF* fy) {
  *fx = (u * Splat(fr.fullW) - Splat(0.5f)) - Splat(fr.originX);
  *fy = (w * Splat(fr.fullH) - Splat(0.5f)) - Splat(fr.originY);
}

inline LaneF SampleTone8(const float* src, LaneF u, LaneF w, float blurRadius, const Frame& fr, int ch,
                         LaneMask active) {
  LaneF fx, fy;
  if (blurRadius > 0.0001f) {  // uniform over the dispatch: no mask needed
    const LaneF r = Splat(blurRadius);
    TexelPos(u + r, w, fr, &fx, &fy);
    LaneF sum = TapLane(src, fx, fy, fr, ch, active);
    TexelPos(u - r, w, fr, &fx, &fy);
    sum = sum + TapLane(src, fx, fy, fr, ch, active);
    TexelPos(u, w + r, fr, &fx, &fy);
    sum = sum + TapLane(src, fx, fy, fr, ch, active);
    TexelPos(u, w - r, fr, &fx, &fy);
    sum = sum + TapLane(src, fx, fy, fr, ch, active);
    return sum * Splat(0.25f);
  }
  TexelPos(u, w, fr, &fx, &fy);
  return TapLane(src, fx, fy, fr, ch, active);
}

LaneMask FirstLanes(int n) {
  alignas(32) int32_t bits[8];
  for (int i = 0; i < 8; ++i) bits[i] = i < n ? -1 : 0;
  return {_mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(bits)))};
}

// ---- inputs: plate tones of a typical frame, and the UVs of dots ----
struct Inputs {
  std::vector<float> tones;
  std::vector<float> u, w;  // frame UVs, some outside the frame (clamped reads)
  KalvKernel::KalvPass2KernelValues values;
  Frame frame;
  float blurRadius = 0.0f;
  bool ok = false;
};

Inputs MakeInputs() {
  Inputs in;
  in.tones.resize(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const float a = (x + 0.5f) / kWidth, b = (y + 0.5f) / kHeight;
      float* p = &in.tones[(size_t(y) * kWidth + x) * 4];
      p[0] = a;
      p[1] = 0.5f + 0.45f * std::sin(6.0f * a + 3.0f * b);
      p[2] = b;
      p[3] = float((x / 240 + y / 180) % 3) * 0.45f;
    }
  uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f);
  };
  in.u.resize(kReads);
  in.w.resize(kReads);
  for (int i = 0; i < kReads; ++i) {
    in.u[i] = next() * 1.04f - 0.02f;
    in.w[i] = next() * 1.04f - 0.02f;
  }
  KalvotypeKernelParams_t params{};
  if (!kalvtest::DefaultParams(kalvtest::WholeFrameLayout(kWidth, kHeight), &params)) return in;
  KalvPass2Args args{};
  KalvBuildPass2Args(&params, kWidth, kWidth, kWidth, kHeight, &args);
  static_assert(sizeof(args) == sizeof(in.values), "the record is the host block");
  std::memcpy(&in.values, &args, sizeof args);
  in.blurRadius = params.softness * 0.003f;  // what the pass hands the read
  in.frame = {float(kWidth), float(kHeight), 0.0f, 0.0f, kWidth, kHeight, kWidth};
  in.ok = true;
  return in;
}

Inputs& TheInputs() {
  static Inputs in = MakeInputs();
  return in;
}

float ScalarTone(const Inputs& in, int i, int ch) {
  const auto* src = reinterpret_cast<const KalvKernel::float4*>(in.tones.data());
  return KalvKernel::KalvP2SampleTone(src, KalvKernel::make_float2(in.u[i], in.w[i]), in.blurRadius, in.values, ch);
}

void LaneTones(const Inputs& in, int first, int count, int ch, float* out) {
  alignas(32) float u[8] = {}, w[8] = {}, r[8];
  for (int k = 0; k < count; ++k) {
    u[k] = in.u[first + k];
    w[k] = in.w[first + k];
  }
  const LaneF t = SampleTone8(in.tones.data(), {_mm256_load_ps(u)}, {_mm256_load_ps(w)}, in.blurRadius, in.frame,
                              ch, FirstLanes(count));
  _mm256_store_ps(r, t.v);
  for (int k = 0; k < count; ++k) out[k] = r[k];
}

// Every read, every plate lane, full groups and a partial one, blurred and
// not: the lane form must give the scalar function's bits.
bool LaneFormEqualsScalar(Inputs& in) {
  const float blurs[2] = {in.blurRadius, 0.0f};
  for (float blur : blurs) {
    in.blurRadius = blur;
    for (int ch = 0; ch < 4; ++ch) {
      for (int first = 0; first < kReads; first += 8) {
        const int count = first + 8 <= kReads - 3 ? 8 : 5;  // the last group is partial
        float lanes[8];
        LaneTones(in, first, count, ch, lanes);
        for (int k = 0; k < count; ++k) {
          const float s = ScalarTone(in, first + k, ch);
          if (std::memcmp(&s, &lanes[k], sizeof s) != 0) {
            std::fprintf(stderr, "lane form differs at read %d lane %d: %.9g vs %.9g\n", first + k, ch, s,
                         lanes[k]);
            return false;
          }
        }
        if (count < 8) break;
      }
    }
  }
  in.blurRadius = blurs[0];
  return true;
}

void BM_ToneScalar(benchmark::State& state) {
  Inputs& in = TheInputs();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kReads; ++i) sum += ScalarTone(in, i, i & 3);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["Mreads/s"] = benchmark::Counter(double(kReads) * 1e-6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_ToneLane8(benchmark::State& state) {
  Inputs& in = TheInputs();
  const LaneMask all = FirstLanes(8);
  for (auto _ : state) {
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < kReads; i += 8) {
      const LaneF t = SampleTone8(in.tones.data(), {_mm256_loadu_ps(&in.u[i])}, {_mm256_loadu_ps(&in.w[i])},
                                  in.blurRadius, in.frame, (i >> 3) & 3, all);
      sum = _mm256_add_ps(sum, t.v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["Mreads/s"] = benchmark::Counter(double(kReads) * 1e-6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void RegisterAll() {
  benchmark::RegisterBenchmark("ToneRead/Scalar", BM_ToneScalar)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ToneRead/Lane8", BM_ToneLane8)->Unit(benchmark::kMicrosecond);
}

// The lane form must read the tones the scalar form does before its speed
// means anything.
bool LaneFormChecked() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) {
    std::fprintf(stderr, "this CPU has no AVX2: nothing to measure\n");
    return false;
  }
  Inputs& in = TheInputs();
  if (!in.ok) {
    std::fprintf(stderr, "cannot build the parameter block\n");
    return false;
  }
  if (!LaneFormEqualsScalar(in)) return false;
  std::fprintf(stderr, "lane form equals the scalar tone read on %d reads x 4 lanes, blurred and not\n", kReads);
  return true;
}

}  // namespace

int main(int argc, char** argv) { return KalvRunBenchmarks(argc, argv, RegisterAll, [] {}, LaneFormChecked); }
