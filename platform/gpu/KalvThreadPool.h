// Fixed set of worker threads that run one job at a time as bands of rows.
// The calling thread works too. Running a job allocates nothing, so a frame
// rendered on the pool costs no heap traffic in steady state.
// A worker the system cannot start (no threads or address space left) is
// done without: the pool runs with those it has, down to the caller alone,
// and every job still covers every row, so the results do not change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class KalvThreadPool {
 public:
  using BandFn = void (*)(void* context, uint32_t y0, uint32_t y1);

  // Starts a thread running `work`; throws (std::system_error, std::bad_alloc)
  // when it cannot, as std::thread's constructor does.
  using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

  // threadCount 0 = one per hardware thread. The count includes the caller.
  explicit KalvThreadPool(unsigned threadCount = 0);
  KalvThreadPool(unsigned threadCount, const ThreadStarter& start);
  ~KalvThreadPool();
  KalvThreadPool(const KalvThreadPool&) = delete;
  KalvThreadPool& operator=(const KalvThreadPool&) = delete;

  // The threads that work on a job, the caller included: the count asked for,
  // or fewer when the system could not start them all.
  unsigned ThreadCount() const { return static_cast<unsigned>(workers_.size()) + 1u; }

  // Calls fn(context, y0, y1) for consecutive bands covering [0, rows) and
  // returns when every band is done. Calls from several threads are served
  // one after the other.
  void RunBands(uint32_t rows, BandFn fn, void* context);

 private:
  void WorkerLoop();
  void WorkOnCurrentJob();

  std::vector<std::thread> workers_;
  std::mutex runMutex_;  // one job at a time

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  uint64_t generation_ = 0;
  bool stopping_ = false;
  unsigned busyWorkers_ = 0;

  // The current job (valid while a RunBands call is in progress).
  BandFn fn_ = nullptr;
  void* context_ = nullptr;
  uint32_t rows_ = 0;
  uint32_t bandRows_ = 1;
  std::atomic<uint32_t> nextBand_{0};
  uint32_t bandCount_ = 0;
};
