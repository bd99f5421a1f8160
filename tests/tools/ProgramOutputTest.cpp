// The programs as a script runs them. A program whose product is its
// standard output (a listing, a report, progress lines, its help) fails with
// a message naming standard output and the reason when that cannot be
// written: a full disk, a file-size limit, a closed descriptor; it never
// leaves a cut or empty file behind exit status 0. A bad command line is one
// line naming the option and the value refused, and exit status 2.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/KalvShellCommand.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

off_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

struct Program {
  std::string command;
  std::string failure;  // how the message starts, after the program's name
  bool large;           // more than 1 KiB, so a file-size limit cuts it
};

// The programs whose product goes to standard output, --help included.
std::vector<Program> Programs(const std::string& scratch) {
  const std::string render = Quoted(KALV_RENDER_TOOL), sheet = Quoted(KALV_CONTACT_SHEET_TOOL);
  const std::string host = Quoted(KALV_AE_HOST_TOOL), probe = Quoted(KALV_CPU_ROAD_PROBE);
  const std::string bench = Quoted(KALV_PASS_BENCH);
  const std::string written = "cannot write to standard output: ";
  return {
      {render + " --list-params", written, true},
      {render + " --help", written, true},
      {render + " --size 48x27 --out " + Quoted(scratch + "/print.png"), written, false},
      {sheet + " --help", written, false},
      {host + " --host ae --list-params", written, true},
      {host + " --host premiere --help", written, true},
      {Quoted(KALV_PARAMS_TOOL), written, true},
      {probe + " --width 16 --height 16 --frames 1", written, false},
      {probe + " --help", written, false},
      {bench + " --benchmark_filter='^CopyFloor/Cpp/1920x1080' --benchmark_format=json",
       "cannot write the report to standard output: ", false},
      {bench + " --help", written, false},
  };
}

TEST(ProgramOutput, StandardOutputThatCannotBeWrittenFailsTheProgram) {
  KalvScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  for (const Program& p : Programs(dir.path())) {
    SCOPED_TRACE(p.command);
    // Written whole, it succeeds.
    const std::string file = dir.file("out.txt");
    const KalvShellOutcome whole = KalvRunShell(p.command + " >" + Quoted(file));
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_GT(FileSize(file), 0);

    struct Road {
      const char* name;
      std::string command;
      int error;
    };
    std::vector<Road> roads = {
        {"a full disk", p.command + " >/dev/full", ENOSPC},
        {"a closed standard output", p.command + " >&-", EBADF},
    };
    // ulimit -f counts 512-byte blocks: two are not enough.
    if (p.large) roads.push_back({"a file-size limit", "ulimit -f 2; exec " + p.command + " >" + Quoted(file), EFBIG});
    for (const Road& road : roads) {
      const KalvShellOutcome o = KalvRunShell(road.command);
      EXPECT_EQ(o.status, 1) << road.name << "\n" << o.output;
      const std::string line = p.failure + std::strerror(road.error) + "\n";
      EXPECT_NE(o.output.find(line), std::string::npos) << road.name << ": no '" << line << "' in\n" << o.output;
    }
  }
}

// A program that prints nothing has nothing to lose on a closed standard
// output, and one that failed keeps its own status beside the message.
TEST(ProgramOutput, OnlyWhatWasWrittenCanFail) {
  KalvScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string print = dir.file("quiet.png");
  const KalvShellOutcome quiet =
      KalvRunShell(Quoted(KALV_RENDER_TOOL) + " -q --size 48x27 --out " + Quoted(print) + " >&-");
  EXPECT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_GT(FileSize(print), 0);

  const KalvShellOutcome refused =
      KalvRunShell(Quoted(KALV_RENDER_TOOL) + " --size 48x27 --set noSuchParam=1 --out " + Quoted(print) +
                   " >/dev/full");
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("unknown parameter 'noSuchParam'"), std::string::npos) << refused.output;
}

