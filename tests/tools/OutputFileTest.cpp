// Where the programs' output files go as a script sees it. A file named
// /dev/stdout or /dev/fd/1 is the program's real standard output, into a file
// or a pipe, and carries that file alone: the log on standard error keeps its
// inode and its lines. An interrupt (SIGINT, SIGTERM, SIGHUP) while a file is
// being replaced leaves the old file byte for byte and no temporary file, and
// the signal still ends the program. Standard error by name is refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

const std::string kPngSignature = "\x89PNG";

struct Writer {
  const char* name;
  std::string command;  // ends with the option that names the output file
  bool png;             // else a JSON report
};

TEST(OutputFile, StandardOutputByNameCarriesTheFileAlone) {
  KalvScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string render = Quoted(KALV_RENDER_TOOL);
  // The host renders a small frame; its OpenGL fallback prints the
  // context's description through stdio, which must not reach the file.
  const std::string input = dir.file("input.png");
  ASSERT_EQ(KalvRunShell(render + " -q --size 32x18 --out " + Quoted(input)).status, 0);
  const std::vector<Writer> writers = {
      {"render tool", render + " --size 48x27 --out", true},
      {"quiet render tool", render + " -q --size 48x27 --out", true},
      {"contact sheet", Quoted(KALV_CONTACT_SHEET_TOOL) + " --size 16x16 --columns 13 --out", true},
      {"After Effects host", Quoted(KALV_AE_HOST_TOOL) + " --host ae --in " + Quoted(input) + " --out", true},
      {"benchmark report",
       Quoted(KALV_PASS_BENCH) + " --benchmark_filter='^CopyFloor/Cpp/1920x1080' --benchmark_min_time=0.01" +
           " --benchmark_out_format=json --benchmark_out=",
       false},
  };
  const std::string log = dir.file("run.log"), product = dir.file("product");
  const std::string earlier = "an earlier line of the log\n";
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string spacer = w.png ? " " : "";
    const std::string reference = dir.file("reference");
    if (w.png) {
      const KalvShellOutcome made = KalvRunShell(w.command + spacer + Quoted(reference));
      ASSERT_EQ(made.status, 0) << made.output;
      ASSERT_EQ(ReadAll(reference).compare(0, 4, kPngSignature), 0);
    }
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
      const std::string into = w.command + spacer + name;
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
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

bool HasTemporaryFile(const KalvScratchFolder& dir) {
  for (const std::string& name : dir.entries())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
  return false;
}

// Each interrupt, while a benchmark run holds its report's temporary file
// and while a PNG's bytes are on their way to disk (the file's flush is held
// back by a library loaded before the program's own).
TEST(OutputFile, AnInterruptLeavesTheOldFileAndNoTemporary) {
  const std::string bench = Quoted(KALV_PASS_BENCH) +
                            " --benchmark_filter='^CopyFloor/Cpp/1920x1080' --benchmark_min_time=600" +
                            " --benchmark_out_format=json --benchmark_out=";
  const std::string render = "env LD_PRELOAD=" + Quoted(KALV_SLOW_FSYNC) + " " + Quoted(KALV_RENDER_TOOL) +
                             " -q --size 48x27 --out ";
  for (const std::string& writer : {bench, render}) {
    for (const int interrupt : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(writer + " and signal " + std::to_string(interrupt));
      KalvScratchFolder dir;
      ASSERT_TRUE(dir.ok());
      const std::string target = dir.file("kept"), old = "the old file\n";
      WriteAll(target, old);
      const pid_t pid = StartCommand(writer + Quoted(target) + " >/dev/null 2>&1");
      ASSERT_GT(pid, 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!HasTemporaryFile(dir) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(HasTemporaryFile(dir)) << "the program made no temporary file";
      kill(pid, interrupt);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interrupt) << "status " << status;
      EXPECT_EQ(ReadAll(target), old);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept"});
    }
  }
}

}  // namespace
