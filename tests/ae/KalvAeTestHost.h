// Test helpers around the stand-in host: a host that has loaded this build's
// Kalvotype.aex, and the log of a forked run.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "hosts/ae/KalvAeHost.h"
#include "tests/ae/KalvForkedRun.h"

namespace KalvTest {

inline std::unique_ptr<KalvAeHost::Host> LoadedHost(KalvAeHost::HostApp app) {
  auto host = std::make_unique<KalvAeHost::Host>(app);
  std::string error;
  EXPECT_TRUE(host->Load(KalvAeHost::Host::DefaultPluginPath(), &error)) << error;
  return host;
}

inline std::unique_ptr<KalvAeHost::Host> StartedHost(KalvAeHost::HostApp app) {
  auto host = LoadedHost(app);
  EXPECT_EQ(host->Start(), PF_Err_NONE);
  return host;
}

// The log lines after the header, without their time and thread prefix.
inline std::vector<std::string> LogBody(const std::string& folder, pid_t pid) {
  std::vector<std::string> lines = ReadLines(folder + "/" + DiagLogName(pid)), body;
  for (size_t i = 7; i < lines.size(); ++i) {
    const size_t end = lines[i].find("] ");
    body.push_back(end == std::string::npos ? lines[i] : lines[i].substr(end + 2));
  }
  return body;
}

}  // namespace KalvTest
