// The failure reporters: code, log line, host error text and flag, for present
// and absent output records and where-names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ae/KalvDiagLog.h"
#include "ae/KalvFailureReport.h"
#include "ae/opengl/AESDK_OpenGLFault.h"
#include "tests/ae/KalvForkedRun.h"

using namespace KalvTest;

namespace {

// Each case runs one reporter on a canary-filled record, or on null when withOutput is false. code
// is the expected return, and logLine is the expected end of the one log line it writes.
struct ReportCase {
  const char* what;
  std::function<PF_Err(PF_OutData*)> report;
  bool withOutput;
  PF_Err code;
  const char* logLine;
  const char* message;  // "" when the host text must stay untouched
};

// 300 characters, longer than the host's 256-byte error text.
const std::string kLong(300, 'w');

}  // namespace

TEST(FailureReport, CodesLinesAndMessages) {
  const AESDK_OpenGL::AESDK_OpenGL_Fault shaderFault(AESDK_OpenGL::AESDK_OpenGL_ShaderInit_Err);
  // A null where-name reads as "unknown" and an empty one as "OpenGL". PF_Err 0 is still logged
  // but writes no host text.
  const ReportCase cases[] = {
      {"bad alloc, null where", [](PF_OutData* o) { return ReportBadAlloc(nullptr, o); }, true, 4,
       "unknown: std::bad_alloc thrown", "Kalvotype ran out of memory in unknown."},
      {"bad alloc, no output record", [](PF_OutData*) { return ReportBadAlloc("Render", nullptr); }, false, 4,
       "Render: std::bad_alloc thrown", ""},
      {"OpenGL fault, empty where", [&](PF_OutData* o) { return ReportOpenGLFault(shaderFault, "", o); }, true,
       512, "OpenGL: AESDK_OpenGL_Fault 6 (Shader Error!)", "Kalvotype OpenGL error in OpenGL: Shader Error!"},
      {"OpenGL fault, unknown code",
       [](PF_OutData* o) { return ReportOpenGLFault(AESDK_OpenGL::AESDK_OpenGL_Fault(42), "Draw", o); }, true,
       512, "Draw: AESDK_OpenGL_Fault 42 (Unknown Error Code!)",
       "Kalvotype OpenGL error in Draw: Unknown Error Code!"},
      {"PF_Err 0 leaves the host alone", [](PF_OutData* o) { return ReportPfErr(0, "Setup", o); }, true, 0,
       "Setup: PF_Err 0", ""},
      {"PF_Err 516", [](PF_OutData* o) { return ReportPfErr(516, "UploadTexture", o); }, true, 516,
       "UploadTexture: PF_Err 516", "Kalvotype AE error in UploadTexture (516). See diagnostic log."},
      {"unknown exception", [](PF_OutData* o) { return ReportUnknownException("EffectMain", o); }, true, 512,
       "EffectMain: unknown exception thrown", "Kalvotype internal error in EffectMain. See diagnostic log."},
  };
  ScratchFolder scratch;
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    for (const ReportCase& c : cases) {
      SCOPED_TRACE(c.what);
      PF_OutData out;
      // Every byte starts at 0x5A, so any byte the reporter writes shows up against the canary.
      std::memset(&out, 0x5A, sizeof out);  // canaries everywhere, the flags included
      const PF_OutFlags flagsBefore = out.out_flags;
      EXPECT_EQ(c.report(c.withOutput ? &out : nullptr), c.code);
      // An empty expected message means the host text must be left alone: its first byte keeps the
      // canary and the flags keep their value.
      if (c.message[0]) {
        EXPECT_STREQ(out.return_msg, c.message);
        // The display flag is ORed in, so the canary bits already in the flags must survive.
        EXPECT_EQ(out.out_flags, flagsBefore | PF_OutFlag_DISPLAY_ERROR_MESSAGE);
      } else {
        EXPECT_EQ(out.return_msg[0], 0x5A);
        EXPECT_EQ(out.out_flags, flagsBefore);
      }
      // This field follows the error text, so a changed canary here means the message ran past its
      // 256 bytes.
      EXPECT_EQ(out.start_sampL, 0x5A5A5A5A) << "write past the error text";
    }
  });
  ASSERT_EQ(child.status, 0);
  std::vector<std::string> lines = ReadLines(scratch.path() + "/" + DiagLogName(child.pid));
  // Seven header lines plus one per case: every reporter logs exactly one line, PF_Err 0 included.
  ASSERT_EQ(lines.size(), 7u + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[7 + i];
    const std::string expected = cases[i].logLine;
    ASSERT_GE(line.size(), expected.size());
    // Only the end of each line is compared, because it starts with a time and thread prefix.
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected);
  }
}

// A where-name longer than the host's text is cut inside the 256 bytes; the
// field after the text keeps its value.
TEST(FailureReport, LongWhereNameStaysInsideTheHostText) {
  ScratchFolder scratch;
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    PF_OutData out;
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(ReportUnknownException(kLong.c_str(), &out), 512);
    // 255 characters plus the terminator fill the 256 bytes exactly.
    EXPECT_EQ(std::strlen(out.return_msg), 255u);
    EXPECT_EQ(std::string(out.return_msg).substr(0, 30), "Kalvotype internal error in ww");
    EXPECT_EQ(out.start_sampL, 0x5A5A5A5A);
  });
  EXPECT_EQ(child.status, 0);
}

TEST(OpenGLFault, Descriptions) {
  // Codes 0 through 7 have their own texts. 8 and -1 both fall outside and share the fallback.
  const std::pair<int32_t, const char*> texts[] = {{0, "OK"},
                                                   {1, "OS specific calls failed!"},
                                                   {2, "OS specific unloading error!"},
                                                   {3, "OpenGL resources failed to load!"},
                                                   {4, "OpenGL resources failed to un-load!"},
                                                   {5, "Appropriate OpenGL extensions not found!"},
                                                   {6, "Shader Error!"},
                                                   {7, "Unknown AESDK_OpenGL error!"},
                                                   {8, "Unknown Error Code!"},
                                                   {-1, "Unknown Error Code!"}};
  for (const auto& t : texts) {
    // The free function and the exception's what() must give the same text for every code.
    EXPECT_STREQ(AESDK_OpenGL::DescribeOpenGLFault(t.first), t.second);
    EXPECT_STREQ(AESDK_OpenGL::AESDK_OpenGL_Fault(t.first).what(), t.second);
  }
}
