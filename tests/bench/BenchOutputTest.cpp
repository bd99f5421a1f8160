// The benchmark programs' output as a script reads it: a JSON report on
// standard output is JSON alone, a CSV report holds the figures of the
// benchmarks that ran after one that stopped with an error, and a filter that
// selects nothing or a report file that cannot be written fails the program.
// The CPU road probe refuses what it cannot run rather than print figures
// under a wrong label or abort.
#include <gtest/gtest.h>

#include "tests/KalvJsonText.h"
#include "tests/KalvShellCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Scratch = KalvScratchFolder;

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a shell command line, keeping its standard output and error apart.
Outcome RunCommand(const std::string& command) {
  Scratch scratch;
  if (!scratch.ok()) return {};
  const std::string errFile = scratch.file("stderr");
  const KalvShellOutcome run = KalvRunShell("(" + command + ") 2>'" + errFile + "'");
  return {run.status, run.output, ReadAll(errFile)};
}

std::string Quoted(const char* path) { return std::string("'") + path + "'"; }

TEST(BenchOutput, TheJsonCheckTellsJsonFromOtherText) {
  struct Case {
    const char* text;
    bool json;
  };
  const Case cases[] = {
      {"{\n  \"a\": [1, -2.5e3, true, null, \"x\\\"y\\u00e9\"],\n  \"b\": {}\n}\n", true},
      {"  []  ", true},
      {"", false},
      // A line printed into the report between two of its parts.
      {"{\n  \"benchmarks\": [\n\nOpenGL Version:  4.5\n\n    {\"name\": \"x\"}\n  ]\n}\n", false},
      {"a check line\n{\"a\": 1}\n", false},
      {"{\"a\": 1}\ntrailing\n", false},
      {"{\"a\": 1,}", false},
      {"{\"a\" 1}", false},
      {"[01]", false},
      {"[1.]", false},
      {"\"unterminated", false},
      {"{\"a\": tru}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(KalvJsonText(c.text).Valid(), c.json) << c.text;
}

// --benchmark_format=json: standard output is the report and nothing else;
// the programs' own lines (the lane check, the OpenGL context's description)
// go to standard error.
TEST(BenchOutput, AJsonReportIsAloneOnStandardOutput) {
  struct Case {
    std::string command;
    std::string benchmark;  // the name the report must carry
    std::string errLine;    // a diagnostic line that belongs on stderr
  };
  std::vector<Case> cases = {
      {Quoted(KALV_OPENGL_BENCH) + " --benchmark_filter='^OpenGL/BuildSevenPrograms'", "OpenGL/BuildSevenPrograms",
       "OpenGL Renderer: llvmpipe"},
  };
#ifdef KALV_LANE_TONE_BENCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    cases.push_back({Quoted(KALV_LANE_TONE_BENCH) + " --benchmark_filter='^ToneRead/Lane8$' --benchmark_min_time=0.01",
                     "ToneRead/Lane8", "lane form equals the scalar tone read"});
#endif
  for (const Case& c : cases) {
    const Outcome o = RunCommand(c.command + " --benchmark_format=json");
    EXPECT_EQ(o.status, 0) << c.command << "\n" << o.err;
    EXPECT_TRUE(KalvJsonText(o.out).Valid()) << c.command << " printed:\n" << o.out;
    EXPECT_NE(o.out.find("\"name\": \"" + c.benchmark), std::string::npos) << o.out;
    EXPECT_NE(o.err.find(c.errLine), std::string::npos) << c.command << "\n" << o.err;
  }
}

// Splits a CSV line at the commas outside quotes.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

// The row of the benchmark whose name starts with prefix, or an empty list.
std::vector<std::string> CsvRow(const std::string& csv, const std::string& prefix) {
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("\"" + prefix, 0) == 0) return CsvFields(line);
  return {};
}

