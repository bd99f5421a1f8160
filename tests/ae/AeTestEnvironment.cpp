// Every log the plug-in writes during these tests lands in the build tree,
// not in the machine's temporary folder. Runs before any test.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

struct LogsInBuildTree {
  LogsInBuildTree() {
    const std::string scratch = KALV_AE_TEST_SCRATCH;
    mkdir(scratch.c_str(), 0700);
    const std::string logs = scratch + "/logs";
    mkdir(logs.c_str(), 0700);
    setenv("TMPDIR", logs.c_str(), 1);
  }
} gLogsInBuildTree;

}  // namespace
