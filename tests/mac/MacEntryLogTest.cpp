// The macOS log file, one child process per case (the bundle opens its log
// once per process): the folder chosen from TMPDIR and HOME, one "/" between
// folder and name, candidates that are symbolic links or too long skipped,
// mode 0600, the header without a process-id line, "[t=...] " lines. No test
// here loads the bundle in the parent process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ae/KalvForkedRun.h"
#include "tests/mac/MacTestSupport.h"
#include "tests/os/KalvLogPathObstacle.h"
#include "tests/os/KalvReturnsWithin.h"

using namespace mactest;

namespace {

std::string NameOf(pid_t pid) { return "Kalvotype_diag_" + std::to_string(pid) + ".log"; }

struct LogCase {
  const char* name;
  // Prepares the child's environment in scratch; returns the folder (ending
  // in "/") where the log must appear.
  std::function<std::string(const std::string& scratch)> prepare;
  // Planted at the log's name in TMPDIR after `prepare`.
  std::optional<KalvTest::LogObstacle> obstacleInTemp = std::nullopt;
};

// In a child: prepare, load the bundle, write a line (global set-up logs
// one), then check the file.
void RunLogCase(const LogCase& c) {
  KalvTest::ScratchFolder scratch;
  const KalvTest::ChildResult child = KalvTest::RunForked([&] {
    unsetenv("TMPDIR");
    unsetenv("HOME");
    const std::string folder = c.prepare(scratch.path());
    const std::string path = folder + NameOf(getpid());
    const char* tmpdir = getenv("TMPDIR");
    const std::string inTemp = std::string(tmpdir ? tmpdir : "") + "/" + NameOf(getpid());
    std::optional<KalvTest::PlantedObstacle> obstacle;
    if (c.obstacleInTemp) obstacle.emplace(inTemp, *c.obstacleInTemp);
    Host host(HostApp::AfterEffects);
    EXPECT_TRUE(KalvTest::ReturnsWithin(KalvTest::kNoWaitDeadline, {inTemp}, [&] { StartMac(host); }))
        << "global set-up waited on " << inTemp;
    if (obstacle) {
      EXPECT_TRUE(obstacle->Untouched());
    }
    ASSERT_TRUE(KalvTest::FileExists(path)) << path;
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "=== Kalvotype diagnostic log ===");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Time:           \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << lines[1];
    EXPECT_EQ(lines[2], "Path:           " + path);
    EXPECT_EQ(lines[3], "Plugin version: 1.0.1 build 0");
    EXPECT_EQ(lines[4], std::string(32, '='));
    EXPECT_EQ(lines[5], "");
    const std::regex line(R"(\[t=[ \d]{5,}\] .+)");
    for (size_t i = 6; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    EXPECT_NE(lines[6].find("] After Effects GlobalSetup: staged GPU compatibility path active"), std::string::npos)
        << lines[6];
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("PID:", 0), std::string::npos);
    unlink(path.c_str());
  });
  EXPECT_EQ(child.status, 0) << c.name;
}

std::string MakeHome(const std::string& scratch, bool libraryLogs) {
  const std::string home = scratch + "/home";
  mkdir(home.c_str(), 0700);
  if (libraryLogs) {
    mkdir((home + "/Library").c_str(), 0700);
    mkdir((home + "/Library/Logs").c_str(), 0700);
  }
  setenv("HOME", home.c_str(), 1);
  return home;
}

// TMPDIR set to a folder of its own, and HOME with Library/Logs.
std::string TempAndLibraryLogs(const std::string& scratch) {
  const std::string temp = scratch + "/temp";
  mkdir(temp.c_str(), 0700);
  setenv("TMPDIR", temp.c_str(), 1);
  return MakeHome(scratch, true) + "/Library/Logs/";
}