// A C++ copy floor that stops with an error (the library lacks the halo)
// before the OpenCL one measures: the CSV report, on standard output or in
// the --benchmark_out file, still holds the OpenCL figures under a header
// that names their counter, and the error with its message.
TEST(BenchOutput, ACsvReportHoldsTheFiguresAfterAStoppedBenchmark) {
  Scratch dir;
  ASSERT_TRUE(dir.ok());
  const std::string outFile = dir.file("report.csv");
  struct Case {
    const char* name;
    std::string options;
    bool inFile;
  };
  const Case cases[] = {
      {"standard output", "--benchmark_format=csv", false},
      {"--benchmark_out", "--benchmark_out='" + outFile + "' --benchmark_out_format=csv", true},
  };
  for (const Case& c : cases) {
    const Outcome o = RunCommand(std::string("KALV_KERNEL_LIBRARY=") + Quoted(KALV_KERNELS_WITHOUT_HALO) + " " +
                          Quoted(KALV_PASS_BENCH) + " --benchmark_filter='^CopyFloor/(Cpp|OpenCL)/1920x1080' " +
                          c.options);
    EXPECT_EQ(o.status, 1) << c.name << "\n" << o.err;
    EXPECT_NE(o.err.find("1 benchmark run stopped with an error"), std::string::npos) << c.name << "\n" << o.err;
    const std::string csv = c.inFile ? ReadAll(outFile) : o.out;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line) && line.rfind("name,", 0) != 0) {
    }
    const std::vector<std::string> header = CsvFields(line);
    ASSERT_FALSE(header.empty()) << c.name << ": no header in\n" << csv;
    EXPECT_EQ(header.back(), "\"MP/s\"") << c.name << ": " << line;

    const std::vector<std::string> stopped = CsvRow(csv, "CopyFloor/Cpp/1920x1080");
    ASSERT_GE(stopped.size(), 2u) << c.name << "\n" << csv;
    EXPECT_EQ(stopped[stopped.size() - 2], "true") << c.name;
    EXPECT_NE(stopped.back().find("has no KalvHaloKernel"), std::string::npos) << c.name << "\n" << csv;

    const std::vector<std::string> measured = CsvRow(csv, "CopyFloor/OpenCL/1920x1080");
    ASSERT_EQ(measured.size(), header.size()) << c.name << "\n" << csv;
    EXPECT_GT(std::atof(measured.back().c_str()), 0.0) << c.name << ": no MP/s figure\n" << csv;
  }
}

// A script that asked for figures and got none hears of it.
TEST(BenchOutput, AFilterThatSelectsNothingFailsTheProgram) {
  const char* const filters[] = {"^NoSuchBenchmark$", "("};
  for (const char* filter : filters) {
    for (const char* format : {"console", "json"}) {
      const Outcome o = RunCommand(Quoted(KALV_PASS_BENCH) + " --benchmark_filter='" + filter + "' --benchmark_format=" + format);
      EXPECT_EQ(o.status, 1) << filter << " " << format << "\n" << o.err;
      EXPECT_NE(o.err.find(std::string("no benchmark matches --benchmark_filter=") + filter), std::string::npos)
          << o.err;
      EXPECT_EQ(o.out, "") << filter << " " << format;
    }
  }
}

// A --benchmark_out file that cannot be opened or written fails the program
// with a message naming it, in each format, rather than leaving a script an
// empty or cut-short report behind exit status 0.
TEST(BenchOutput, AReportFileThatCannotBeWrittenFailsTheProgram) {
  Scratch dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::string file;
    const char* format;
    int error;
  };
  const Case cases[] = {
      {"/dev/full", "json", ENOSPC},
      {"/dev/full", "csv", ENOSPC},
      {"/dev/full", "console", ENOSPC},
      {dir.file("missing/report.json"), "json", ENOENT},
  };
  for (const Case& c : cases) {
    const Outcome o = RunCommand(Quoted(KALV_PASS_BENCH) + " --benchmark_filter='^CopyFloor/Cpp/1920x1080'" +
                                 " --benchmark_out='" + c.file + "' --benchmark_out_format=" + c.format);
    EXPECT_EQ(o.status, 1) << c.file << " " << c.format << "\n" << o.err;
    const std::string message = "cannot write the report to " + c.file + ": " + std::strerror(c.error) + "\n";
    EXPECT_NE(o.err.find(message), std::string::npos) << c.file << " " << c.format << "\n" << o.err;
  }
}

