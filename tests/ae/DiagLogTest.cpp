// The diagnostic log: where it is created, what its header and lines look like,
// and that it never follows a planted link or opens a cut-short path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <regex>
#include <thread>

#include "ae/KalvDiagLog.h"
#include "tests/ae/KalvForkedRun.h"
#include "tests/os/KalvLogPathObstacle.h"
#include "tests/os/KalvReturnsWithin.h"

using namespace KalvTest;

namespace {

// An empty value removes the variable instead of setting it to an empty string, so a case can
// model a profile variable that is not set at all.
void SetOrUnset(const char* name, const std::string& value) {
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
}

// Only the lines after the header (header: six lines and an empty one).
std::vector<std::string> BodyLines(const std::vector<std::string>& lines) {
  // With fewer than the seven header lines there is no body, and an empty list comes back, so the
  // size assertions fail cleanly instead of reading past the end.
  if (lines.size() < 7) return {};
  return std::vector<std::string>(lines.begin() + 7, lines.end());
}

std::string StripPrefix(const std::string& line) {
  // The prefix is anchored at the start: a time of day with milliseconds, then a thread field of
  // at least five digits or spaces, as in "[12:03:07.125 t=  421] ".
  static const std::regex prefix(R"(^\[\d\d:\d\d:\d\d\.\d{3} t=[ \d]{5,}\] )");
  std::smatch m;
  // A line without the prefix comes back marked, so any comparison with the bare text fails and
  // prints the whole line.
  if (!std::regex_search(line, m, prefix)) return "<no prefix> " + line;
  return m.suffix();
}

}  // namespace

