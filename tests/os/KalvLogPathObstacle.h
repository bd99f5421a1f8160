// Something other than a regular file planted at a log's path: a FIFO nobody
// reads (a blocking open waits for ever), a FIFO whose reader is waiting (an
// open succeeds at once, and lines would vanish into the pipe), or a
// directory. A log must pass over each and leave it as it was.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace KalvTest {

enum class LogObstacle { Fifo, FifoWithReader, Directory };
constexpr LogObstacle kLogObstacles[] = {LogObstacle::Fifo, LogObstacle::FifoWithReader, LogObstacle::Directory};

inline const char* ObstacleName(LogObstacle kind) {
  switch (kind) {
    case LogObstacle::Fifo: return "FIFO";
    case LogObstacle::FifoWithReader: return "FIFO with a waiting reader";
    case LogObstacle::Directory: return "directory";
  }
  return "?";
}

class PlantedObstacle {
 public:
  PlantedObstacle(std::string path, LogObstacle kind) : path_(std::move(path)), kind_(kind) {
    if (kind_ == LogObstacle::Directory) {
      EXPECT_EQ(mkdir(path_.c_str(), 0700), 0) << path_;
      return;
    }
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0) << path_;
    if (kind_ == LogObstacle::FifoWithReader) {
      reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(reader_, 0) << path_;
    }
  }
  ~PlantedObstacle() {
    if (reader_ >= 0) close(reader_);
  }
  PlantedObstacle(const PlantedObstacle&) = delete;
  PlantedObstacle& operator=(const PlantedObstacle&) = delete;

  const std::string& path() const { return path_; }

  // Still the node that was planted, with nothing written into it.
  ::testing::AssertionResult Untouched() const {
    struct stat st {};
    if (lstat(path_.c_str(), &st) != 0) return ::testing::AssertionFailure() << path_ << " is gone";
    if (kind_ == LogObstacle::Directory) {
      if (!S_ISDIR(st.st_mode)) return ::testing::AssertionFailure() << path_ << " is no longer a directory";
      int entries = 0;
      if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* entry = readdir(dir)) entries += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
        closedir(dir);
      }
      if (entries != 0) return ::testing::AssertionFailure() << path_ << " gained " << entries << " entries";
      return ::testing::AssertionSuccess();
    }
    if (!S_ISFIFO(st.st_mode)) return ::testing::AssertionFailure() << path_ << " is no longer a FIFO";
    if (reader_ >= 0) {
      char byte;
      const ssize_t got = read(reader_, &byte, 1);
      if (got > 0) return ::testing::AssertionFailure() << "a line was written into the FIFO at " << path_;
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::string path_;
  LogObstacle kind_;
  int reader_ = -1;
};

}  // namespace KalvTest