// The --benchmark_out file is replaced only by a whole report: a run that
// selects nothing, lists the benchmarks, or cannot write its report leaves
// the old file byte for byte and no temporary file beside it; a whole report
// takes its place and keeps its permissions.
TEST(BenchOutput, AReportFileIsReplacedOnlyByAWholeReport) {
  Scratch dir;
  ASSERT_TRUE(dir.ok());
  const std::string report = dir.file("report.json");
  const std::string old = "{\"old\": 1}\n";
  // Two copy floors make a report of more than two 512-byte blocks.
  const std::string twoFloors = " --benchmark_filter='^CopyFloor/Cpp/(1920x1080|3840x2160)'";
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string message;  // on stderr
    bool replaced;
  };
  const Case cases[] = {
      {"nothing selected", Quoted(KALV_PASS_BENCH) + " --benchmark_filter=NoSuch", 1,
       "no benchmark matches --benchmark_filter=NoSuch", false},
      {"a list of the benchmarks", Quoted(KALV_PASS_BENCH) + " --benchmark_list_tests=true", 0, "", false},
      {"a file-size limit", "ulimit -f 2; exec " + Quoted(KALV_PASS_BENCH) + twoFloors, 1,
       "cannot write the report to " + report + ": " + std::strerror(EFBIG), false},
      {"a whole report", Quoted(KALV_PASS_BENCH) + twoFloors, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream(report, std::ios::binary | std::ios::trunc) << old;
    }
    ASSERT_EQ(chmod(report.c_str(), 0640), 0);
    const Outcome o = RunCommand(c.command + " --benchmark_out='" + report + "' --benchmark_out_format=json");
    EXPECT_EQ(o.status, c.status) << o.err;
    if (!c.message.empty()) {
      EXPECT_NE(o.err.find(c.message + "\n"), std::string::npos) << o.err;
    }
    const std::string now = ReadAll(report);
    if (c.replaced) {
      EXPECT_TRUE(KalvJsonText(now).Valid()) << now;
      EXPECT_NE(now.find("\"name\": \"CopyFloor/Cpp/3840x2160"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, old);
    }
    struct stat info {};
    ASSERT_EQ(stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"report.json"}) << "no temporary file may stay";
  }
}

// A flag value the library would abort on, measure nothing for, or answer
// with its usage is refused before the report file is opened: the old file
// stays byte for byte, no file appears beside it and standard output stays
// empty.
TEST(BenchOutput, ABadFlagValueLeavesTheReportFileAlone) {
  Scratch dir;
  ASSERT_TRUE(dir.ok());
  const std::string old = "{\"old\":1}";
  const char* const values[] = {"--benchmark_repetitions=-1", "--benchmark_repetitions=0",
                                "--benchmark_time_unit=sec", "--benchmark_color=", "--benchmark_min_time=nan"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    {
      std::ofstream(dir.file("report.json"), std::ios::binary | std::ios::trunc) << old;
    }
    const Outcome o = RunCommand("cd '" + dir.path() + "' && " + Quoted(KALV_PASS_BENCH) +
                                 " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_out=report.json " + value);
    EXPECT_EQ(o.status, 2) << o.err;
    const std::string flag(value, std::strchr(value, '='));
    EXPECT_EQ(o.err.rfind(flag + " must be ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line\n" << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(ReadAll(dir.file("report.json")), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"report.json"}) << "no other file may appear";
  }
}

// The loader refuses the library when KALV_KERNEL_ISA holds a value it does
// not take: every C++ benchmark stops with the message, the program exits 1.
TEST(BenchOutput, AnUnknownKernelIsaStopsTheBenchmarksThatLoadTheLibrary) {
  const Outcome o = RunCommand(std::string("KALV_KERNEL_ISA=avx9000 ") + Quoted(KALV_PASS_BENCH) +
                        " --benchmark_filter='^CopyFloor/Cpp/1920x1080'");
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.out.find("KALV_KERNEL_ISA=avx9000 is not known: use baseline, or leave it unset or empty"),
            std::string::npos)
      << o.out;
}

// The probe refuses a look it does not know, and a size, thread count or
// memory limit it cannot run, with a message and no figures (2: a bad
// command line).
TEST(CpuRoadProbe, RefusesWhatItCannotRun) {
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"--look bogus", 2, "--look must be default, halo or screen2..screen7, not 'bogus'"},
      {"--look screen8", 2, "--look must be default, halo or screen2..screen7, not 'screen8'"},
      {"--look screen", 2, "--look must be default, halo or screen2..screen7, not 'screen'"},
      {"--threads -1", 2, "--threads must be 0 (every hardware thread) to 1024, not '-1'"},
      {"--threads 4294967295", 2, "--threads must be 0 (every hardware thread) to 1024, not '4294967295'"},
      {"--threads two", 2, "--threads must be 0 (every hardware thread) to 1024, not 'two'"},
      {"--width 0", 2, "--width must be 1..16384, not '0'"},
      {"--height 16385", 2, "--height must be 1..16384, not '16385'"},
      {"--width 99999999999", 2, "--width must be 1..16384, not '99999999999'"},
      {"--width 64x", 2, "--width must be 1..16384, not '64x'"},
      {"--full-width -1", 2, "--full-width must be 0..16384, not '-1'"},
      {"--frames 0", 2, "--frames must be 1..1000000, not '0'"},
      {"--max-memory 1x", 2, "--max-memory must be a number of bytes, optionally with K, M, G or T, not '1x'"},
  };
  std::string limit;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitized build cannot start under an address-space limit.
  limit = "ulimit -v 2097152; exec ";
