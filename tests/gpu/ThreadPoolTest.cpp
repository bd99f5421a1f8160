// Row bands: every row exactly once, for any row count and pool size.
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/KalvThreadPool.h"

namespace {

struct Coverage {
  std::vector<std::atomic<int>> hits;
  explicit Coverage(size_t n) : hits(n) {}
};

void CountRows(void* context, uint32_t y0, uint32_t y1) {
  auto* c = static_cast<Coverage*>(context);
  for (uint32_t y = y0; y < y1; ++y) c->hits[y].fetch_add(1);
}

TEST(ThreadPool, BandsCoverEveryRowOnce) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    KalvThreadPool pool(threads);
    EXPECT_EQ(pool.ThreadCount(), threads);
    for (uint32_t rows : {1u, 2u, 15u, 16u, 17u, 100u, 1080u}) {
      for (int repeat = 0; repeat < 3; ++repeat) {
        Coverage c(rows);
        pool.RunBands(rows, &CountRows, &c);
        for (uint32_t y = 0; y < rows; ++y)
          ASSERT_EQ(c.hits[y].load(), 1) << threads << " threads, " << rows << " rows, row " << y;
      }
    }
  }
}

TEST(ThreadPool, DefaultSizeIsTheMachine) {
  KalvThreadPool pool;
  EXPECT_GE(pool.ThreadCount(), 1u);
  EXPECT_EQ(pool.ThreadCount(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(ThreadPool, ZeroRowsRunsNothing) {
  KalvThreadPool pool(4);
  Coverage c(1);
  pool.RunBands(0, &CountRows, &c);
  EXPECT_EQ(c.hits[0].load(), 0);
}

}  // namespace
