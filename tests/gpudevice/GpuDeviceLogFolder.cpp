// The diagnostic log opens in the temporary folder the process starts with:
// give each test process a fresh one, before any test runs.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
const bool kLogFolderSet = [] {
  const std::string base = KALV_GPUDEVICE_SCRATCH;
  mkdir(base.c_str(), 0700);
  std::string pattern = base + "/log-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return false;
  setenv("TMPDIR", buffer.data(), 1);
  return true;
}();
}  // namespace