// One line naming the option and the value refused, and exit status 2.
TEST(CommandLine, EachProgramNamesWhatItRefuses) {
  struct Case {
    std::string command;
    std::string line;
  };
  const std::string host = Quoted(KALV_AE_HOST_TOOL), sheet = Quoted(KALV_CONTACT_SHEET_TOOL);
  const std::string probe = Quoted(KALV_CPU_ROAD_PROBE), bench = Quoted(KALV_PASS_BENCH);
  const std::string render = Quoted(KALV_RENDER_TOOL);
  const std::vector<Case> cases = {
      {host + " --host foo --list-params", "kalvotype-ae-host: --host must be ae or premiere, not 'foo'"},
      {host + " --host ae --depth 24 --out x.png", "kalvotype-ae-host: --depth must be 8, 16 or 32, not '24'"},
      {host + " --host ae --legacy --out x.png",
       "kalvotype-ae-host: --legacy is Premiere's plain render: it needs --host premiere, not --host ae"},
      {host + " --list-params", "kalvotype-ae-host: no host: give --host ae or --host premiere"},
      {host + " --host ae", "kalvotype-ae-host: nothing to do: give --list-params or --out OUT.png"},
      {host + " --host ae --list-params --out x.png",
       "kalvotype-ae-host: --list-params and --out each say what to do; give one of them"},
      {host + " --host ae --cuda gpu --out x.png", "kalvotype-ae-host: --cuda must be real or fake, not 'gpu'"},
      {host + " --host ae --cuda fake --plugin y.aex --out x.png",
       "kalvotype-ae-host: --cuda and --plugin each name the module; give one of them"},
      {host + " --host ae --gpu-device metal --out x.png",
       "kalvotype-ae-host: --gpu-device must be opencl, directx or cuda, not 'metal'"},
      {host + " --host premiere --gpu-device cuda --out x.png",
       "kalvotype-ae-host: --gpu-device cuda is After Effects' path: it needs --host ae, not --host premiere"},
      {host + " --host ae --depth 16 --list-params",
       "kalvotype-ae-host: --depth 16 is for a render: give --out OUT.png"},
      {host + " --host ae --set scale=120 --out x.png", "kalvotype-ae-host: --set is for --gpu-device"},
      {host + " --host ae --list-params --depth", "kalvotype-ae-host: --depth needs a value"},
      {host + " --host ae --frobnicate", "kalvotype-ae-host: unknown option '--frobnicate' (see --help)"},
      // An empty value is not a missing option, and --set and --edit values
      // are refused before anything is printed or written.
      {host + " --host ae --in '' --out x.png", "kalvotype-ae-host: --in needs a file name"},
      {host + " --host ae --gpu-device '' --out x.png", "kalvotype-ae-host: --gpu-device needs a value"},
      {host + " --host ae --depth '' --out x.png", "kalvotype-ae-host: --depth needs a value"},
      {host + " --host ae --cuda '' --out x.png", "kalvotype-ae-host: --cuda needs a value"},
      {host + " --host ae --plugin '' --out x.png", "kalvotype-ae-host: --plugin needs a path"},
      {host + " --host '' --list-params", "kalvotype-ae-host: --host needs a value"},
      {host + " --host ae --gpu-device directx --set bogus=1 --out x.png",
       "kalvotype-ae-host: unknown parameter 'bogus' (kalvotype-render --list-params shows the names)"},
      {host + " --host ae --gpu-device directx --set haloRadius=999 --out x.png",
       "kalvotype-ae-host: haloRadius: 999 is outside 0..20"},
      {host + " --host ae --gpu-device directx --set haloRadius=4x --out x.png",
       "kalvotype-ae-host: haloRadius: '4x' is not a plain decimal number"},
      {host + " --host ae --edit 30=abc --out x.png", "kalvotype-ae-host: --edit 30: 'abc' is not a number"},
      {host + " --host ae --edit 200=1 --out x.png", "kalvotype-ae-host: no parameter 200"},
      {render + " --seed 1000 --out x.png", "kalvotype-render: --seed must be 0..999, not '1000'"},
      {render + " --via ofx --seed 1000 --out x.png", "kalvotype-render: --seed must be 0..999, not '1000'"},
      {render + " --seed -1 --out x.png", "kalvotype-render: --seed must be 0..999, not '-1'"},
      {sheet + " --out x.png --size 99",
       "kalvotype-contact-sheet: --size must be WIDTHxHEIGHT with each side 16..4096, not '99'"},
      {sheet + " --out x.png --columns 40", "kalvotype-contact-sheet: --columns must be 1..39, not '40'"},
      {sheet + " --out x.png --backend cuda", "kalvotype-contact-sheet: --backend must be cpu or opencl, not 'cuda'"},
      {sheet + " --out x.png --max-memory 1x",
       "kalvotype-contact-sheet: --max-memory must be a number of bytes, optionally with K, M, G or T, not '1x'"},
      {sheet + " --out x.png --size", "kalvotype-contact-sheet: --size needs a value"},
      {Quoted(KALV_PARAMS_TOOL) + " --json", "kalvotype-params: it takes no arguments, not '--json'"},
      {probe + " --width 16 --colour red", ": unknown option '--colour' (see --help)"},
      {probe + " --width 16 --height", ": --height needs a value"},
      {bench + " --benchmark_format=xml", "--benchmark_format must be console, json or csv, not 'xml'"},
      {bench + " --benchmark_out=x.json --benchmark_out_format=yaml",
       "--benchmark_out_format must be console, json or csv, not 'yaml'"},
      {bench + " --benchmark_filtre=Pass1", "error: unrecognized command-line flag: --benchmark_filtre=Pass1"},
      // Values the library would abort on, exit 0 for, or read other than
      // meant; the filter keeps a run that is not refused short.
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_repetitions=-1",
       "--benchmark_repetitions must be 1..2147483647, not '-1'"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_repetitions=0",
       "--benchmark_repetitions must be 1..2147483647, not '0'"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_time_unit=sec",
       "--benchmark_time_unit must be ns, us, ms or s, not 'sec'"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_color=",
       "--benchmark_color must be auto, true or false, not ''"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_color=AUTO",
       "--benchmark_color must be auto, true or false, not 'AUTO'"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_counters_tabular=",
       "--benchmark_counters_tabular must be true or false, not ''"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_min_time=inf",
       "--benchmark_min_time must be a number of seconds, 0 or more, not 'inf'"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --benchmark_out=", "--benchmark_out needs a file name"},
      {bench + " --benchmark_filter=CopyFloor/Cpp/1920 --v=-1", "--v must be 0..2147483647, not '-1'"},
  };
  KalvScratchFolder printed;
  ASSERT_TRUE(printed.ok());
  const std::string standardOutput = printed.file("stdout");
  for (const Case& c : cases) {
    // Run where its relative output file would land: a refusal writes none,
    // and nothing on standard output either.
    KalvScratchFolder here;
    ASSERT_TRUE(here.ok());
    const KalvShellOutcome o =
        KalvRunShell("cd " + Quoted(here.path()) + " && " + c.command + " >" + Quoted(standardOutput));
    EXPECT_EQ(o.status, 2) << c.command << "\n" << o.output;
    EXPECT_NE(o.output.find(c.line + "\n"), std::string::npos) << c.command << "\n" << o.output;
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << c.command << ": one line\n" << o.output;
    EXPECT_EQ(FileSize(standardOutput), 0) << c.command << ": standard output was written";
    EXPECT_EQ(here.entries(), std::vector<std::string>{}) << c.command << ": a file was written";
  }
}

}  // namespace
