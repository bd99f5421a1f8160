// The bundle carries the Metal stand-in beside its binary, as a system
// framework would be there: a copy of the bundle loads in a process that has
// no stand-in of its own, and fails to load without that file.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "OfxTestSupport.h"

namespace {

using namespace KalvOfxTest;

struct Probe {
  int status = -1;
  std::string output;
};

Probe RunProbe(const std::string& binary) {
  Probe result;
  FILE* pipe = popen((std::string(KALV_OFX_BUNDLE_PROBE) + " '" + binary + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 256> buffer{};
  size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

TEST(OfxBundleStandIn, ACopyLoadsWithTheStandInBesideItsBinaryOnly) {
  TempFolder folder;
  const fs::path copy = fs::path(folder.path()) / "kalvotype.ofx.bundle";
  fs::copy(KalvOfxHost::BuiltBundleFolder(), copy, fs::copy_options::recursive);
  const fs::path binary = copy / "Contents/Linux-x86-64/kalvotype.ofx";
  const Probe loaded = RunProbe(binary.string());
  EXPECT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_EQ(loaded.output, "plug-ins: 1\n");

  fs::remove(copy / "Contents/Linux-x86-64/libKalvMetalStandIn.so");
  const Probe missing = RunProbe(binary.string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("libKalvMetalStandIn.so"), std::string::npos) << missing.output;
}

} // namespace
