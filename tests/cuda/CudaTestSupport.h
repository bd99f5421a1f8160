// Shared by the CUDA renderer tests: the diagnostic log of this test process
// (kept in a scratch folder of the build tree) read line by line, and a
// frame helper.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


namespace cudatest {

// Points the log at the build tree before the first line of the process.
struct LogInScratch {
  LogInScratch() {
    mkdir(KALV_CUDA_TEST_SCRATCH, 0700);
    setenv("TMPDIR", KALV_CUDA_TEST_SCRATCH, 1);
    // A log left by an earlier run's process with this same id would be
    // counted as lines already written before this process truncates it.
    unlink((std::string(KALV_CUDA_TEST_SCRATCH) + "/Kalvotype_diag_" +
            std::to_string(static_cast<unsigned long>(getpid())) + ".log").c_str());
  }
};

// The log's lines after a mark, without their time and thread prefix. The
// file is found by its name, not opened through the log, so lines written by
// a loaded plug-in module (its own copy of the log) are read the same way.
class LogReader {
 public:
  LogReader() { Mark(); }
  void Mark() { skip_ = AllLines().size(); }
  // Event lines only: the header the log writes when it opens has no prefix.
  std::vector<std::string> NewLines() const {
    std::vector<std::string> lines = AllLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(skip_, lines.size())));
    std::vector<std::string> events;
    for (const std::string& line : lines) {
      const size_t end = line.find("] ");
      if (!line.empty() && line[0] == '[' && end != std::string::npos) events.push_back(line.substr(end + 2));
    }
    return events;
  }

 private:
  static std::vector<std::string> AllLines() {
    std::ifstream in(std::string(KALV_CUDA_TEST_SCRATCH) + "/Kalvotype_diag_" + std::to_string(getpid()) + ".log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  size_t skip_ = 0;
};

}  // namespace cudatest
