/*
 * Tests the OS layer on Linux: environment and folder lookups, path joining with a capacity limit,
 * process and thread ids, the local clock, and opening log files privately. The file tests work in
 * mkdtemp scratch folders under /tmp and remove what they made at the end. The refusal test runs
 * each open through ReturnsWithin, so an open that blocks on a FIFO fails the test instead of
 * hanging it, and PlantedObstacle then checks that the node at the path was left as it was.
 */
#include "platform/os/KalvOs.h"

#include <gtest/gtest.h>

#include "tests/os/KalvLogPathObstacle.h"
#include "tests/os/KalvReturnsWithin.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string MakeScratchFolder() {
  // mkdtemp rewrites the Xs in place, so the pattern must be a writable array. On failure the
  // expectation records it and an empty string comes back.
  char pattern[] = "/tmp/kalv-os-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  return made != nullptr ? std::string(made) : std::string();
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KalvOsFolders, TempFolderTakesOnlyAnAbsoluteTmpdir) {
  struct Case { const char* tmpdir; const char* expected; };
  // TMPDIR counts only when it is set, not empty and absolute; otherwise the result is "/tmp". A
  // trailing slash is kept as given.
  const Case cases[] = {
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"relative/dir", "/tmp"},
      {"/var/scratch", "/var/scratch"},
      {"/var/scratch/", "/var/scratch/"},
  };
  for (const Case& c : cases) {
    // The unset case and the empty-string case are separate paths through the lookup, so both are
    // covered.
    if (c.tmpdir == nullptr) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", c.tmpdir, 1);
    EXPECT_EQ(KalvOs::TempFolder(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(KalvOsFolders, EnvValueAndProfileFolderAreEmptyWhenUnset) {
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(KalvOs::ProfileFolder(), "");
  // A null variable name gives an empty string, not a failure.
  EXPECT_EQ(KalvOs::EnvValue(nullptr), "");
  ::setenv("USERPROFILE", "/home/someone", 1);
  EXPECT_EQ(KalvOs::ProfileFolder(), "/home/someone");
}

TEST(KalvOsPaths, JoinAddsOneSeparatorAndRefusesToCut) {
  struct Case { const char* folder; const char* name; std::size_t capacity; bool ok; const char* expected; };
  // The capacity includes the terminating zero: "/tmp/a.log" is 10 characters, so 11 fits and 10
  // fails. On failure `out` is emptied, not left as "stale". A folder that already ends in '/'
  // gets no second separator, and an empty folder gives the bare name.
  const Case cases[] = {
      {"/tmp", "a.log", 1024, true, "/tmp/a.log"},
      {"/tmp/", "a.log", 1024, true, "/tmp/a.log"},
      {"", "a.log", 1024, true, "a.log"},
      {"/tmp", "a.log", 11, true, "/tmp/a.log"},   // exactly fits with its zero
      {"/tmp", "a.log", 10, false, ""},            // one byte short
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(KalvOs::JoinPath(out, c.folder, c.name, c.capacity), c.ok) << c.folder << " " << c.capacity;
    EXPECT_EQ(out, c.expected);
  }
}

TEST(KalvOsIds, ProcessAndThreadIds) {
  EXPECT_EQ(KalvOs::ProcessId(), static_cast<unsigned long>(::getpid()));
  const unsigned long mine = KalvOs::ThreadId();
  unsigned long other = mine;
  std::thread([&] { other = KalvOs::ThreadId(); }).join();
  // The worker's id must differ from the main thread's.
  EXPECT_NE(mine, other);
  // The main thread's id is the process id on Linux.
  EXPECT_EQ(mine, KalvOs::ProcessId());
}

TEST(KalvOsClock, LocalTimeIsInRange) {
  const KalvOs::LocalClock c = KalvOs::LocalTimeNow();
  EXPECT_GE(c.year, 2020);
  EXPECT_TRUE(c.month >= 1 && c.month <= 12);
  EXPECT_TRUE(c.day >= 1 && c.day <= 31);
  EXPECT_TRUE(c.hour >= 0 && c.hour <= 23);
  EXPECT_TRUE(c.minute >= 0 && c.minute <= 59);
  // 60 allows for a leap second.
  EXPECT_TRUE(c.second >= 0 && c.second <= 60);
  EXPECT_TRUE(c.millisecond >= 0 && c.millisecond <= 999);
}

TEST(KalvOsFiles, TruncateAndAppendWithPrivateMode) {
  const std::string dir = MakeScratchFolder();
  const std::string path = dir + "/x.log";
  ::umask(0);  // the mode must come from the open, not from a friendly umask
  // Two appends must leave two lines. With umask 0, the 0600 checked below can only come from the
  // mode passed to open.
  for (int i = 0; i < 2; ++i) {
    std::FILE* f = KalvOs::OpenPrivateStream(path.c_str(), KalvOs::OpenMode::Append);
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(ReadAll(path), "line\nline\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::FILE* f = KalvOs::OpenPrivateStream(path.c_str(), KalvOs::OpenMode::Truncate);
  ASSERT_NE(f, nullptr);
  std::fputs("new\n", f);
  std::fclose(f);
  // Truncate mode drops the two earlier lines.
  EXPECT_EQ(ReadAll(path), "new\n");
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

TEST(KalvOsFiles, PlantedSymlinkIsNotFollowed) {
  const std::string dir = MakeScratchFolder();
  const std::string victim = dir + "/victim";
  const std::string link = dir + "/planted.log";
  { std::ofstream(victim) << "keep"; }
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  for (KalvOs::OpenMode mode : {KalvOs::OpenMode::Append, KalvOs::OpenMode::Truncate}) {
    errno = 0;
    EXPECT_EQ(KalvOs::OpenPrivateFile(link.c_str(), mode), -1);
    // ELOOP is what open sets when O_NOFOLLOW meets a symbolic link as the last path component.
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(KalvOs::OpenPrivateStream(link.c_str(), mode), nullptr);
  }
  EXPECT_EQ(ReadAll(victim), "keep");
  // A null path and an empty path both give -1.
  EXPECT_EQ(KalvOs::OpenPrivateFile(nullptr, KalvOs::OpenMode::Append), -1);
  EXPECT_EQ(KalvOs::OpenPrivateFile("", KalvOs::OpenMode::Append), -1);
  std::remove(link.c_str());
  std::remove(victim.c_str());
  ::rmdir(dir.c_str());
}

TEST(KalvOsFiles, DescriptorIsNotInheritedByChildren) {
  const std::string dir = MakeScratchFolder();
  const std::string path = dir + "/cloexec.log";
  const int fd = KalvOs::OpenPrivateFile(path.c_str(), KalvOs::OpenMode::Truncate);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

// A regular file, new or already there, is opened in either mode, written,
// and handed back blocking (it was opened non-blocking).
TEST(KalvOsFiles, RegularFileIsAcceptedAndLeftBlocking) {
  const std::string dir = MakeScratchFolder();
  for (KalvOs::OpenMode mode : {KalvOs::OpenMode::Append, KalvOs::OpenMode::Truncate}) {
    for (bool existing : {false, true}) {
      const bool append = mode == KalvOs::OpenMode::Append;
      SCOPED_TRACE(std::string(append ? "append" : "truncate") + (existing ? ", existing file" : ", new file"));
      const std::string path = dir + "/regular.log";
      std::remove(path.c_str());
      if (existing) {
        std::ofstream(path) << "old\n";
      }
      const int fd = KalvOs::OpenPrivateFile(path.c_str(), mode);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      // The descriptor must come back blocking and close-on-exec.
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      EXPECT_EQ(::write(fd, "new\n", 4), 4);
      ::close(fd);
      // Only appending to an existing file keeps "old\n"; a new file or a truncate leaves just
      // "new\n".
      EXPECT_EQ(ReadAll(path), append && existing ? "old\nnew\n" : "new\n");
      std::FILE* stream = KalvOs::OpenPrivateStream(path.c_str(), mode);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(::fcntl(::fileno(stream), F_GETFL) & O_NONBLOCK, 0);
      std::fclose(stream);
    }
  }
  std::remove((dir + "/regular.log").c_str());
  ::rmdir(dir.c_str());
}

// A FIFO (read or not), a directory, a symbolic link and a device at the path
// are refused at once, in either mode, and left as they were.
TEST(KalvOsFiles, AnythingButARegularFileIsRefusedAtOnce) {
  const std::string dir = MakeScratchFolder();
  // Both opens run inside ReturnsWithin with the path passed as a FIFO to drain, so an open that
  // blocks gets a reader and returns. errno is copied straight after the file open, before the
  // stream open can change it.
  const auto refused = [](const std::string& path, KalvOs::OpenMode mode) {
    int fd = 0, error = 0;
    std::FILE* stream = nullptr;
    EXPECT_TRUE(KalvTest::ReturnsWithin(KalvTest::kNoWaitDeadline, {path}, [&] {
      errno = 0;
      fd = KalvOs::OpenPrivateFile(path.c_str(), mode);
      error = errno;
      stream = KalvOs::OpenPrivateStream(path.c_str(), mode);
    })) << "the open waited on " << path;
    EXPECT_EQ(fd, -1);
    EXPECT_NE(error, 0);
    EXPECT_EQ(stream, nullptr);
    // Anything wrongly opened is closed so it cannot hold the obstacle open after the check.
    if (fd >= 0) ::close(fd);
    if (stream != nullptr) std::fclose(stream);
  };
  for (KalvOs::OpenMode mode : {KalvOs::OpenMode::Append, KalvOs::OpenMode::Truncate}) {
    SCOPED_TRACE(mode == KalvOs::OpenMode::Append ? "append" : "truncate");
    for (KalvTest::LogObstacle kind : KalvTest::kLogObstacles) {
      SCOPED_TRACE(KalvTest::ObstacleName(kind));
      const std::string path = dir + "/obstacle.log";
      {
        // The obstacle is destroyed, closing any reader, before ::remove, which on POSIX also
        // removes the empty directory.
        KalvTest::PlantedObstacle obstacle(path, kind);
        refused(path, mode);
        EXPECT_TRUE(obstacle.Untouched());
      }
      ::remove(path.c_str());
    }
    {
      SCOPED_TRACE("symbolic link to a regular file");
      const std::string target = dir + "/target", link = dir + "/link.log";
      std::ofstream(target) << "keep";
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      refused(link, mode);
      EXPECT_EQ(ReadAll(target), "keep");
      std::remove(link.c_str());
      std::remove(target.c_str());
    }
    {
      SCOPED_TRACE("character device");
      // /dev/null is a character device the test does not own, so there is nothing to clean up.
      refused("/dev/null", mode);
    }
  }
  ::rmdir(dir.c_str());
}

}  // namespace
