// main() of every benchmark program: runs the benchmarks the command line
// selected and says whether every one of them ran: a benchmark that stops
// with an error (SkipWithError) fails its program, so a script cannot read a
// broken run as figures, while the other benchmarks' figures still print.
// So does a filter that selects none, running out of memory, and a report
// that cannot be written, on standard output or to the --benchmark_out file.
// Standard output carries the report alone, and a CSV report stays
// well-formed whatever order the failed and the measured runs come in.
#pragma once

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bench/KalvBenchFlagCheck.h"
#include "platform/os/KalvCheckedWriter.h"
#include "platform/os/KalvInterruptCleanup.h"
#include "platform/os/KalvStandardOutput.h"
#include "tools/render/KalvAtomicFile.h"

namespace benchmark {
// The library defines and exports its flags but declares them only in a
// header it does not install; Initialize sets them from the command line.
extern std::string FLAGS_benchmark_format;
extern std::string FLAGS_benchmark_out;
extern std::string FLAGS_benchmark_out_format;
extern bool FLAGS_benchmark_list_tests;
}  // namespace benchmark

// Hands every report to one of the library's reporters and counts the runs
// that stopped with an error. The CSV reporter takes its header's counters
// from the first runs it is given and aborts on a later run with a counter
// the header lacks, as a run with figures after one that stopped with an
// error (which has none) is; so with holdRuns it is given every run at once,
// after the last benchmark. Given a stream, the reporter inside writes its
// report and its context there, whatever streams the library sets.
class KalvReporterRelay final : public benchmark::BenchmarkReporter {
 public:
  KalvReporterRelay(std::unique_ptr<benchmark::BenchmarkReporter> reporter, bool holdRuns,
                    std::ostream* stream = nullptr)
      : reporter_(std::move(reporter)), holdRuns_(holdRuns), stream_(stream) {}

  bool ReportContext(const Context& context) override {
    PassStreams();
    const bool run = reporter_->ReportContext(context);
    Out().flush();
    return run;
  }
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports)
      if (run.error_occurred) ++errors_;
    if (holdRuns_) {
      held_.insert(held_.end(), reports.begin(), reports.end());
      return;
    }
    PassStreams();
    reporter_->ReportRuns(reports);
    Out().flush();  // each benchmark's line as it ends
  }
  void Finalize() override {
    PassStreams();
    if (!held_.empty()) reporter_->ReportRuns(held_);
    held_.clear();
    reporter_->Finalize();
    Out().flush();
  }

  int Errors() const { return errors_; }

 private:
  std::ostream& Out() const { return stream_ ? *stream_ : GetOutputStream(); }
  // The library sets the streams of the reporter it is handed (the output
  // file's), not of the one inside.
  void PassStreams() {
    reporter_->SetOutputStream(&Out());
    reporter_->SetErrorStream(stream_ ? stream_ : &GetErrorStream());
  }

  std::unique_ptr<benchmark::BenchmarkReporter> reporter_;
  bool holdRuns_;
  std::ostream* stream_;
  std::vector<Run> held_;
  int errors_ = 0;
};

// The reporter for the --benchmark_out file, writing to stream: the one the
// library makes for the format (Initialize takes no other), a CSV one held
// back like the display's.
inline std::unique_ptr<KalvReporterRelay> KalvMakeFileReporter(const std::string& format, std::ostream& stream) {
  std::unique_ptr<benchmark::BenchmarkReporter> reporter;
  if (format == "json") {
    reporter = std::make_unique<benchmark::JSONReporter>();
  } else if (format == "csv") {
    // The library marks its CSV reporter deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    reporter.reset(new benchmark::CSVReporter());
#pragma GCC diagnostic pop
  } else {
    reporter = std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
  }
  return std::make_unique<KalvReporterRelay>(std::move(reporter), format == "csv", &stream);
}

// The --benchmark_out file, replaced only by a whole report: the report is
// written to a temporary file beside it, through checked writes, and takes
// its place when it has been written and closed whole. A run that fails
// before then leaves the file that was there as it was.
class KalvReportFile {
 public:
  explicit KalvReportFile(const std::string& path) : path_(path) {
    std::string message;
    if (file_.Begin(path, message)) writer_ = std::make_unique<KalvOs::CheckedWriter>(file_.Descriptor());
    stream_.rdbuf(writer_.get());
  }

  // False when the file could not be opened or is refused; OpenFailure()
  // says why.
  bool Opened() const { return writer_ != nullptr; }
  std::string OpenFailure() const { return "cannot write the report to " + path_ + ": " + file_.Reason(); }
  // The path reached standard output, which carries the report alone.
  bool ToStandardOutput() const { return file_.WritesStandardOutput(); }
  std::ostream& Stream() { return stream_; }
  // Puts the whole report in place; returns the errno of the first write,
  // close or rename that failed, 0 when none did.
  int Commit() {
    if (!Opened()) return file_.ErrorCode();
    stream_.flush();
    if (writer_->Flush() != 0) return writer_->Error();
    std::string message;
    return file_.Commit(message) ? 0 : file_.ErrorCode();
  }
  // The message for a report that could not be written.
  std::string Failure(int error) const {
    return "cannot write the report to " + path_ + ": " + std::strerror(error);
  }

