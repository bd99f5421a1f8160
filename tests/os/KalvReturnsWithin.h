// Runs an action that must not wait on a FIFO, with a deadline. Past the
// deadline the FIFOs named are opened for reading and drained until the action
// returns: that lets a blocked open complete, so a regression fails the test
// instead of hanging the suite.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace KalvTest {

constexpr std::chrono::seconds kNoWaitDeadline{10};

// True when `action` returned within the deadline.
template <class Action>
bool ReturnsWithin(std::chrono::seconds deadline, const std::vector<std::string>& fifos, Action&& action) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    action();
    done.set_value();
  });
  if (finished.wait_for(deadline) == std::future_status::ready) {
    worker.join();
    return true;
  }
  std::vector<int> readers;
  for (const std::string& path : fifos) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) readers.push_back(fd);
  }
  char sink[4096];
  while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (int fd : readers)
      while (read(fd, sink, sizeof sink) > 0) {
      }
  }
  worker.join();
  for (int fd : readers) close(fd);
  return false;
}

}  // namespace KalvTest
