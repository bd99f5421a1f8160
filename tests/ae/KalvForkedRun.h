// Runs a test body in a child process. The plug-in's log opens once per
// process and never closes, so every test that logs gets a fresh process with
// its own environment. The child's gtest failures are printed by the child and
// turn into a non-zero exit status that the parent asserts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KalvTest {

struct ChildResult {
  pid_t pid = -1;
  int status = -1;  // exit status, or 128 + signal
};

template <class Body>
ChildResult RunForked(Body body) {
  std::fflush(nullptr);
  ChildResult result;
  result.pid = fork();
  if (result.pid == 0) {
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(result.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A fresh folder under the build tree, removed with its contents at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string base = KALV_AE_TEST_SCRATCH;
    mkdir(base.c_str(), 0700);
    std::string pattern = base + "/run-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
  }
  ~ScratchFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string Make(const std::string& relative) const {
    std::string full = path_ + "/" + relative;
    std::system(("mkdir -p '" + full + "'").c_str());
    return full;
  }

 private:
  std::string path_;
};

inline bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string DiagLogName(pid_t pid) { return "Kalvotype_diag_" + std::to_string(pid) + ".log"; }

}  // namespace KalvTest