 private:
  std::string path_;
  KalvFileReplacement file_;  // removes its temporary file unless committed
  std::unique_ptr<KalvOs::CheckedWriter> writer_;
  std::ostream stream_{nullptr};
};

// The library's usage text, printed for --help, after which it exits 0.
// The values it would print it for (a format, time unit or colour it does
// not take) are refused before it reads them (KalvBenchFlagProblem). The
// help goes to standard output, checked as the report is.
inline void KalvPrintBenchmarkUsage() {
  KalvOs::StandardOutput output;
  if (output.Taken() && output.RouteStdio()) benchmark::PrintDefaultHelp();
  const int error = output.Close();
  if (error != 0) {
    std::fprintf(stderr, "cannot write to standard output: %s\n", std::strerror(error));
    std::exit(1);
  }
}

// main() of a benchmark program; checkFirst, when given, runs once the report
// file is open, before any benchmark (a check of what the benchmarks
// measure; false fails the program); releaseResources runs after the last
// benchmark, before the process tears down its statics. Exits 1 when any
// benchmark stopped with an error, when the filter selects none, or when the
// report could not be written, to standard output or to the --benchmark_out
// file.
template <typename Release>
int KalvRunBenchmarks(int argc, char** argv, void (*registerAll)(), Release releaseResources,
                      const std::function<bool()>& checkFirst = {}) {
  // Before the library reads the command line (it exits 0 or aborts on some
  // values) and before the report file is opened.
  if (KalvRefuseBadBenchmarkFlags(argc, argv)) return 2;
  // First, before a library can put handlers of its own in place: an
  // interrupt removes the report's temporary file.
  KalvOs::InstallInterruptCleanup();
  // Over a file-size limit (ulimit -f) a report's write fails with EFBIG
  // and is reported, instead of the signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  benchmark::Initialize(&argc, argv, &KalvPrintBenchmarkUsage);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // Made while stdio's stdout is still standard output: the console
  // reporter's colours follow whether it is a terminal. The library hands
  // the caller its default reporter to own, as it does for itself.
  KalvReporterRelay display(std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter()),
                            benchmark::FLAGS_benchmark_format == "csv");
  // Standard output carries the report alone: what the program or the
  // libraries it runs print through stdio (an OpenGL context's description,
  // say) goes to standard error, so --benchmark_format=json prints JSON alone.
  KalvOs::StandardOutput output;
  if (!output.Taken()) {
    std::fprintf(stderr, "cannot set standard output aside for the report: %s\n", std::strerror(output.Close()));
    return 1;
  }
  output.SendStdioToStandardError();
  // The library would write --benchmark_out through a stream it neither
  // checks nor lets anyone check before closing it, so the file is opened
  // here, before any work: one that cannot be written (a missing folder, the
  // log on standard error, a closed standard output) is refused first. It
  // takes a file reporter only with the flag set, so it is pointed at the
  // null device, which it opens and leaves unwritten.
  const std::string outPath = benchmark::FLAGS_benchmark_out;
  std::unique_ptr<KalvReportFile> outFile;
  std::unique_ptr<KalvReporterRelay> file;
  if (!outPath.empty()) {
    outFile = std::make_unique<KalvReportFile>(outPath);
    if (!outFile->Opened()) {
      std::fprintf(stderr, "%s\n", outFile->OpenFailure().c_str());
      return 1;
    }
    file = KalvMakeFileReporter(benchmark::FLAGS_benchmark_out_format, outFile->Stream());
    benchmark::FLAGS_benchmark_out = "/dev/null";
  }
  // A report file that reaches standard output is all it carries: the
  // display goes to standard error then.
  display.SetOutputStream(outFile && outFile->ToStandardOutput() ? &std::cerr : &output.Stream());
  if (checkFirst && !checkFirst()) return 1;
  size_t matched = 0;
  try {
    registerAll();
    matched = benchmark::RunSpecifiedBenchmarks(&display, file.get());
  } catch (const std::bad_alloc&) {
    output.Stream().flush();
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  benchmark::Shutdown();
  releaseResources();
  output.Stream().flush();
  int status = 0;
  if (matched == 0) {
    const std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty())
      std::fprintf(stderr, "no benchmark to run\n");
    else
      std::fprintf(stderr, "no benchmark matches --benchmark_filter=%s\n", filter.c_str());
    status = 1;
  }
  if (display.Errors() > 0) {
    std::fprintf(stderr, "%d benchmark run%s stopped with an error\n", display.Errors(),
                 display.Errors() == 1 ? "" : "s");
    status = 1;
  }
  const int outputError = output.Close();
  if (outputError != 0) {
    std::fprintf(stderr, "cannot write the report to standard output: %s\n", std::strerror(outputError));
    status = 1;
  }
  // A run that selected nothing leaves the old report, and so does a list of
  // the benchmarks, which is no report; a run whose benchmarks stopped with
  // an error still puts in place the figures of the others.
  if (outFile && matched > 0 && !benchmark::FLAGS_benchmark_list_tests) {
    const int error = outFile->Commit();
    if (error != 0) {
      std::fprintf(stderr, "%s\n", outFile->Failure(error).c_str());
      status = 1;
    }
  }
  return status;
}