TEST(DiagLog, HeaderLineFormatAndPrivateMode) {
  ScratchFolder scratch;
  // The child points TMPDIR at the scratch folder and unsets USERPROFILE, so the profile fallback
  // plays no part and the file is looked for in the scratch folder under the child's pid.
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    unsetenv("USERPROFILE");
    DiagLog("hello %d %s", 7, "world");
    // The null text writes nothing: the count of nine lines below leaves room only for the two
    // real lines.
    DiagLogText(nullptr);
    DiagLogText("second line");
  });
  ASSERT_EQ(child.status, 0);
  const std::string path = scratch.path() + "/" + DiagLogName(child.pid);
  const std::vector<std::string> lines = ReadLines(path);
  // Nine lines: six header lines, the empty one, and the two logged lines.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "=== Kalvotype diagnostic log ===");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Time:           \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << lines[1];
  EXPECT_EQ(lines[2], "Path:           " + path);
  EXPECT_EQ(lines[3], "Plugin version: 1.0.1 build 0");
  EXPECT_EQ(lines[4], "PID:            " + std::to_string(child.pid));
  EXPECT_EQ(lines[5], std::string(32, '='));
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(StripPrefix(lines[7]), "hello 7 world");
  EXPECT_EQ(StripPrefix(lines[8]), "second line");

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; the log must be readable and writable by its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Where the log lands: temporary folder, else the profile's Desktop, else the
// profile itself; a folder that does not exist, a planted link, a FIFO or a
// directory at the log's name, or a path too long for the platform's buffers
// is passed over, without waiting.
TEST(DiagLog, CandidateFoldersInOrder) {
  enum class Expect { Temp, Desktop, Profile, None };
  struct Case {
    const char* what;
    bool tempUsable;
    bool profileSet;
    bool desktopExists;
    bool linkInTemp;      // a symbolic link planted at the log's name
    size_t profileLength; // 0: short; else the profile path's exact length
    Expect expect;
    std::optional<LogObstacle> obstacleInTemp = std::nullopt;  // planted at the log's name
  };
  const Case cases[] = {
      {"temp usable", true, true, true, false, 0, Expect::Temp},
      {"temp missing, desktop", false, true, true, false, 0, Expect::Desktop},
      {"temp missing, no desktop", false, true, false, false, 0, Expect::Profile},
      {"nothing usable", false, false, false, false, 0, Expect::None},
      {"link at the name in temp", true, true, true, true, 0, Expect::Desktop},
      {"FIFO at the name in temp", true, true, true, false, 0, Expect::Desktop, LogObstacle::Fifo},
      {"read FIFO at the name in temp", true, true, true, false, 0, Expect::Desktop, LogObstacle::FifoWithReader},
      {"directory at the name in temp", true, true, true, false, 0, Expect::Desktop, LogObstacle::Directory},
      {"FIFO in temp, no desktop", true, true, false, false, 0, Expect::Profile, LogObstacle::Fifo},
      {"FIFO in temp, no profile", true, false, false, false, 0, Expect::None, LogObstacle::Fifo},
      // 252 + "/Desktop/" needs 261 bytes with the zero: over 260, skipped;
      // the profile itself (253 with the separator) still fits.
      {"desktop path too long", false, true, true, false, 252, Expect::Profile},
      // The profile itself needs 261 bytes with its separator: no candidate left.
      {"profile path too long", false, true, true, false, 259, Expect::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    // An unusable temporary folder is a path inside the scratch folder that is never created.
    const std::string temp = c.tempUsable ? scratch.Make("temp") : scratch.path() + "/no-such-temp";
    std::string profile = scratch.path() + "/profile";
    if (c.profileLength) {
      // Nested folders (each name under the file-system limit) up to the length.
      profile = scratch.path();
      // Each pass adds a separator and a chunk of at most 60 characters. Example: at 190
      // characters with a target of 252, room is 61; a chunk of 60 would leave 1, so it shrinks to
      // 59, giving 250. The next pass has room 1 and ends exactly at 252. Without the shrink, the
      // last pass would add a bare "/".
      while (profile.size() < c.profileLength) {
        const size_t room = c.profileLength - profile.size() - 1;
        size_t chunk = std::min<size_t>(room, 60);
        if (room - chunk == 1) --chunk;  // never leave room for a bare separator
        profile += "/" + std::string(chunk, 'p');
      }
      ASSERT_EQ(profile.size(), c.profileLength);
    }
    // Make runs mkdir -p, so all nested folders are created. The profile folder exists even in
    // cases that leave USERPROFILE unset.
    scratch.Make(profile.substr(scratch.path().size() + 1));
    if (c.desktopExists) scratch.Make(profile.substr(scratch.path().size() + 1) + "/Desktop");
    // Nothing is ever created at the link target. A file there after the run means the log
    // followed the planted link.
    const std::string linkTarget = scratch.path() + "/link-target";

    const ChildResult child = RunForked([&] {
      setenv("TMPDIR", temp.c_str(), 1);
      SetOrUnset("USERPROFILE", c.profileSet ? profile : std::string());
      // The name uses the child's own pid, so the link or obstacle sits exactly where the log
      // would first try to open.
      const std::string atName = temp + "/" + DiagLogName(getpid());
      if (c.linkInTemp) {
        // A failed ASSERT only leaves this lambda, but it still marks the test as failed, so the
        // child exits with status 1.
        ASSERT_EQ(symlink(linkTarget.c_str(), atName.c_str()), 0);
      }
      std::optional<PlantedObstacle> obstacle;
      if (c.obstacleInTemp) obstacle.emplace(atName, *c.obstacleInTemp);
      // Opening a FIFO for writing blocks under POSIX when it has no reader. A log that opened the
      // planted FIFO would hang here instead of returning within the deadline.
      EXPECT_TRUE(ReturnsWithin(kNoWaitDeadline, {atName}, [] { DiagLog("line"); })) << "the log waited on " << atName;
      if (obstacle) {
        EXPECT_TRUE(obstacle->Untouched());
      }
      // Only the None case checks the path directly. The others are judged by which files the
      // parent finds afterwards.
      const std::string path = DiagLogPath();
      if (c.expect == Expect::None) {
        EXPECT_EQ(path, "");
      }
    });
    ASSERT_EQ(child.status, 0);
    const std::string name = DiagLogName(child.pid);
    const std::string inTemp = temp + "/" + name, inDesktop = profile + "/Desktop/" + name,
                      inProfile = profile + "/" + name;
    EXPECT_EQ(FileExists(inDesktop), c.expect == Expect::Desktop);
    EXPECT_EQ(FileExists(inProfile), c.expect == Expect::Profile);
    // A planted object answers lstat, so whether a file exists in the temporary folder says
    // nothing in those cases, and that check is skipped.
    const bool plantedInTemp = c.linkInTemp || c.obstacleInTemp;
    if (!plantedInTemp) {
      EXPECT_EQ(FileExists(inTemp), c.expect == Expect::Temp);
    }
    EXPECT_FALSE(FileExists(linkTarget)) << "the link was followed";
    // Whichever candidate holds the log must have exactly one body line, the one logged above.
    for (const std::string& p : {inTemp, inDesktop, inProfile}) {
      if (plantedInTemp && p == inTemp) continue;
      if (!FileExists(p)) continue;
      const std::vector<std::string> body = BodyLines(ReadLines(p));
      ASSERT_EQ(body.size(), 1u);
      EXPECT_EQ(StripPrefix(body[0]), "line");
    }
  }
}

TEST(DiagLog, EachProcessWritesItsOwnFile) {
  ScratchFolder scratch;
  auto body = [&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    DiagLog("from %d", static_cast<int>(getpid()));
  };
  // RunForked waits for each child, so the two run one after the other. Their pids must still
  // differ, or both would write the same file.
  const ChildResult a = RunForked(body), b = RunForked(body);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  ASSERT_NE(a.pid, b.pid);
  for (const ChildResult& r : {a, b}) {
    const std::vector<std::string> lines = BodyLines(ReadLines(scratch.path() + "/" + DiagLogName(r.pid)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(StripPrefix(lines[0]), "from " + std::to_string(r.pid));
  }
}

// Lines of many threads never interleave, and the first lines of the process
// open the file exactly once.
TEST(DiagLog, ConcurrentWritersKeepWholeLines) {
  ScratchFolder scratch;
  // 8 threads of 200 lines each: 1600 body lines are expected.
  constexpr int kThreads = 8, kLines = 200;
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) DiagLog("thread %d line %d %s", t, i, "payload-payload-payload");
      });
    for (std::thread& th : threads) th.join();
  });
  ASSERT_EQ(child.status, 0);
  const std::vector<std::string> lines = ReadLines(scratch.path() + "/" + DiagLogName(child.pid));
  EXPECT_EQ(lines[0], "=== Kalvotype diagnostic log ===");
  const std::vector<std::string> body = BodyLines(lines);
  // Exactly 1600 body lines, with the header title at the top, shows the header was written once
  // even though eight threads made their first call together.
  ASSERT_EQ(body.size(), size_t(kThreads * kLines));
  // Lines of different threads may come in any mix. Each thread's own lines must arrive in its
  // loop order, tracked by the next index expected per thread.
  std::vector<int> next(kThreads, 0);
  // A single digit for the thread is enough, since threads are numbered 0 to 7.
  const std::regex shape(R"(thread (\d) line (\d+) payload-payload-payload)");
  for (const std::string& line : body) {
    std::smatch m;
    const std::string text = StripPrefix(line);
    ASSERT_TRUE(std::regex_match(text, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << "lines of one thread out of order";
  }
}

namespace {

// A scripted OpenGL error queue and framebuffer status behind the log's seam.
std::vector<unsigned> gErrorQueue;
// While set, the fake never runs out of errors, so only the helper's cap of kMaxLoggedGLErrors
// ends its read loop.
bool gEndlessErrors = false;
// With this starting status, the "complete" call logs nothing, as the body count below requires.
unsigned gFramebufferStatus = 0x8CD5;
unsigned gAskedTarget = 0;

// Errors come out in the order they were queued. A zero once the queue is empty ends the helper's
// loop.
unsigned FakeGetError() {
  if (gEndlessErrors) return 0x505;
  if (gErrorQueue.empty()) return 0;
  const unsigned e = gErrorQueue.front();
  gErrorQueue.erase(gErrorQueue.begin());
  return e;
}
unsigned FakeCheckFramebufferStatus(unsigned target) {
  gAskedTarget = target;
  return gFramebufferStatus;
}
// The initialiser is positional: the framebuffer query first, the error query second.
const KalvGLLogQueries kFakeGL = {FakeCheckFramebufferStatus, FakeGetError};

}  // namespace

TEST(DiagLog, OpenGLHelpersThroughTheSeam) {
  ScratchFolder scratch;
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    // Before any queries are bound, the helper must not call anything and must not log.
    LogGLErrors("unbound");  // no queries bound yet: nothing
    SetGLLogQueries(&kFakeGL);
    LogGLErrors("empty queue");
    gErrorQueue = {0x502, 0x500, 0x7777};
    LogGLErrors("three");
    gEndlessErrors = true;
    LogGLErrors("lost context");
    gEndlessErrors = false;
    LogFramebufferStatus("complete");
    // The helper passes a fixed target to the framebuffer query; its value is pinned here.
    EXPECT_EQ(gAskedTarget, 0x8D40u);
    gFramebufferStatus = 0x8CD6;
    LogFramebufferStatus("attach");
    gFramebufferStatus = 0x1234;
    LogFramebufferStatus("odd");
  });
  ASSERT_EQ(child.status, 0);
  const std::vector<std::string> body = BodyLines(ReadLines(scratch.path() + "/" + DiagLogName(child.pid)));
  // Three lines come from "three", kMaxLoggedGLErrors from "lost context", and two from "attach"
  // and "odd". The unbound, empty-queue and "complete" calls add none.
  ASSERT_EQ(body.size(), size_t(3 + kMaxLoggedGLErrors + 2));
  EXPECT_EQ(StripPrefix(body[0]), "  GL_ERROR @ three: GL_INVALID_OPERATION (0x502)");
  EXPECT_EQ(StripPrefix(body[1]), "  GL_ERROR @ three: GL_INVALID_ENUM (0x500)");
  // A code without a name is still logged, with its hex value.
  EXPECT_EQ(StripPrefix(body[2]), "  GL_ERROR @ three: (unknown) (0x7777)");
  for (int i = 0; i < kMaxLoggedGLErrors; ++i)
    EXPECT_EQ(StripPrefix(body[3 + i]), "  GL_ERROR @ lost context: GL_OUT_OF_MEMORY (0x505)");
  EXPECT_EQ(StripPrefix(body[3 + kMaxLoggedGLErrors]),
            "  FBO @ attach: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT (0x8CD6)  *** INCOMPLETE ***");
  EXPECT_EQ(StripPrefix(body[4 + kMaxLoggedGLErrors]), "  FBO @ odd: (unknown) (0x1234)  *** INCOMPLETE ***");
}

