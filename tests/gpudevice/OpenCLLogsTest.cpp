// OpenCL error reporting: the error table, the first-error slot, the line
// formats, and where and how the log files are opened.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ae/KalvDiagLog.h"
#include "ae/gpu/OpenCLLogs.h"
#include "tests/gpudevice/GpuDeviceTestSupport.h"

namespace {

// Each test gets a fresh private folder as TEMP, with TMP cleared, so the OpenCL log files land
// there. DiagLogPath is called before TEMP changes.
class OpenCLLogs : public testing::Test {
 protected:
  void SetUp() override {
    DiagLogPath();
    char folder[] = "/tmp/kalv-opencl-logs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    setenv("TEMP", folder_.c_str(), 1);
    unsetenv("TMP");
  }
  void TearDown() override {
    std::system(("rm -rf '" + folder_ + "'").c_str());
    unsetenv("TEMP");
    unsetenv("TMP");
  }
  // A file that was never written reads back as an empty string.
  std::string Read(const char* name) const {
    std::ifstream in(folder_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string folder_;
};

TEST_F(OpenCLLogs, ErrorTableNamesCategoriesAndHostErrors) {
  struct Row {
    cl_int error;
    const char* name;
    const char* category;
    PF_Err mapped;
  };
  // The resource/memory rows map to 4 and every other row to 512; codes outside the table fall
  // back to the unknown name and category.
  const Row rows[] = {
      {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE", "resource/memory", 4},
      {-5, "CL_OUT_OF_RESOURCES", "resource/memory", 4},
      {-6, "CL_OUT_OF_HOST_MEMORY", "resource/memory", 4},
      {-11, "CL_BUILD_PROGRAM_FAILURE", "program-build", 512},
      {-48, "CL_INVALID_KERNEL", "kernel-argument", 512},
      {-52, "CL_INVALID_KERNEL_ARGS", "kernel-argument", 512},
      {-53, "CL_INVALID_WORK_DIMENSION", "kernel-launch", 512},
      {-56, "CL_INVALID_GLOBAL_OFFSET", "kernel-launch", 512},
      {-63, "CL_INVALID_GLOBAL_WORK_SIZE", "kernel-launch", 512},
      {-30, "CL_UNKNOWN_ERROR", "unknown", 512},  // not in the table, though it has a name
      {-57, "CL_UNKNOWN_ERROR", "unknown", 512},
      {7, "CL_UNKNOWN_ERROR", "unknown", 512},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(OpenCLErrorName(r.error), r.name) << r.error;
    EXPECT_STREQ(OpenCLErrorCategory(r.error), r.category) << r.error;
    EXPECT_EQ(MapOpenCLError(r.error), r.mapped) << r.error;
  }
  EXPECT_EQ(MapOpenCLError(CL_SUCCESS), PF_Err_NONE);
}

TEST_F(OpenCLLogs, CheckKeepsTheFirstErrorAndLogsEachOne) {
  cl_int first = CL_SUCCESS;
  PF_Err result = PF_Err_NONE;
  gpudevtest::LogLines log;
  CheckOpenCLError("step A", CL_SUCCESS, &first, &result);
  EXPECT_EQ(first, CL_SUCCESS);
  EXPECT_EQ(result, PF_Err_NONE);
  CheckOpenCLError("step B", -5, &first, &result);
  // A null label is logged as "OpenCL call failed". first stays at -5, the first error, while
  // result takes the mapping of the latest error, -54.
  CheckOpenCLError(nullptr, -54, &first, &result);
  EXPECT_EQ(first, -5);
  EXPECT_EQ(result, PF_Err_INTERNAL_STRUCT_DAMAGED);  // the last error's mapping
  // With null out-parameters nothing is kept, but the error is still logged and written to the
  // file.
  CheckOpenCLError("", -6, nullptr, nullptr);
  const std::vector<std::string> lines = log.New();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[Kalvotype][OpenCL] step B failed: CL_OUT_OF_RESOURCES (-5), category=resource/memory, "
                          "mapped PF_Err=4"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[Kalvotype][OpenCL] OpenCL call failed: CL_INVALID_WORK_GROUP_SIZE (-54)"), std::string::npos);
  EXPECT_NE(lines[2].find("[Kalvotype][OpenCL] OpenCL call failed: CL_OUT_OF_HOST_MEMORY (-6)"), std::string::npos);
  // The error file gets each line behind a local time stamp.
  std::istringstream errors(Read("kalvotype_opencl_errors.log"));
  std::string line;
  int n = 0;
  while (std::getline(errors, line)) {
    ++n;
    // Each line has a 20-character bracketed stamp (index 0 to 20) and a space, so the logged text
    // starts at index 22.
    ASSERT_GE(line.size(), 22u);
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line[5], '-');
    EXPECT_EQ(line[11], ' ');
    EXPECT_EQ(line.substr(20, 2), "] ");
    EXPECT_EQ(line.find("[Kalvotype][OpenCL] "), 22u);
  }
  EXPECT_EQ(n, 3);
}

TEST_F(OpenCLLogs, FolderIsTempThenTmpThenSlashTmp) {
  // TEMP wins over TMP, TMP wins over /tmp, and /tmp is used when neither is set.
  EXPECT_EQ(OpenCLLogFolder(), folder_);
  setenv("TMP", "/somewhere", 1);
  EXPECT_EQ(OpenCLLogFolder(), folder_);
  unsetenv("TEMP");
  EXPECT_EQ(OpenCLLogFolder(), "/somewhere");
  unsetenv("TMP");
  EXPECT_EQ(OpenCLLogFolder(), "/tmp");
}

TEST_F(OpenCLLogs, FilesAreOpenedPrivatelyNeverThroughALinkNorCutShort) {
  std::FILE* f = OpenTempLogFile("kalvotype_opencl_build.log", KalvOs::OpenMode::Truncate);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct stat st{};
  ASSERT_EQ(stat((folder_ + "/kalvotype_opencl_build.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string target = folder_ + "/elsewhere";
  // The log name is made a symlink; opening it must fail, and logging an error must not create the
  // link's target.
  ASSERT_EQ(symlink(target.c_str(), (folder_ + "/kalvotype_opencl_errors.log").c_str()), 0);
  EXPECT_EQ(OpenTempLogFile("kalvotype_opencl_errors.log", KalvOs::OpenMode::Append), nullptr);
  LogOpenCLError("step", -11);
  EXPECT_NE(access(target.c_str(), F_OK), 0);

  // A folder whose joined path would not fit is not used under a shorter name.
  const std::string deep = folder_ + "/" + std::string(kOpenCLLogPathCapacity, 'd');
  setenv("TEMP", deep.c_str(), 1);
  EXPECT_EQ(OpenTempLogFile("kalvotype_opencl_setup.log", KalvOs::OpenMode::Append), nullptr);
  WriteOpenCLBuildLog(-11, "text");  // nothing to open: no crash, no file
  setenv("TEMP", folder_.c_str(), 1);
}

TEST_F(OpenCLLogs, BuildLogNeedsTextAndSetupLogNeedsADevice) {
  // An empty or null text writes no build log, and a null device writes no setup log.
  WriteOpenCLBuildLog(-11, "");
  WriteOpenCLBuildLog(-11, nullptr);
  EXPECT_EQ(Read("kalvotype_opencl_build.log"), "");
  WriteOpenCLSetupLog(nullptr, -11);
  EXPECT_EQ(Read("kalvotype_opencl_setup.log"), "");
  WriteOpenCLBuildLog(-11, "first");
  // The build log opens truncated, so only the latest text remains, under a header and a 42-dash
  // rule.
  WriteOpenCLBuildLog(-42, "second");  // replaced, not appended
  EXPECT_EQ(Read("kalvotype_opencl_build.log"),
            "=== Kalvotype OpenCL clBuildProgram log ===\nbuildStatus = -42\n" + std::string(42, '-') + "\nsecond\n");
}

}  // namespace
