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
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {
// The library defines and exports its flags but declares them only in a
// header it does not install; Initialize sets them from the command line.
extern std::string FLAGS_benchmark_format;
extern std::string FLAGS_benchmark_out;
extern std::string FLAGS_benchmark_out_format;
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

// Writes straight to a file descriptor it owns, through a buffer, and keeps
// the error of the first write or close that failed.
class KalvFdStreamBuffer final : public std::streambuf {
 public:
  explicit KalvFdStreamBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~KalvFdStreamBuffer() override { Close(); }
  KalvFdStreamBuffer(const KalvFdStreamBuffer&) = delete;
  KalvFdStreamBuffer& operator=(const KalvFdStreamBuffer&) = delete;

  // Writes what is buffered and closes the descriptor; returns the errno of
  // the first write or close that failed, 0 when none did.
  int Close() {
    if (fd_ < 0) return error_;
    sync();
    if (close(fd_) != 0) Fail(errno);
    fd_ = -1;
    return error_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    if (fd_ < 0) return -1;
    const char* p = pbase();
    while (p < pptr()) {
      const ssize_t n = ::write(fd_, p, size_t(pptr() - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Fail(n < 0 ? errno : EIO);
        return -1;
      }
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

 private:
  void Fail(int error) {
    if (error_ == 0) error_ = error;
  }

  int fd_;
  int error_ = 0;
  char buffer_[4096];
};

// A stream on a descriptor it owns, whose every write and whose close are
// checked.
class KalvCheckedStream {
 public:
  explicit KalvCheckedStream(int fd) : buffer_(fd), stream_(&buffer_) {}
  KalvCheckedStream(const KalvCheckedStream&) = delete;
  KalvCheckedStream& operator=(const KalvCheckedStream&) = delete;

  std::ostream& Stream() { return stream_; }
  // Writes what is left and closes the descriptor; returns the errno of the
  // first write or close that failed, 0 when none did.
  int Close() {
    stream_.flush();
    return buffer_.Close();
  }

 private:
  KalvFdStreamBuffer buffer_;  // outlives the stream on it
  std::ostream stream_;
};

// The --benchmark_out file, created or emptied as the library would open it.
class KalvReportFile {
 public:
  explicit KalvReportFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error_ = errno;
      return;
    }
    stream_ = std::make_unique<KalvCheckedStream>(fd);
  }

  // False when the file could not be opened; Close() says why.
  bool Opened() const { return stream_ != nullptr; }
  std::ostream& Stream() { return stream_->Stream(); }
  // Writes what is left and closes the file; returns the errno of the open,
  // or of the first write or close that failed, 0 when none did.
  int Close() { return stream_ ? stream_->Close() : error_; }

 private:
  int error_ = 0;
  std::unique_ptr<KalvCheckedStream> stream_;
};

// Standard output taken for the report: the report goes to the original
// standard output, and from then on whatever else the program or the
// libraries it runs print there (an OpenGL context's description, say) goes
// to standard error, so that --benchmark_format=json prints JSON alone.
class KalvReportOutput {
 public:
  // Standard output stays on standard error afterwards: whatever the
  // process prints while it ends is no part of the report.
  KalvReportOutput() {
    std::fflush(stdout);
    std::cout.flush();
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) {
      error_ = errno;
      return;
    }
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      error_ = errno;
      close(fd);
      return;
    }
    stream_ = std::make_unique<KalvCheckedStream>(fd);
  }
  ~KalvReportOutput() {
    if (stream_) stream_->Stream().flush();
  }

  // False when standard output could not be set aside; Error() says why.
  bool Taken() const { return stream_ != nullptr; }
  int Error() const { return error_; }
  std::ostream& Stream() { return stream_->Stream(); }

 private:
  int error_ = 0;
  std::unique_ptr<KalvCheckedStream> stream_;
};

// main() of a benchmark program; releaseResources runs after the last
// benchmark, before the process tears down its statics. Exits 1 when any
// benchmark stopped with an error, when the filter selects none, or when the
// report could not be written, to standard output or to the --benchmark_out
// file.
template <typename Release>
int KalvRunBenchmarks(int argc, char** argv, void (*registerAll)(), Release releaseResources) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Made while standard output is still the program's own: the console
  // reporter's colours follow whether it is a terminal. The library hands
  // the caller its default reporter to own, as it does for itself.
  KalvReporterRelay display(std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter()),
                            benchmark::FLAGS_benchmark_format == "csv");
  KalvReportOutput output;
  if (!output.Taken()) {
    std::fprintf(stderr, "cannot set standard output aside for the report: %s\n", std::strerror(output.Error()));
    return 1;
  }
  display.SetOutputStream(&output.Stream());
  // The library would write --benchmark_out through a stream it neither
  // checks nor lets anyone check before closing it, so the file is opened
  // here. It takes a file reporter only with the flag set, so it is pointed
  // at the null device, which it opens and leaves unwritten.
  const std::string outPath = benchmark::FLAGS_benchmark_out;
  std::unique_ptr<KalvReportFile> outFile;
  std::unique_ptr<KalvReporterRelay> file;
  if (!outPath.empty()) {
    outFile = std::make_unique<KalvReportFile>(outPath);
    if (!outFile->Opened()) {
      std::fprintf(stderr, "cannot write the report to %s: %s\n", outPath.c_str(), std::strerror(outFile->Close()));
      return 1;
    }
    file = KalvMakeFileReporter(benchmark::FLAGS_benchmark_out_format, outFile->Stream());
    benchmark::FLAGS_benchmark_out = "/dev/null";
  }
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
  if (!output.Stream()) {
    std::fprintf(stderr, "cannot write the report to standard output\n");
    status = 1;
  }
  if (outFile) {
    const int error = outFile->Close();
    if (error != 0) {
      std::fprintf(stderr, "cannot write the report to %s: %s\n", outPath.c_str(), std::strerror(error));
      status = 1;
    }
  }
  return status;
}
