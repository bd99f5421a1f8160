// kalvotype-ae-host --gpu-device: one frame down the GPU-device path on each
// framework, as a user runs it; and a kernel library lacking a kernel or
// damaged on each road of the command that runs the C++ kernels.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KalvAlphaConvert.h"
#include "KalvPng.h"
#include "KalvTestCard.h"

namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;  // stdout
};

// lines holds stderr too when withErrors is set; environment is put before
// the command ("NAME='value' ...").
ToolRun RunTool(const std::string& folder, const std::string& args, bool withErrors = false,
                const std::string& environment = "") {
  ToolRun run;
  // Logs go to the test's folder, not the machine's temporary folder.
  const std::string command = "TMPDIR=" + folder + " TEMP=" + folder + " " + environment + KALV_AE_HOST_TOOL + " " +
                              args + (withErrors ? " 2>&1" : " 2>/dev/null");
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.lines.push_back(text);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Has(const ToolRun& run, const std::string& line) {
  return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

// A line that is `start` whole or begins with it.
bool HasStart(const ToolRun& run, const std::string& start) {
  return std::any_of(run.lines.begin(), run.lines.end(),
                     [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// The plug-in's diagnostic logs in folder, one after another.
std::string DiagLogs(const std::string& folder) {
  std::string text;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return text;
  while (const dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).rfind("Kalvotype_diag_", 0) != 0) continue;
    std::ifstream in(folder + "/" + entry->d_name);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  closedir(dir);
  return text;
}

// An ordered screen at distortion 0 and no noise stages: PoCL and the C++
// kernels agree to float rounding on it.
const char* kHashFree =
    " --set screenType=2 --set specksAmount=0 --set paperStructure=0 --set paperCrumpling=0 --set paperTone=0"
    " --set colorIncon=0 --set darkSpecks=0 --set threePointLighting=0";

class GpuDeviceTool : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(KALV_GPUDEVICE_SCRATCH) + "/tool-" + std::to_string(getpid());
    std::system(("mkdir -p '" + folder_ + "'").c_str());
    input_ = folder_ + "/in.png";
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(KalvMakeTestCard(40, 24), 8, png, error)) << error;
    ASSERT_TRUE(KalvWritePngFile(input_, png, error)) << error;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  void ExpectRefusedOnEveryRoad(const std::string& library, const std::string& reason, bool reasonIsStart,
                                const std::string& cudaLog);
  KalvPngImage Read(const std::string& path) {
    KalvPngImage png;
    std::string error;
    EXPECT_TRUE(KalvReadPngFile(path, png, error)) << path << ": " << error;
    return png;
  }

  std::string folder_, input_;
};

TEST_F(GpuDeviceTool, EachFrameworkRendersTheSameFrame) {
  std::vector<KalvPngImage> frames;
  for (const char* fw : {"directx", "cuda", "opencl"}) {
    SCOPED_TRACE(fw);
    const std::string out = folder_ + "/" + fw + ".png";
    const ToolRun run = RunTool(folder_, std::string("--host ae --cuda fake --gpu-device ") + fw + kHashFree +
                                             " --set haloRadius=3 --in " + input_ + " --out " + out);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run, "GPU device set-up: 0"));
    EXPECT_TRUE(Has(run, "GPU smart render: 0"));
    EXPECT_TRUE(Has(run, "GPU device set-down: 0"));
    EXPECT_TRUE(Has(run, "wrote " + out + " (40x24)"));
    frames.push_back(Read(out));
  }
  ASSERT_EQ(frames.size(), 3u);
  // The Direct3D 12 stand-in and the fake CUDA device run the same C++
  // kernels: the same file; PoCL within a code or two of 16 bits.
  EXPECT_EQ(frames[0].samples, frames[1].samples);
  ASSERT_EQ(frames[0].samples.size(), frames[2].samples.size());
  int worst = 0;
  for (size_t i = 0; i < frames[0].samples.size(); ++i)
    worst = std::max(worst, std::abs(int(frames[0].samples[i]) - int(frames[2].samples[i])));
  EXPECT_LE(worst, 2);
  // The frame is the look, not the input passed through.
  const KalvPngImage in = Read(input_);
  int changed = 0;
  for (size_t i = 0; i < in.samples.size(); ++i) changed += std::abs(int(in.samples[i]) * 257 - int(frames[0].samples[i])) > 1000;
  EXPECT_GT(changed, int(in.samples.size() / 4));
}

TEST_F(GpuDeviceTool, SettingsReachTheBlock) {
  const std::string a = folder_ + "/a.png", b = folder_ + "/b.png";
  ASSERT_EQ(RunTool(folder_, "--host ae --cuda fake --gpu-device directx --in " + input_ + " --out " + a).status, 0);
  ASSERT_EQ(RunTool(folder_, "--host ae --cuda fake --gpu-device directx --set scale=160 --in " + input_ + " --out " + b)
                .status, 0);
  EXPECT_NE(Read(a).samples, Read(b).samples);
  const ToolRun bad = RunTool(folder_, "--host ae --cuda fake --gpu-device directx --set scale=nine --in " + input_ +
                                           " --out " + b);
  EXPECT_NE(bad.status, 0);
}

