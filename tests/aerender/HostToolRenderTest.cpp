// kalvotype-ae-host --out: one frame through the module as a user runs it,
// on the fake device (the look), on the driverless runtime in After Effects
// (declined, rendered through the OpenGL fallback) and in Premiere (failed).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KalvAlphaConvert.h"
#include "KalvPng.h"
#include "KalvTestCard.h"

namespace {

// status stays -1 when the pipe cannot be opened or the tool does not exit normally; lines holds
// stdout only, with each trailing newline stripped.
struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;  // stdout
};

// Runs the tool through the shell with stderr thrown away, so lines holds nothing but what the
// tool prints to stdout.
ToolRun RunTool(const std::string& args) {
  ToolRun run;
  // The tool logs into the scratch folder, not the machine's temporary folder.
  const std::string command = "TMPDIR=" + std::string(KALV_CUDA_TEST_SCRATCH) + " " + KALV_AE_HOST_TOOL + " " + args + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[1024];
  // A line longer than 1023 characters would arrive in several fgets calls and be stored as
  // several entries.
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.lines.push_back(text);
  }
  const int status = pclose(pipe);
  // A tool ended by a signal reports -1, which fails both the EXPECT_EQ(…, 0) and EXPECT_EQ(…, 1)
  // checks.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class HostToolRender : public testing::Test {
 protected:
  // A folder per process id, so test processes running at once never write into each other's
  // files. Its input is a 40 by 24 test card stored as an 8-bit PNG.
  void SetUp() override {
    folder_ = std::string(KALV_CUDA_TEST_SCRATCH) + "/tool-" + std::to_string(getpid());
    std::system(("mkdir -p '" + folder_ + "'").c_str());
    input_ = folder_ + "/in.png";
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(KalvMakeTestCard(40, 24), 8, png, error)) << error;
    ASSERT_TRUE(KalvWritePngFile(input_, png, error)) << error;
  }
  // Removes the folder with everything the tool wrote into it, whether or not the test passed.
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  std::string Out(const char* name) const { return folder_ + "/" + name; }

  std::string folder_, input_;
};

TEST_F(HostToolRender, TheLookRendersInBothHostsAndThroughOpenGL) {
  struct Case {
    const char* args;
    const char* renderLine;
    const char* status;
  };
  const Case cases[] = {
      {"--host ae --depth 16 --cuda fake", "smart render: 0", "status: CUDA: AE staged compatibility"},
      {"--host premiere --legacy --cuda fake", "render: 0", "status: CUDA: Premiere legacy staged"},
      // No CUDA driver here: the staged renderer declines, OpenGL renders
      // (the parameter name holds the status's first 31 characters).
      {"--host ae --cuda real", "smart render: 0", "status: OpenGL: llvmpipe (LLVM "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = Out("out.png");
    // Deletes the previous case's output, so a run that writes nothing cannot pass by reading an
    // old file.
    std::remove(out.c_str());
    const ToolRun run = RunTool(std::string(c.args) + " --in " + input_ + " --out " + out);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> want = {"global set-up: 0", "parameter set-up: 0", "UI update: 0"};
    // The ASSERT guards the three-line slice taken from begin() and the back() read below.
    ASSERT_GE(run.lines.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + 3), want);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.renderLine), run.lines.end());
    // The status is matched as a prefix, via rfind at position 0, so the OpenGL case only needs
    // the start of a renderer name that the parameter truncates.
    EXPECT_NE(std::find_if(run.lines.begin(), run.lines.end(),
                           [&](const std::string& line) { return line.rfind(c.status, 0) == 0; }),
              run.lines.end());
    EXPECT_EQ(run.lines.back(), "global set-down: 0");

    KalvPngImage in, got;
    std::string error;
    ASSERT_TRUE(KalvReadPngFile(input_, in, error)) << error;
    ASSERT_TRUE(KalvReadPngFile(out, got, error)) << error;
    EXPECT_EQ(got.width, 40u);
    EXPECT_EQ(got.height, 24u);
    // The output is 16-bit only when --depth 16 was passed, and 8-bit otherwise, matching the
    // input card's depth.
    EXPECT_EQ(got.bitDepth, std::string(c.args).find("--depth 16") != std::string::npos ? 16 : 8);
    // The print look replaced the card: most pixels changed.
    size_t changed = 0;
    // A 16-bit sample is cut to its high byte before it is compared with the 8-bit input: for
    // example, 0xAB12 >> 8 gives 0xAB.
    const int shift = got.bitDepth == 16 ? 8 : 0;
    for (size_t i = 0; i < in.samples.size(); ++i) changed += (got.samples[i] >> shift) != in.samples[i];
    EXPECT_GT(changed, in.samples.size() / 2);
  }
}

// Without --cuda fake, Premiere gets no staged renderer. The tool must exit with status 1, print
// the 514 render line and the failed status, and leave no output file.
TEST_F(HostToolRender, PremiereOnTheDriverlessRuntimeFailsAndNothingIsWritten) {
  struct Case {
    const char* args;
    const char* renderLine;
    const char* status;
  };
  const Case cases[] = {
      {"--host premiere",
       "smart render: 514 - Kalvotype Premiere SmartRender requires the staged GPU path. Render failed (PF_Err=514).",
       "status: Premiere: staged GPU failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = Out("declined.png");
    const ToolRun run = RunTool(std::string(c.args) + " --in " + input_ + " --out " + out);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.renderLine), run.lines.end());
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), c.status), run.lines.end());
    // access() answers non-zero when the file does not exist, so this checks that nothing was
    // written at the output path.
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
}

// Each of these argument sets must make the tool exit non-zero. A -1 from a signal or a failed
// popen also satisfies the check.
TEST_F(HostToolRender, BadRenderArguments) {
  for (const std::string args :
       {"--host ae --legacy --out x.png", "--host ae --depth 12 --out x.png", "--host ae --cuda gpu --out x.png",
        "--host ae --cuda fake --plugin y.aex --out x.png", "--host ae --depth 8", "--host ae --out x.png --list-params",
        "--host ae --cuda fake --in /no/such.png --out x.png"}) {
    EXPECT_NE(RunTool(args).status, 0) << args;
  }
}

}  // namespace
