/*
 * Splits a job's rows into bands that the workers and the calling thread claim from a shared
 * atomic counter. RunBands publishes the job under mutex_ and bumps a generation number. Each
 * worker wakes on the new generation, claims bands until none remain, then counts itself out, and
 * RunBands returns once every worker has. runMutex_ keeps jobs from overlapping.
 */
#include "platform/gpu/KalvThreadPool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

KalvThreadPool::KalvThreadPool(unsigned threadCount)
    : KalvThreadPool(threadCount, [](std::function<void()> work) { return std::thread(std::move(work)); }) {}

KalvThreadPool::KalvThreadPool(unsigned threadCount, const ThreadStarter& start) {
  // hardware_concurrency may report 0, hence the floor of 1.
  if (threadCount == 0) threadCount = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(threadCount - 1);
  for (unsigned i = 1; i < threadCount; ++i) {
    // A failed start must not escape: the workers already running would be
    // left waiting on members being destroyed (a hang, or terminate).
    try {
      std::thread worker = start([this] { WorkerLoop(); });
      if (!worker.joinable()) break;
      workers_.push_back(std::move(worker));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

KalvThreadPool::~KalvThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so a worker between its check and its wait cannot miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void KalvThreadPool::WorkOnCurrentJob() {
  for (;;) {
    // Relaxed is enough: the job fields were published under mutex_, which each worker has taken
    // since.
    const uint32_t band = nextBand_.fetch_add(1, std::memory_order_relaxed);
    if (band >= bandCount_) return;
    const uint32_t y0 = band * bandRows_;
    const uint32_t y1 = std::min(rows_, y0 + bandRows_);
    fn_(context_, y0, y1);
  }
}

void KalvThreadPool::WorkerLoop() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // seen makes each worker run each generation exactly once.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    WorkOnCurrentJob();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busyWorkers_ == 0) done_.notify_one();
    }
  }
}

void KalvThreadPool::RunBands(uint32_t rows, BandFn fn, void* context) {
  if (rows == 0 || fn == nullptr) return;
  std::lock_guard<std::mutex> run(runMutex_);
  // About eight bands per thread evens out rows of unequal cost: with four,
  // the last bands left some threads idle (measured at 1080p on 8 cores).
  const uint32_t targetBands = ThreadCount() * 8u;
  // For example, 1080 rows on 8 threads want 64 bands; bandRows = ceil(1080 / 64) = 17, giving 64
  // bands, the last covering rows 1071 to 1079.
  const uint32_t bandRows = std::max(1u, (rows + targetBands - 1u) / targetBands);
  if (workers_.empty() || rows <= bandRows) {
    fn(context, 0, rows);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    context_ = context;
    rows_ = rows;
    bandRows_ = bandRows;
    bandCount_ = (rows + bandRows - 1u) / bandRows;
    nextBand_.store(0, std::memory_order_relaxed);
    // RunBands waits for every worker to check out, which keeps the job fields valid while any
    // worker reads them.
    busyWorkers_ = static_cast<unsigned>(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  WorkOnCurrentJob();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busyWorkers_ == 0; });
}
