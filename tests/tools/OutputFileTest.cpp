// Where the programs' output files go as a script sees it. A path that opens
// the program's standard output (/dev/stdout by any spelling, /dev/fd/1, a
// link to one) carries the file there, into a file or a pipe, and that file
// alone: the log on standard error keeps its inode and its lines. A path that
// opens the log or the pipe on standard error is refused, also where
// standard output carries it too, and so is a closed standard error or a
// folder that does not exist, before any work. An interrupt
// (SIGINT, SIGTERM, SIGHUP, a closed pipe's SIGPIPE) while a file is being
// replaced leaves the old file byte for byte and no temporary file, and the
// signal still ends the program, on every back end.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/KalvJsonText.h"
#include "tests/KalvShellCommand.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

off_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> SortedEntries(const KalvScratchFolder& dir) {
  std::vector<std::string> names = dir.entries();
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kPngSignature = "\x89PNG";

struct Writer {
  const char* name;
  std::string command;  // ends with the option that names the output file
  bool png;             // else a JSON report
};

// Every program that writes an output file, in a scratch folder with a log,
// a file for standard output, and links to the standard streams' names.
struct WriterScene {
  KalvScratchFolder dir;
  std::string input = dir.file("input.png"), log = dir.file("run.log"), product = dir.file("product");
  std::string outputLink = dir.file("stdout-link"), errorLink = dir.file("stderr-link");
  std::vector<Writer> writers;

  // False when the folder, the host's input or a link cannot be made.
  bool Make() {
    const std::string render = Quoted(KALV_RENDER_TOOL);
    // The host renders a small frame; its OpenGL fallback prints the
    // context's description through stdio, which must not reach the file.
    if (!dir.ok() || KalvRunShell(render + " -q --size 32x18 --out " + Quoted(input)).status != 0) return false;
    writers = {
        {"render tool", render + " --size 48x27 --out", true},
        {"quiet render tool", render + " -q --size 48x27 --out", true},
        {"contact sheet", Quoted(KALV_CONTACT_SHEET_TOOL) + " --size 16x16 --columns 13 --out", true},
        {"After Effects host", Quoted(KALV_AE_HOST_TOOL) + " --host ae --in " + Quoted(input) + " --out", true},
        {"After Effects host on the fake CUDA device",
         Quoted(KALV_AE_HOST_TOOL) + " --host ae --cuda fake --in " + Quoted(input) + " --out", true},
        {"benchmark report",
         Quoted(KALV_PASS_BENCH) + " --benchmark_filter='^CopyFloor/Cpp/1920x1080' --benchmark_min_time=0.01" +
             " --benchmark_out_format=json --benchmark_out=",
         false},
    };
    return symlink("/dev/stdout", outputLink.c_str()) == 0 && symlink("/dev/stderr", errorLink.c_str()) == 0;
  }
};

const std::string kEarlier = "an earlier line of the log\n";

TEST(OutputFile, StandardOutputByNameCarriesTheFileAlone) {
  WriterScene scene;
  ASSERT_TRUE(scene.Make());
  const KalvScratchFolder& dir = scene.dir;
  const std::string render = Quoted(KALV_RENDER_TOOL);
  const std::vector<Writer>& writers = scene.writers;
  const std::string &log = scene.log, &product = scene.product, &earlier = kEarlier;
  // Standard output is known by the file a path opens, not by its spelling.
  const std::string& outputLink = scene.outputLink;
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string spacer = w.png ? " " : "";
    const std::string reference = dir.file("reference");
    if (w.png) {
      const KalvShellOutcome made = KalvRunShell(w.command + spacer + Quoted(reference));
      ASSERT_EQ(made.status, 0) << made.output;
      ASSERT_EQ(ReadAll(reference).compare(0, 4, kPngSignature), 0);
    }
    for (const std::string& name : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                                    std::string("/proc/self/fd/1"), std::string("/dev//stdout"),
                                    std::string("/dev/./stdout"), std::string("/dev/fd//1"),
                                    std::string("/proc/thread-self/fd/1"), outputLink}) {
      const std::string into = w.command + spacer + Quoted(name);
      for (const std::string& road : {into + " >" + Quoted(product) + " 2>>" + Quoted(log),
                                      into + " 2>>" + Quoted(log) + " | cat >" + Quoted(product)}) {
        SCOPED_TRACE(road);
        WriteAll(log, earlier);
        const ino_t logInode = Inode(log);
        const KalvShellOutcome o = KalvRunShell(road);
        EXPECT_EQ(o.status, 0) << o.output;
        const std::string bytes = ReadAll(product), logText = ReadAll(log);
        if (w.png)
          EXPECT_TRUE(bytes == ReadAll(reference)) << "standard output holds " << bytes.size() << " bytes";
        else
          EXPECT_TRUE(KalvJsonText(bytes).Valid()) << bytes;
        EXPECT_EQ(Inode(log), logInode) << "the log was replaced";
        EXPECT_EQ(logText.compare(0, earlier.size(), earlier), 0) << logText;
        EXPECT_EQ(logText.find(kPngSignature), std::string::npos);
        EXPECT_EQ(logText.find("\"benchmarks\""), std::string::npos) << logText;
      }
    }
  }
  // Standard error by name is refused: the log is not the file's to take.
  WriteAll(log, earlier);
  const ino_t logInode = Inode(log);
  const KalvShellOutcome intoLog = KalvRunShell(render + " -q --size 48x27 --out /dev/stderr 2>>" + Quoted(log));
  EXPECT_EQ(intoLog.status, 1);
  EXPECT_EQ(Inode(log), logInode);
  EXPECT_EQ(ReadAll(log), earlier + "kalvotype-render: cannot write '/dev/stderr': standard error carries the "
                                    "program's messages\n");
  // Closed, standard output fails the file as it fails any product.
  const KalvShellOutcome closed = KalvRunShell(render + " -q --size 48x27 --out /dev/stdout >&-");
  EXPECT_EQ(closed.status, 1) << closed.output;
  EXPECT_NE(closed.output.find("cannot write '/dev/stdout': Bad file descriptor"), std::string::npos)
      << closed.output;
}

