// Running the programs as a script does, for the tests that drive them from
// the command line: a shell command line with its exit status and output,
// and a scratch folder that goes away with the test.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

struct KalvShellOutcome {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and error, as the pipe got them
};

// Runs a shell command line with standard error joined to standard output;
// the command line may redirect either itself.
inline KalvShellOutcome KalvRunShell(const std::string& command) {
  KalvShellOutcome outcome;
  FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (!pipe) return outcome;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, got);
  const int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  return outcome;
}

// A new folder under /tmp, removed with everything in it.
class KalvScratchFolder {
 public:
  KalvScratchFolder() {
    char pattern[] = "/tmp/kalv_cmd_XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~KalvScratchFolder() {
    if (!path_.empty()) KalvRunShell("rm -rf '" + path_ + "'");
  }
  KalvScratchFolder(const KalvScratchFolder&) = delete;
  KalvScratchFolder& operator=(const KalvScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const char* name) const { return path_ + "/" + name; }
  // The names in it, "." and ".." left out.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};
