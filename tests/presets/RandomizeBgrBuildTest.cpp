// Built with KALV_RANDOMIZE_COLOR_BGR, as the Windows After Effects plug-in
// is: the inline ApplyRandomize must pick the blue, green, red order.

#include "RecordingWriter.h"

#include "core/KalvRandomize.h"

#include <gtest/gtest.h>

#ifndef KALV_RANDOMIZE_COLOR_BGR
#error "this test must be built with KALV_RANDOMIZE_COLOR_BGR"
#endif

namespace {

TEST(RandomizeBgrBuild, ApplyRandomizeDrawsBlueGreenRed) {
  static_assert(kKalvBuildColorDrawOrder == KalvColorDrawOrder::BlueGreenRed, "build order");
  for (uint32_t seed : {1u, 500u}) {
    RecordingWriter built, bgr, rgb;
    EXPECT_TRUE(ApplyRandomize(built, seed));
    KalvMt19937Words a(seed), b(seed);
    KalvApplyRandomizeFrom<KalvColorDrawOrder::BlueGreenRed>(bgr, a);
    KalvApplyRandomizeFrom<KalvColorDrawOrder::RedGreenBlue>(rgb, b);
    EXPECT_EQ(built.writes, bgr.writes);
    EXPECT_NE(built.writes, rgb.writes);
  }
}

}  // namespace
