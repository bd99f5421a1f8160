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

// Jobs handed in from several threads at once run one after the other, each
// complete.
TEST(ThreadPool, ConcurrentCallersEachGetTheirWholeJob) {
  KalvThreadPool pool(4);
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&pool, &failures, t] {
      for (int repeat = 0; repeat < 50; ++repeat) {
        const uint32_t rows = 37u + uint32_t(t) * 11u;
        Coverage c(rows);
        pool.RunBands(rows, &CountRows, &c);
        for (uint32_t y = 0; y < rows; ++y)
          if (c.hits[y].load() != 1) failures.fetch_add(1);
      }
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ThreadPool, ZeroRowsRunsNothing) {
  KalvThreadPool pool(4);
  Coverage c(1);
  pool.RunBands(0, &CountRows, &c);
  EXPECT_EQ(c.hits[0].load(), 0);
}

}  // namespace
