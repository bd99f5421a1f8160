#pragma once
// The shuffle: 86 parameter values drawn from a Mersenne Twister seeded with
// the user's seed, written through IParamWriter. The draw forms are our own
// (not the standard library's distributions, which differ between library
// implementations), so one seed gives the same look on every machine of a
// build.

#include "core/KalvParamWriter.h"

#include <cstdint>
#include <random>

// Order in which the three channels of each drawn colour are drawn. The
// Windows After Effects build draws blue, green, red (it defines
// KALV_RANDOMIZE_COLOR_BGR); every other build draws red, green, blue. Only
// colours differ between the two; every other value is the same.
enum class KalvColorDrawOrder { RedGreenBlue, BlueGreenRed };

#if defined(KALV_RANDOMIZE_COLOR_BGR)
inline constexpr KalvColorDrawOrder kKalvBuildColorDrawOrder = KalvColorDrawOrder::BlueGreenRed;
#else
inline constexpr KalvColorDrawOrder kKalvBuildColorDrawOrder = KalvColorDrawOrder::RedGreenBlue;
#endif

// Source of 32-bit words for the draws; tests substitute scripted words.
class IKalvRandomWords {
 public:
  virtual ~IKalvRandomWords() = default;
  virtual std::uint32_t next() = 0;
};

// MT19937 with its standard seeding (the first state word is the seed).
class KalvMt19937Words final : public IKalvRandomWords {
 public:
  explicit KalvMt19937Words(std::uint32_t seed) : gen_(seed) {}
  std::uint32_t next() override { return static_cast<std::uint32_t>(gen_()); }

 private:
  std::mt19937 gen_;
};

// lo + span * u, u the top 24 bits of one word as a fraction in [0, 1);
// single precision, so the result lies in [lo, lo + span).
float KalvDrawUniform(IKalvRandomWords& words, float lo, float span);

// 0..n-1 without bias: words above 2^32 - 1 - (2^32 mod n) are drawn again.
// n must be at least 1.
std::uint32_t KalvDrawRandInt(IKalvRandomWords& words, std::uint32_t n);

// One word mod 4, never redrawn.
std::uint32_t KalvDrawLowBits(IKalvRandomWords& words);

// The whole shuffle from a given word source: 86 writes, every write attempted,
// result the AND. Both channel orders are compiled into the core.
template <KalvColorDrawOrder Order>
bool KalvApplyRandomizeFrom(IParamWriter& writer, IKalvRandomWords& words);

extern template bool KalvApplyRandomizeFrom<KalvColorDrawOrder::RedGreenBlue>(IParamWriter&, IKalvRandomWords&);
extern template bool KalvApplyRandomizeFrom<KalvColorDrawOrder::BlueGreenRed>(IParamWriter&, IKalvRandomWords&);

// A fresh generator per call, so a seed always gives the same writes. Seed 0
// is valid (the hosts skip it before calling). Inline so that the channel
// order is chosen by the build that includes this header.
inline bool ApplyRandomize(IParamWriter& writer, std::uint32_t seed) {
  KalvMt19937Words words(seed);
  return KalvApplyRandomizeFrom<kKalvBuildColorDrawOrder>(writer, words);
}
