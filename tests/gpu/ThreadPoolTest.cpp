// Row bands: every row exactly once, for any row count and pool size.
#include <atomic>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/KalvThreadPool.h"

namespace {

// Holds one atomic counter per row, because bands run on several threads at once; the counters
// start at zero.
struct Coverage {
  std::vector<std::atomic<int>> hits;
  explicit Coverage(size_t n) : hits(n) {}
};

// Band callback that counts each row of the half-open range [y0, y1) once.
void CountRows(void* context, uint32_t y0, uint32_t y1) {
  auto* c = static_cast<Coverage*>(context);
  for (uint32_t y = y0; y < y1; ++y) c->hits[y].fetch_add(1);
}

TEST(ThreadPool, BandsCoverEveryRowOnce) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    KalvThreadPool pool(threads);
    // An explicit size gives exactly that many threads when every start succeeds.
    EXPECT_EQ(pool.ThreadCount(), threads);
    // Row counts range from a single row, fewer than most pools have threads, up to 1080 rows,
    // many per thread.
    for (uint32_t rows : {1u, 2u, 15u, 16u, 17u, 100u, 1080u}) {
      // Repeating on the same pool checks that it can run job after job.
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
  // hardware_concurrency may return 0, so the default is floored at one thread.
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
        // Each caller uses its own row count (37, 48, 59 or 70), so the concurrent jobs differ in
        // size.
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

// The system refuses a thread after `started` have started, the way it does
// when threads or address space run out: the pool keeps those it has, every
// job still covers every row, and the pool stops without waiting for ever.
TEST(ThreadPool, WorksWithTheThreadsThatCouldStart) {
  // A refusal is a thrown system_error, a thrown bad_alloc, or a default-built std::thread that
  // runs nothing.
  enum class Refusal { SystemError, BadAlloc, NoThread };
  struct Case {
    unsigned asked, started;
    Refusal refusal;
  };
  const Case cases[] = {
      {8, 0, Refusal::SystemError}, {8, 1, Refusal::SystemError}, {8, 3, Refusal::SystemError},
      {4, 2, Refusal::BadAlloc},    {4, 1, Refusal::NoThread},    {3, 5, Refusal::SystemError},
  };
  for (const Case& c : cases) {
    unsigned attempts = 0;
    std::atomic<unsigned> running{0};
    // The first c.started calls start a real thread, wrapped so that it counts itself in running;
    // every later call refuses.
    const KalvThreadPool::ThreadStarter start = [&](std::function<void()> work) {
      if (attempts++ >= c.started) {
        if (c.refusal == Refusal::SystemError)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        if (c.refusal == Refusal::BadAlloc) throw std::bad_alloc();
        return std::thread();
      }
      return std::thread([&running, work = std::move(work)] {
        running.fetch_add(1);
        work();
        running.fetch_sub(1);
      });
    };
    // The pool reports one more thread than the workers it started, capped at the size asked for:
    // {8, 3} gives 4, {8, 0} gives 1 and {3, 5} gives 3.
    const unsigned expected = std::min(c.asked, c.started + 1u);
    {
      KalvThreadPool pool(c.asked, start);
      EXPECT_EQ(pool.ThreadCount(), expected) << c.asked << " asked, " << c.started << " started";
      // The pool asks for asked - 1 workers and makes one more call after the last success: {4, 1}
      // makes 2 calls, and {3, 5} makes 2 calls with no refusal.
      EXPECT_EQ(attempts, std::min(c.asked - 1u, c.started + 1u)) << "stops asking after the first refusal";
      for (uint32_t rows : {1u, 17u, 1080u}) {
        Coverage coverage(rows);
        pool.RunBands(rows, &CountRows, &coverage);
        for (uint32_t y = 0; y < rows; ++y)
          ASSERT_EQ(coverage.hits[y].load(), 1) << c.started << " started, " << rows << " rows, row " << y;
      }
    }
    // The pool went out of scope at the brace above, so no worker wrapper may still be inside its
    // work.
    EXPECT_EQ(running.load(), 0u) << "every started worker has stopped";
  }
}

TEST(ThreadPool, ZeroRowsRunsNothing) {
  KalvThreadPool pool(4);
  Coverage c(1);
  // No rows exist, so nothing may be counted.
  pool.RunBands(0, &CountRows, &c);
  EXPECT_EQ(c.hits[0].load(), 0);
}

}  // namespace