TEST_F(GpuDeviceTool, TheDriverlessRuntimeFailsTheCudaFrame) {
  const std::string out = folder_ + "/real.png";
  const ToolRun run = RunTool(folder_, "--host ae --gpu-device cuda --in " + input_ + " --out " + out);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "GPU device set-up: 0"));
  EXPECT_TRUE(Has(run, "GPU smart render: 512"));
  EXPECT_TRUE(Has(run, "status: CUDA: device #0"));
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// KALV_KERNEL_LIBRARY naming a library the C++ kernels cannot run from, on the
// roads that run them: the Direct3D 12 stand-in refuses the device and says
// why; the fake CUDA device answers the first launch as the runtime answers a
// module it cannot use (cudaLog: the code the plug-in logs), and the command
// prints the device's reason (a line that begins with it when only its start
// is known). Each fails and writes no file.
void GpuDeviceTool::ExpectRefusedOnEveryRoad(const std::string& library, const std::string& reason,
                                             bool reasonIsStart, const std::string& cudaLog) {
  struct Case {
    std::string args;
    std::string line;  // printed by the command
    bool cuda;         // the plug-in logs the launch's CUDA error
  };
  const std::vector<Case> cases = {
      {"--host ae --gpu-device directx",
       "kalvotype-ae-host: Direct3D 12 device creation failed: D3D12: D3D12CreateDevice: " + reason, false},
      {"--host ae --cuda fake --gpu-device cuda", "kalvotype-ae-host: fake CUDA device: " + reason, true},
      {"--host ae --cuda fake", "kalvotype-ae-host: fake CUDA device: " + reason, true},
      {"--host premiere --cuda fake", "kalvotype-ae-host: fake CUDA device: " + reason, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::system(("rm -f '" + folder_ + "'/Kalvotype_diag_*.log").c_str());
    const std::string out = folder_ + "/refused.png";
    const ToolRun run = RunTool(folder_, "--in " + input_ + " --out " + out + " " + c.args, true,
                                "KALV_KERNEL_LIBRARY='" + library + "' ");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(reasonIsStart ? HasStart(run, c.line) : Has(run, c.line)) << testing::PrintToString(run.lines);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    if (c.cuda) {
      const std::string logs = DiagLogs(folder_);
      EXPECT_NE(logs.find(cudaLog), std::string::npos) << logs;
      EXPECT_EQ(logs.find("illegal memory access"), std::string::npos) << logs;
    }
  }
}

// A library lacking a kernel is named for the missing entry.
TEST_F(GpuDeviceTool, AKernelLibraryLackingAKernelIsNamedOnEveryRoadThatRunsIt) {
  const std::string library = KALV_KERNELS_WITHOUT_PASS2;
  ExpectRefusedOnEveryRoad(library, "kernel library " + library + " has no KalvPass2Kernel", false,
                           "Pass 1 failed: named symbol not found (500)");
}

// A library cut short, or padded back to its length with zeros (an
// interrupted copy), is refused before it is mapped, named as damaged, rather
// than kill the command with SIGBUS or SIGSEGV.
TEST_F(GpuDeviceTool, ADamagedKernelLibraryIsNamedOnEveryRoadThatRunsIt) {
  const std::string cut = folder_ + "/cut.metallib", padded = folder_ + "/padded.metallib";
  // 50000 bytes lie before the dynamic section.
  ASSERT_EQ(std::system(("head -c 50000 '" KALV_KERNEL_LIBRARY_FILE "' > '" + cut + "' && cp '" + cut + "' '" + padded +
                         "' && truncate -s $(stat -c %s '" KALV_KERNEL_LIBRARY_FILE "') '" + padded + "'")
                            .c_str()),
            0);
  const std::pair<std::string, std::string> cases[] = {
      {cut, "it is cut short (its loadable segments need "},
      {padded, "its dynamic section is empty"},
  };
  for (const auto& [library, problem] : cases) {
    SCOPED_TRACE(library);
    ExpectRefusedOnEveryRoad(library, "cannot load kernel library " + library + ": " + library + " is damaged: " + problem,
                             true, "Pass 1 failed: device kernel image is invalid (200)");
  }
}

TEST_F(GpuDeviceTool, RejectsCommandsItCannotRun) {
  const std::string out = " --out " + folder_ + "/x.png";
  for (const std::string& args : std::vector<std::string>{"--host ae --gpu-device metal" + out, "--host premiere --gpu-device opencl" + out,
                                  std::string("--host ae --gpu-device opencl --list-params"), "--host ae --set scale=50" + out,
                                  "--host ae --gpu-device opencl --depth 16" + out}) {
    EXPECT_EQ(RunTool(folder_, args).status, 2) << args;
  }
}

}  // namespace