#endif
  for (const Case& c : cases) {
    const Outcome o =
        RunCommand(limit + Quoted(KALV_CPU_ROAD_PROBE) + " --width 16 --height 16 --frames 1 " + c.arguments);
    EXPECT_EQ(o.status, c.status) << c.arguments << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.arguments << "\n" << o.err;
    EXPECT_EQ(o.out.find("wall"), std::string::npos) << c.arguments << ": figures printed\n" << o.out;
  }
}

// Before anything frame-sized is allocated, the probe counts every buffer its
// window needs against the render tool's memory limit, and refuses a window
// that needs more (1) with the need and the limit instead of being killed or
// taking the machine's memory; a window that fits runs.
TEST(CpuRoadProbe, AWindowOverTheMemoryLimitIsRefusedBeforeItIsAllocated) {
  const std::string probe = Quoted(KALV_CPU_ROAD_PROBE) + " --frames 1 ";
  struct Case {
    std::string command;
    int status;
    std::string message;  // on stderr for a refusal, on stdout for a run
    std::string limit;    // how a refusal names the limit
  };
  const std::string option = "(--max-memory); give --max-memory to change the limit";
  std::vector<Case> cases = {
      // 64x64 float RGBA is 64 KiB: the frame's card, the window's, the
      // output, the runner's four intermediates, pass 1 and pass 2 read back,
      // and the timed passes' scratch.
      {probe + "--width 64 --height 64 --max-memory 640K", 0, "look default, window 64x64 of 64x64", ""},
      {probe + "--width 64 --height 64 --max-memory 639K", 1,
       "a window of 64x64 needs 640 KiB of memory, more than the limit of 639 KiB ", option},
      // With halo V read back too: eleven buffers of 128 MiB, 1.375 GiB.
      {probe + "--width 4096 --height 2048 --look halo --max-memory 1G", 1,
       "a window of 4096x2048 needs 1.4 GiB of memory, more than the limit of 1.0 GiB ", option},
      // The whole frame's card is 4 GiB.
      {probe + "--width 64 --height 64 --full-width 16384 --full-height 16384 --max-memory 1G", 1,
       "a window of 64x64 in a frame of 16384x16384 needs 4.0 GiB of memory, more than the limit of 1.0 GiB ",
       option},
      // OpenCL keeps a device buffer for each of its eight slots instead of
      // the four intermediates: fourteen windows of 256 MiB.
      {probe + "--backend opencl --width 4096 --height 4096 --max-memory 1G", 1,
       "a window of 4096x4096 needs 3.5 GiB of memory, more than the limit of 1.0 GiB ", option},
  };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitized build cannot start under an address-space limit.
  cases.push_back({"ulimit -v 2097152; exec " + probe + "--width 8192 --height 8192", 1,
                   "a window of 8192x8192 needs 10 GiB of memory, more than the limit of ",
                   "(address-space limit 2.0 GiB less "});
#endif
  for (const Case& c : cases) {
    const Outcome o = RunCommand(c.command);
    EXPECT_EQ(o.status, c.status) << c.command << "\n" << o.err;
    if (c.status == 0) {
      EXPECT_NE(o.out.find(c.message), std::string::npos) << c.command << "\n" << o.out;
    } else {
      EXPECT_NE(o.err.find(c.message), std::string::npos) << c.command << "\n" << o.err;
      EXPECT_NE(o.err.find(c.limit), std::string::npos) << c.command << "\n" << o.err;
      EXPECT_EQ(o.out, "") << c.command << ": the window was run";
    }
  }
}

// Each look it knows renders that look: the digests differ between them.
TEST(CpuRoadProbe, EachLookItKnowsRendersThatLook) {
  std::set<std::string> digests;
  const char* const looks[] = {"default", "halo", "screen3", "screen7"};
  for (const char* look : looks) {
    const Outcome o = RunCommand(Quoted(KALV_CPU_ROAD_PROBE) + " --width 32 --height 32 --frames 1 --look " + look);
    ASSERT_EQ(o.status, 0) << look << "\n" << o.err;
    EXPECT_NE(o.out.find(std::string("look ") + look + ", window 32x32"), std::string::npos) << o.out;
    const size_t at = o.out.find("digest ");
    ASSERT_NE(at, std::string::npos) << o.out;
    digests.insert(o.out.substr(at, o.out.find('\n', at) - at));
  }
  EXPECT_EQ(digests.size(), std::size(looks));
}

}  // namespace
