// The shared log file: where it goes, how it is opened, what a line is.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "OfxTestSupport.h"
#include "tests/os/KalvLogPathObstacle.h"
#include "tests/os/KalvReturnsWithin.h"

namespace {

using namespace KalvOfxTest;

// "[HH:MM:SS] " followed by the text.
bool IsStamped(const std::string& line, const std::string& text) {
  if (line.size() != 11 + text.size() || line.compare(11, std::string::npos, text) != 0) return false;
  const char* shape = "[00:00:00] ";
  for (size_t i = 0; i < 11; ++i) {
    if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  }
  return true;
}

class OfxLog : public OfxBundleTest {
protected:
  void SetUp() override {
    OfxBundleTest::SetUp();
    ASSERT_EQ(host.prepare(), kOfxStatOK);
    stranger = host.newInstance(); // never created: renders of it log one line
    for (const char* name : {"TMPDIR", "TEMP", "TMP", "HOME"}) env.unset(name);
  }
  OfxStatus logOneLine() {
    KalvOfxHost::RenderRequest request;
    request.window = {0, 0, 1, 1};
    return host.render(stranger, request);
  }
  KalvOfxHost::Effect* stranger = nullptr;
};

TEST_F(OfxLog, FolderIsTheFirstNonEmptyVariable) {
  TempFolder temp, tmp, home;
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    const TempFolder* expected;
  };
  const Case cases[] = {
      {"TMPDIR empty, TEMP set", {{"TMPDIR", ""}, {"TEMP", temp.path()}, {"HOME", home.path()}}, &temp},
      {"TMP before HOME", {{"TMP", tmp.path()}, {"HOME", home.path()}}, &tmp},
      {"HOME last", {{"TEMP", ""}, {"HOME", home.path()}}, &home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"TMPDIR", "TEMP", "TMP", "HOME"}) env.unset(name);
    for (const auto& var : c.vars) env.set(var.first, var.second);
    EXPECT_EQ(logOneLine(), kOfxStatErrBadHandle);
    for (const TempFolder* folder : {&temp, &tmp, &home}) {
      const auto lines = LogLines(folder->path());
      EXPECT_EQ(lines.size(), folder == c.expected ? 1u : 0u) << folder->path();
      fs::remove(folder->path() + "/kalvotype_ofx.log");
    }
  }
}

TEST_F(OfxLog, NoFolderDropsTheLineQuietly) {
  EXPECT_EQ(logOneLine(), kOfxStatErrBadHandle);
  EXPECT_FALSE(fs::exists(logFolder.path() + "/kalvotype_ofx.log"));
}

TEST_F(OfxLog, AppendsTimestampedLinesToAPrivateFile) {
  const std::string path = logFolder.path() + "/kalvotype_ofx.log";
  { std::ofstream(path) << "earlier line\n"; }
  chmod(path.c_str(), 0600);
  env.set("TMPDIR", logFolder.path());
  logOneLine();
  logOneLine();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  ASSERT_EQ(lines.size(), 3u) << all;
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_TRUE(IsStamped(lines[1], "Render: NO INSTANCE")) << lines[1];
  EXPECT_TRUE(IsStamped(lines[2], "Render: NO INSTANCE")) << lines[2];

  TempFolder fresh;
  env.set("TMPDIR", fresh.path());
  logOneLine();
  struct stat info {};
  ASSERT_EQ(stat((fresh.path() + "/kalvotype_ofx.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OfxLog, PlantedSymlinkIsNotFollowed) {
  TempFolder elsewhere;
  const std::string target = elsewhere.path() + "/victim";
  { std::ofstream(target) << "precious\n"; }
  const std::string link = logFolder.path() + "/kalvotype_ofx.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  env.set("TMPDIR", logFolder.path());
  EXPECT_EQ(logOneLine(), kOfxStatErrBadHandle);
  std::ifstream in(target);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious\n");
  EXPECT_TRUE(fs::is_symlink(link));
}

// A FIFO or a directory at the log's path: a render that logs under the
// instance lock returns at once and drops its line (the log has no other
// folder); once a regular file can be made again, the same instance logs.
TEST_F(OfxLog, NonRegularFileAtTheLogPathIsPassedOver) {
  env.set("TMPDIR", logFolder.path());
  KalvOfxHost::Effect* instance = createdInstance();
  const std::string path = logFolder.path() + "/kalvotype_ofx.log";
  const std::string failLine = "  OFX FAIL @ propGetDouble(kOfxPropTime) - status=3";
  host.addFault({"propGetDouble", "renderArgs", kOfxPropTime, kOfxStatErrUnknown});
  for (KalvTest::LogObstacle kind : KalvTest::kLogObstacles) {
    SCOPED_TRACE(KalvTest::ObstacleName(kind));
    {
      KalvTest::PlantedObstacle obstacle(path, kind);
      OfxStatus status = kOfxStatOK;
      EXPECT_TRUE(KalvTest::ReturnsWithin(KalvTest::kNoWaitDeadline, {path}, [&] {
        status = host.render(instance, KalvOfxHost::RenderRequest{});
      })) << "the render waited on the log";
      EXPECT_EQ(status, kOfxStatErrUnknown);
      EXPECT_TRUE(obstacle.Untouched());
    }
    fs::remove(path);
    EXPECT_EQ(host.render(instance, KalvOfxHost::RenderRequest{}), kOfxStatErrUnknown);
    EXPECT_EQ(log(), std::vector<std::string>{failLine});
    fs::remove(path);
  }
}

// A folder made of nested directories whose path, with a trailing slash, is
// exactly `lengthWithSlash` characters long.
std::string DeepFolder(const std::string& base, size_t lengthWithSlash) {
  const size_t needed = lengthWithSlash - 1 - base.size(); // characters of "/name" parts
  const size_t parts = (needed + 200) / 201;
  std::string path = base;
  size_t left = needed;
  for (size_t i = 0; i < parts; ++i) {
    const size_t part = left / (parts - i); // "/" plus at least one character
    path += "/" + std::string(part - 1, 'd');
    left -= part;
  }
  fs::create_directories(path);
  return path + "/";
}

// The path is folder + "/" + name, with the slash added even after a trailing
// one, and must fit in 1023 characters; a longer one drops the line.
TEST_F(OfxLog, TrailingSlashAndPathLengthLimit) {
  const size_t nameLength = std::string("/kalvotype_ofx.log").size();
  const std::string fits = DeepFolder(logFolder.path(), 1023 - nameLength);
  ASSERT_EQ(fits.size() + nameLength, 1023u);
  env.set("TMPDIR", fits);
  logOneLine();
  EXPECT_EQ(LogLines(fits).size(), 1u) << "1023 characters fit";

  TempFolder other;
  const std::string tooLong = DeepFolder(other.path(), 1024 - nameLength);
  ASSERT_EQ(tooLong.size() + nameLength, 1024u);
  env.set("TMPDIR", tooLong);
  logOneLine();
  EXPECT_FALSE(fs::exists(tooLong + "kalvotype_ofx.log")) << "1024 characters do not fit";
  std::string cut = tooLong + "/kalvotype_ofx.log";
  cut.resize(1023);
  EXPECT_FALSE(fs::exists(cut)) << "no file under the cut name either";
}

} // namespace
