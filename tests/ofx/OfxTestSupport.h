// Shared pieces of the OpenFX tests: a private log folder, environment
// overrides, the log's lines, and a host that has loaded the built bundle.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hosts/ofx/KalvOfxHost.h"

namespace KalvOfxTest {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it at the end. Always under
// /tmp: the tests point TMPDIR at folders of their own.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = "/tmp/kalv-ofx-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

// Sets or unsets environment variables and restores them afterwards.
class EnvGuard {
public:
  ~EnvGuard() {
    for (const auto& entry : saved_) {
      if (entry.second) {
        setenv(entry.first.c_str(), entry.second->c_str(), 1);
      } else {
        unsetenv(entry.first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
  }

private:
  void save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// The log's lines in a folder, each without its "[HH:MM:SS] " prefix.
inline std::vector<std::string> LogLines(const std::string& folder) {
  std::vector<std::string> lines;
  std::ifstream in(folder + "/kalvotype_ofx.log");
  std::string line;
  while (std::getline(in, line)) lines.push_back(line.size() >= 11 ? line.substr(11) : line);
  return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

// Every test gets its own log folder (TMPDIR) and a host with the bundle
// loaded; `prepare()` runs load, describe and describe-in-context.
class OfxBundleTest : public ::testing::Test {
public:
  void SetUp() override {
    env.set("TMPDIR", logFolder.path());
    std::string error;
    ASSERT_TRUE(host.open(KalvOfxHost::BuiltBundleBinary(), error)) << error;
  }
  void TearDown() override { host.drainEchoes(); }

  std::vector<std::string> log() const { return LogLines(logFolder.path()); }

  // An instance created in the filter context; fails the test otherwise.
  KalvOfxHost::Effect* createdInstance() {
    KalvOfxHost::Effect* instance = host.newInstance();
    EXPECT_EQ(host.createInstance(instance), kOfxStatOK);
    return instance;
  }

  TempFolder logFolder;
  EnvGuard env;
  KalvOfxHost::Host host;
};

} // namespace KalvOfxTest
