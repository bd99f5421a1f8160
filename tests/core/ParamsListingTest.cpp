// The kalvotype-params listing, built from the parameter store at its defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "FakeParamReader.h"
#include "KalvKernelParamsText.h"
#include "KalvParamValueStore.h"
#include "core/KalvKernelParamBuilder.h"

namespace {
const KalvImageLayout kLayout = {64, 48, 0, 2, 64, 64, 64, 48, 0, 0, 0, 0};
} // namespace

// A store left at its defaults must build the same block as the test's fake reader, byte for byte.
// memcmp compares every byte of the block, filler words included.
TEST(ParamsListing, DefaultsReaderBuildsTheSameBlockAsTheTestReader) {
  KalvParamValueStore defaults;
  kalvtest::FakeParamReader fake;
  KalvotypeKernelParams_t a;
  KalvotypeKernelParams_t b;
  ASSERT_TRUE(KalvBuildKernelParams(defaults, kLayout, &a));
  ASSERT_TRUE(KalvBuildKernelParams(fake, kLayout, &b));
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// A slider read for an id that has no row in the store fails rather than succeeding.
TEST(ParamsListing, DefaultsReaderRejectsIdsWithoutARow) {
  KalvParamValueStore reader;
  float f = 0.0f;
  EXPECT_FALSE(reader.readSlider(static_cast<KalvParamId>(114), f));
}

// Every word of the block but the fillers is listed once, at its offset.
TEST(ParamsListing, ListsEveryFieldOnceAndNoFiller) {
  KalvotypeKernelParams_t p;
  // Zeroed so that every listed value, and so the whole text, is fixed.
  std::memset(&p, 0, sizeof p);
  std::istringstream lines(KalvDescribeKernelParams(p));
  std::set<size_t> words;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    size_t offset = 0;
    std::string name;
    ASSERT_TRUE(in >> offset >> name) << line;
    // A value in parentheses spans one 4-byte word per lane. For example, "(1, 1, 1, 1)" has three
    // commas, so it claims offset, offset+4, offset+8 and offset+12.
    const size_t lanes = line.find('(') == std::string::npos
                             ? 1
                             : 1 + static_cast<size_t>(std::count(line.begin(), line.end(), ','));
    // insert reports false when a word is already claimed, which flags a field listed twice or one
    // overlapping another.
    for (size_t i = 0; i < lanes; ++i) EXPECT_TRUE(words.insert(offset + 4 * i).second) << line;
  }
  const std::set<size_t> fillers = {20,  52,  328, 408, 432, 480, 492, 540, 548, 552,
                                    556, 564, 568, 572, 588, 596, 600, 604, 632, 636};
  for (size_t off = 0; off < sizeof p; off += 4) {
    // Exactly one of the two holds for each word: it is listed or it is a filler, never both and
    // never neither.
    EXPECT_NE(words.count(off) == 1, fillers.count(off) == 1) << "offset " << off;
  }
}

TEST(ParamsListing, ShowsNamesAndValues) {
  KalvParamValueStore reader;
  KalvotypeKernelParams_t p;
  ASSERT_TRUE(KalvBuildKernelParams(reader, kLayout, &p));
  const std::string text = KalvDescribeKernelParams(p);
  EXPECT_NE(text.find("inkC                 (0, 0.6666667, 0.8392157)"), std::string::npos) << text;
  // The trailing newline keeps a longer number that starts with 2 from matching.
  EXPECT_NE(text.find("quality              2\n"), std::string::npos);
  EXPECT_NE(text.find("plateVisible         (1, 1, 1, 1)"), std::string::npos);
}