// A product never shares a file or a pipe with the program's messages, and
// an output that cannot be written is refused before any work.
TEST(OutputFile, AProductNeverSharesAFileOrPipeWithTheMessages) {
  WriterScene scene;
  ASSERT_TRUE(scene.Make());
  const KalvScratchFolder& dir = scene.dir;
  const std::vector<Writer>& writers = scene.writers;
  const std::string &log = scene.log, &product = scene.product, &earlier = kEarlier;
  const std::string &outputLink = scene.outputLink, &errorLink = scene.errorLink;
  // Every path to the log or to the pipe on standard error is refused
  // before any work, also where standard output carries the same file or
  // pipe (>>log 2>&1): one line naming it, nothing on standard output, the
  // log's earlier lines kept and no product among them. So is a path to a
  // closed standard error, and an output whose folder does not exist: no
  // pass, tile or set-up line, no benchmark or lane check run, no folder made.
  std::vector<Writer> refusing = writers;
#ifdef KALV_LANE_TONE_BENCH
  refusing.push_back({"lane check benchmark report",
                      Quoted(KALV_LANE_TONE_BENCH) + " --benchmark_filter='^ToneRead/Lane8$'" +
                          " --benchmark_min_time=0.01 --benchmark_out_format=json --benchmark_out=",
                      false});
#endif
  const std::string missing = dir.file("nodir") + "/x.png";
  const std::string intoProduct = " >" + Quoted(product) + " 2>>" + Quoted(log);
  const std::string bothAppend = " >>" + Quoted(log) + " 2>&1", both = " >" + Quoted(log) + " 2>&1";
  const std::string closedError = " >" + Quoted(product) + " 2>&-";
  const std::string carries = "standard error carries the program's messages";
  struct Refused {
    std::string target;
    std::string streams;  // how the run's standard output and error are arranged
    std::string why;      // in the one line the log gets; empty where standard error is closed
  };
  const std::vector<Refused> refusals = {
      {errorLink, intoProduct, carries},
      {"/dev//stderr", intoProduct, carries},
      {log, intoProduct, carries},
      {"/dev/stderr", bothAppend, carries},
      {"/dev/stdout", bothAppend, carries},
      {outputLink, bothAppend, carries},
      {log, bothAppend, carries},
      {"/dev/stdout", both, carries},
      {"/dev/stderr", closedError, ""},
      {"/dev/fd/2", closedError, ""},
      {missing, intoProduct, "No such file or directory"},
  };
  for (const Writer& w : refusing) {
    const std::string spacer = w.png ? " " : "";
    for (const Refused& r : refusals) {
      SCOPED_TRACE(std::string(w.name) + " into " + r.target + " with" + r.streams);
      WriteAll(log, earlier);
      WriteAll(product, "");
      const ino_t inode = Inode(log);
      const std::vector<std::string> names = SortedEntries(dir);
      const bool truncated = r.streams == both;
      const std::string into = w.command + spacer + Quoted(r.target);
      const KalvShellOutcome o = KalvRunShell(into + r.streams);
      EXPECT_EQ(o.status, 1) << o.output;
      EXPECT_EQ(Inode(log), inode) << "the log was replaced";
      EXPECT_EQ(FileSize(product), 0);
      EXPECT_EQ(SortedEntries(dir), names) << "a file or folder was made";
      const std::string logText = ReadAll(log), kept = truncated ? "" : earlier;
      ASSERT_EQ(logText.compare(0, kept.size(), kept), 0) << logText;
      const std::string added = logText.substr(kept.size());
      if (r.why.empty()) {
        EXPECT_EQ(added, "");
        continue;
      }
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
      EXPECT_NE(added.find(r.target), std::string::npos) << added;
      EXPECT_NE(added.find(r.why), std::string::npos) << added;
      // The log is a file only on the roads above; the others are tried with
      // standard error on a pipe, and with standard output on that pipe too.
      if (r.target == log || r.streams == both) continue;
      std::vector<std::string> pipes = {"(" + into + " 2>&1; echo status $?) | cat"};
      if (r.streams == intoProduct)
        pipes.push_back("(" + into + " >" + Quoted(product) + "; echo status $?) 2>&1 | cat");
      for (const std::string& piped : pipes) {
        SCOPED_TRACE(piped);
        const KalvShellOutcome p = KalvRunShell(piped);
        EXPECT_EQ(p.output.find("status 1\n"), p.output.find('\n') + 1) << p.output;
        EXPECT_NE(p.output.find(r.why), std::string::npos) << p.output;
        EXPECT_EQ(FileSize(product), 0);
      }
    }
    const KalvShellOutcome discarded = KalvRunShell(w.command + spacer + "/dev/null 2>/dev/null");
    EXPECT_EQ(discarded.status, 0) << w.name << "\n" << discarded.output;
    const KalvShellOutcome bothDiscarded = KalvRunShell(w.command + spacer + "/dev/null >/dev/null 2>&1");
    EXPECT_EQ(bothDiscarded.status, 0) << w.name << "\n" << bothDiscarded.output;
  }
  // A file of its own is written as ever beside the messages on one file,
  // and with standard error closed.
  for (const Writer& w : writers) {
    const std::string spacer = w.png ? " " : "";
    const std::string file = dir.file("own"), reference = dir.file("reference");
    if (w.png) {
      ASSERT_EQ(KalvRunShell(w.command + spacer + Quoted(reference)).status, 0);
    }
    for (const std::string& streams : {bothAppend, std::string(" 2>&-")}) {
      SCOPED_TRACE(std::string(w.name) + " with" + streams);
      WriteAll(log, earlier);
      const KalvShellOutcome o = KalvRunShell(w.command + spacer + Quoted(file) + streams);
      EXPECT_EQ(o.status, 0) << o.output;
      if (w.png)
        EXPECT_TRUE(ReadAll(file) == ReadAll(reference));
      else
        EXPECT_TRUE(KalvJsonText(ReadAll(file)).Valid()) << ReadAll(file);
      const std::string logText = ReadAll(log);
      EXPECT_EQ(logText.compare(0, earlier.size(), earlier), 0) << logText;
      EXPECT_EQ(logText.find(kPngSignature), std::string::npos);
      EXPECT_EQ(logText.find("\"benchmarks\""), std::string::npos) << logText;
    }
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

// With standard output and standard error closed, no file a program opens
// takes their descriptors: the report file holds the report alone (the
// display, written to the closed standard output, still fails the program),
// and a quiet render still writes its PNG.
TEST(OutputFile, ClosedStandardDescriptorsReceiveNothing) {
  KalvScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string report = dir.file("gl.json");
  const KalvShellOutcome bench =
      KalvRunShell(Quoted(KALV_OPENGL_BENCH) + " --benchmark_filter='^OpenGL/CopyFloor/1920'" +
                   " --benchmark_out=" + Quoted(report) + " --benchmark_out_format=json >&- 2>&-");
  EXPECT_EQ(bench.status, 1);
  EXPECT_TRUE(KalvJsonText(ReadAll(report)).Valid()) << ReadAll(report);

  const std::string print = dir.file("print.png"), reference = dir.file("reference.png");
  const std::string render = Quoted(KALV_RENDER_TOOL) + " -q --size 48x27 --out ";
  ASSERT_EQ(KalvRunShell(render + Quoted(reference)).status, 0);
  EXPECT_EQ(KalvRunShell(render + Quoted(print) + " >&- 2>&-").status, 0);
  EXPECT_TRUE(ReadAll(print) == ReadAll(reference));
}

// Starts `command` under /bin/sh as a script's foreground job would run it,
// with the interrupts at their default action; its pid, or -1.
pid_t StartCommand(const std::string& command) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
  execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// A temporary file in `dir` that holds bytes already: the output is opened
// before the program's work, and written once the work is done.
bool HasWrittenTemporaryFile(const KalvScratchFolder& dir) {
  for (const std::string& name : dir.entries())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 && FileSize(dir.path() + "/" + name) > 0)
      return true;
  return false;
}

// Waits until the program has written into its temporary file in `dir`, so
// the interrupt comes while the file's bytes are on their way to disk, after
// every library the run loads has put its handlers in place.
bool AwaitTemporaryFile(const KalvScratchFolder& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!HasWrittenTemporaryFile(dir) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return HasWrittenTemporaryFile(dir);
}

// Each interrupt, while a benchmark run holds its report's temporary file
// and while a PNG's bytes are on their way to disk (the file's flush is held
// back by a library loaded before the program's own), on the roads whose
// OpenCL driver puts handlers of its own in place too.
TEST(OutputFile, AnInterruptLeavesTheOldFileAndNoTemporary) {
  KalvScratchFolder inputs;
  ASSERT_TRUE(inputs.ok());
  const std::string input = inputs.file("input.png");
  ASSERT_EQ(KalvRunShell(Quoted(KALV_RENDER_TOOL) + " -q --size 32x18 --out " + Quoted(input)).status, 0);
  const std::string bench = Quoted(KALV_PASS_BENCH) +
                            " --benchmark_filter='^CopyFloor/Cpp/1920x1080' --benchmark_min_time=600" +
                            " --benchmark_out_format=json --benchmark_out=";
  const std::string slow = "env LD_PRELOAD=" + Quoted(KALV_SLOW_FSYNC) + " ";
  const std::string render = slow + Quoted(KALV_RENDER_TOOL) + " -q --size 48x27 --out ";
  struct Interrupted {
    std::string writer;  // ends where the output file is named
    std::vector<int> signals;
  };
  const std::vector<Interrupted> rows = {
      {bench, {SIGINT, SIGTERM, SIGHUP}},
      {render, {SIGINT, SIGTERM, SIGHUP}},
      {slow + Quoted(KALV_RENDER_TOOL) + " --backend opencl -q --size 48x27 --out ", {SIGINT, SIGTERM, SIGHUP}},
      {slow + Quoted(KALV_CONTACT_SHEET_TOOL) + " --backend opencl -q --size 16x16 --columns 13 --out ", {SIGINT}},
      {slow + Quoted(KALV_AE_HOST_TOOL) + " --host ae --gpu-device opencl --in " + Quoted(input) + " --out ",
       {SIGINT}},
  };
  for (const Interrupted& row : rows) {
    for (const int interrupt : row.signals) {
      SCOPED_TRACE(row.writer + " and signal " + std::to_string(interrupt));
      KalvScratchFolder dir;
      ASSERT_TRUE(dir.ok());
      const std::string target = dir.file("kept"), old = "the old file\n";
      WriteAll(target, old);
      const pid_t pid = StartCommand(row.writer + Quoted(target) + " >/dev/null 2>&1");
      ASSERT_GT(pid, 0);
      EXPECT_TRUE(AwaitTemporaryFile(dir)) << "the program made no temporary file";
      kill(pid, interrupt);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interrupt) << "status " << status;
      EXPECT_EQ(ReadAll(target), old);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept"});
    }
  }
}

