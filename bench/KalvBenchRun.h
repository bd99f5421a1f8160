// main() of every benchmark program: runs the benchmarks the command line
// selected and says whether every one of them ran: a benchmark that stops with an error (SkipWithError) fails its
// program, so a script cannot read a broken run as figures, while the other
// benchmarks' figures still print.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

// Hands every report to the display reporter --benchmark_format chose and
// counts the runs that stopped with an error.
class KalvErrorCountingReporter final : public benchmark::BenchmarkReporter {
 public:
  // The library gives the caller its default reporter to own, as it does for
  // itself when no reporter is passed; it is made once per process.
  KalvErrorCountingReporter() : display_(benchmark::CreateDefaultDisplayReporter()) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports)
      if (run.error_occurred) ++errors_;
    display_->ReportRuns(reports);
  }
  void Finalize() override { display_->Finalize(); }

  int Errors() const { return errors_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> display_;
  int errors_ = 0;
};

// False when any run stopped with an error; the count goes to stderr.
inline bool KalvRunSelectedBenchmarks() {
  KalvErrorCountingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.Errors() == 0) return true;
  std::fprintf(stderr, "%d benchmark run%s stopped with an error\n", reporter.Errors(),
               reporter.Errors() == 1 ? "" : "s");
  return false;
}

// main() of a benchmark program; releaseResources runs after the last
// benchmark, before the process tears down its statics. Exits 1 when any
// benchmark stopped with an error.
template <typename Release>
int KalvRunBenchmarks(int argc, char** argv, void (*registerAll)(), Release releaseResources) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bool allRan = KalvRunSelectedBenchmarks();
  benchmark::Shutdown();
  releaseResources();
  return allRan ? 0 : 1;
}