TEST(DiagLog, OpenGLNames) {
  const std::pair<unsigned, const char*> statuses[] = {
      {0x8CD6, "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"}, {0x8CD7, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"},
      {0x8CDB, "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER"}, {0x8CDC, "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER"},
      {0x8CDD, "GL_FRAMEBUFFER_UNSUPPORTED"},           {0x8D56, "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"},
      {0x8DA8, "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS"}, {0x8CD5, "(unknown)"}};
  // The last entry, the status the seam starts with, has no name in this table.
  for (const auto& s : statuses) EXPECT_STREQ(GLFramebufferStatusName(s.first), s.second);
  const std::pair<unsigned, const char*> errors[] = {
      {0x500, "GL_INVALID_ENUM"},    {0x501, "GL_INVALID_VALUE"},    {0x502, "GL_INVALID_OPERATION"},
      {0x503, "GL_STACK_OVERFLOW"},  {0x504, "GL_STACK_UNDERFLOW"},  {0x505, "GL_OUT_OF_MEMORY"},
      {0x506, "GL_INVALID_FRAMEBUFFER_OPERATION"}, {0x507, "(unknown)"}};
  // The code just past the named range falls back to "(unknown)".
  for (const auto& e : errors) EXPECT_STREQ(GLErrorName(e.first), e.second);
}