// A hangup the program was started ignoring (nohup) stays ignored on the
// OpenCL road, whose driver puts a handler of its own in place: the run goes
// on and puts its file in place.
TEST(OutputFile, AnIgnoredHangupLeavesTheRunAlone) {
  KalvScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string target = dir.file("kept");
  WriteAll(target, "the old file\n");
  const pid_t pid = StartCommand("nohup env KALV_SLOW_FSYNC_SECONDS=2 LD_PRELOAD=" + Quoted(KALV_SLOW_FSYNC) + " " +
                                 Quoted(KALV_RENDER_TOOL) + " --backend opencl -q --size 48x27 --out " +
                                 Quoted(target) + " >/dev/null 2>&1");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(AwaitTemporaryFile(dir)) << "the program made no temporary file";
  kill(pid, SIGHUP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadAll(target).compare(0, 4, kPngSignature), 0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept"});
}

// A benchmark whose display goes into a pipe that closes (| head -1) ends by
// SIGPIPE with the old report kept, or, when the display fitted before the
// pipe closed, exits 0 with the whole report in place; no temporary file
// either way.
TEST(OutputFile, AClosedDisplayPipeLeavesNoTemporaryReport) {
  KalvScratchFolder dir, statusDir;
  ASSERT_TRUE(dir.ok() && statusDir.ok());
  const std::string report = dir.file("report.json"), statusFile = statusDir.file("status");
  const std::string old = "the old report\n";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WriteAll(report, old);
    const KalvShellOutcome o = KalvRunShell(
        "{ " + Quoted(KALV_PASS_BENCH) + " --benchmark_filter='^CopyFloor/Cpp/' --benchmark_min_time=0.01" +
        " --benchmark_out_format=json --benchmark_out=" + Quoted(report) + " 2>/dev/null; echo $? >" +
        Quoted(statusFile) + "; } | head -1 >/dev/null");
    const std::string status = ReadAll(statusFile);
    if (status == "141\n")
      EXPECT_EQ(ReadAll(report), old);
    else
      EXPECT_TRUE(status == "0\n" && KalvJsonText(ReadAll(report)).Valid()) << status << o.output;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"report.json"});
  }
}

}  // namespace