TEST(MacEntryLog, FolderChoice) {
  const LogCase cases[] = {
      {"TMPDIR /tmp", [](const std::string&) { setenv("TMPDIR", "/tmp", 1); return std::string("/tmp/"); }},
      {"TMPDIR /tmp/", [](const std::string&) { setenv("TMPDIR", "/tmp/", 1); return std::string("/tmp/"); }},
      {"TMPDIR without a final slash",
       [](const std::string& s) {
         setenv("TMPDIR", s.c_str(), 1);
         return s + "/";
       }},
      {"no TMPDIR: HOME/Library/Logs",
       [](const std::string& s) { return MakeHome(s, true) + "/Library/Logs/"; }},
      {"empty TMPDIR, no Library/Logs: HOME",
       [](const std::string& s) {
         setenv("TMPDIR", "", 1);
         return MakeHome(s, false) + "/";
       }},
      {"a symbolic link at the TMPDIR path is not followed",
       [](const std::string& s) {
         const std::string temp = s + "/temp";
         mkdir(temp.c_str(), 0700);
         const std::string target = s + "/target.txt";
         EXPECT_EQ(symlink(target.c_str(), (temp + "/" + NameOf(getpid())).c_str()), 0);
         setenv("TMPDIR", temp.c_str(), 1);
         const std::string folder = MakeHome(s, true) + "/Library/Logs/";
         return folder;
       }},
      {"a FIFO at the TMPDIR path is passed over", TempAndLibraryLogs, KalvTest::LogObstacle::Fifo},
      {"a read FIFO at the TMPDIR path is passed over", TempAndLibraryLogs, KalvTest::LogObstacle::FifoWithReader},
      {"a directory at the TMPDIR path is passed over", TempAndLibraryLogs, KalvTest::LogObstacle::Directory},
      {"a FIFO at the TMPDIR path, no Library/Logs: HOME",
       [](const std::string& s) {
         const std::string temp = s + "/temp";
         mkdir(temp.c_str(), 0700);
         setenv("TMPDIR", temp.c_str(), 1);
         return MakeHome(s, false) + "/";
       },
       KalvTest::LogObstacle::Fifo},
      {"a TMPDIR too long for the path is skipped",
       [](const std::string& s) {
         setenv("TMPDIR", ("/tmp/" + std::string(1000, 'x')).c_str(), 1);
         return MakeHome(s, true) + "/Library/Logs/";
       }},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunLogCase(c);
  }
}

// The symbolic link case leaves its target alone.
TEST(MacEntryLog, SymbolicLinkTargetIsNotCreated) {
  KalvTest::ScratchFolder scratch;
  const std::string target = scratch.path() + "/target.txt";
  const KalvTest::ChildResult child = KalvTest::RunForked([&] {
    const std::string temp = scratch.Make("temp");
    ASSERT_EQ(symlink(target.c_str(), (temp + "/" + NameOf(getpid())).c_str()), 0);
    setenv("TMPDIR", temp.c_str(), 1);
    MakeHome(scratch.path(), true);
    Host host(HostApp::AfterEffects);
    StartMac(host);
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_FALSE(KalvTest::FileExists(target));
}

// No folder works: no log, and rendering goes on.
TEST(MacEntryLog, NoUsableFolderMeansNoLog) {
  KalvTest::ScratchFolder scratch;
  const KalvTest::ChildResult child = KalvTest::RunForked([&] {
    setenv("TMPDIR", (scratch.path() + "/missing").c_str(), 1);
    unsetenv("HOME");
    Host host(HostApp::AfterEffects);
    StartMac(host);
    HostWorld input(PF_PixelFormat_ARGB32, 8, 4);
    HostWorld output(PF_PixelFormat_ARGB32, 8, 4);
    const std::vector<float> staged = FillWorld(input);
    host.SetLayers(&input, &output);
    ASSERT_EQ(host.SmartPreRender(), 0);
    ASSERT_EQ(host.SmartRender(), 0);
    ExpectWorldEquals(output, RunnerFrame(staged, 8, 4, {}));
  });
  EXPECT_EQ(child.status, 0);
}

}  // namespace
