// The bundle as a host finds it: Kalvotype.plugin/Contents/MacOS/Kalvotype
// with its kernel library under Contents/Resources, loaded from the bundle
// folder (also from a copy moved elsewhere), registering API 13.29 and
// pulling in no CUDA, OpenCL or OpenGL library; a copy cut short is refused.
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KalvAlphaConvert.h"
#include "KalvPng.h"
#include "KalvTestCard.h"
#include "tests/ae/KalvForkedRun.h"
#include "tests/mac/MacTestSupport.h"
#include "tests/os/KalvElfLayout.h"

using namespace mactest;

namespace {

const LogInScratch kLogInScratch;

std::vector<std::string> LoadedObjects() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
        return 0;
      },
      &names);
  return names;
}

TEST(MacEntry, BundleFolderRegistersApi1329) {
  const std::string bundle = Host::MacPluginPath();
  EXPECT_TRUE(KalvTest::FileExists(bundle + "/Contents/MacOS/Kalvotype"));
  EXPECT_TRUE(KalvTest::FileExists(bundle + "/Contents/Resources/Kalvotype_Kernel.metallib"));
  EXPECT_EQ(Host::ModuleBinaryPath(bundle), bundle + "/Contents/MacOS/Kalvotype");
  EXPECT_EQ(Host::ModuleBinaryPath(bundle + "/"), bundle + "/Contents/MacOS/Kalvotype");

  Host host(HostApp::AfterEffects);
  std::string error;
  ASSERT_TRUE(host.Load(bundle, &error)) << error;
  KalvAeHost::Registration reg;
  ASSERT_EQ(host.Register(&reg), 0);
  EXPECT_EQ(reg.calls, 1);
  EXPECT_EQ(reg.apiMajor, 13);
  EXPECT_EQ(reg.apiMinor, 29);
  EXPECT_EQ(reg.name, "Kalvotype");
  EXPECT_EQ(reg.matchName, "ADBE Kalvotype");
  EXPECT_EQ(reg.entryPoint, "EffectMain");
  EXPECT_EQ(reg.kind, PF_KIND_EFFECT);
  // Global set-up answers as on Windows: same version and flags.
  ASSERT_EQ(host.GlobalSetup(), 0);
  EXPECT_EQ(host.outData().my_version, 0x00080E00);
  EXPECT_EQ(host.outData().out_flags, 0x06000000);
  EXPECT_EQ(host.outData().out_flags2, 0x00001400);
  // Only the two entry points: none of the back end's or Windows' symbols.
  EXPECT_EQ(dlsym(host.module(), "Kalv_Metal_Setup"), nullptr);
  EXPECT_EQ(dlsym(host.module(), "NvOptimusEnablement"), nullptr);
}

// The libraries the binary itself asks for: the Metal stand-in and the C
// and C++ runtimes, nothing of CUDA, OpenCL or OpenGL; and loading it brings
// no second copy of the stand-in (the test links one).
TEST(MacEntry, BundleNeedsOnlyTheMetalStandInAndTheRuntime) {
  const KalvTest::ChildResult child = KalvTest::RunForked([] {
    const std::vector<std::string> before = LoadedObjects();
    void* module = dlopen((Host::MacPluginPath() + "/Contents/MacOS/Kalvotype").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(module, RTLD_DI_LINKMAP, &map), 0);
    const char* strings = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
      if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    ASSERT_NE(strings, nullptr);
    std::vector<std::string> needed;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d)
      if (d->d_tag == DT_NEEDED) needed.push_back(strings + d->d_un.d_val);
    const std::vector<std::string> allowed = {"libKalvMetalStandIn.so", "libstdc++.so.6", "libm.so.6",
                                              "libgcc_s.so.1",          "libc.so.6",      "ld-linux-x86-64.so.2"};
    EXPECT_FALSE(needed.empty());
    for (const std::string& name : needed)
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name;
    for (const std::string& name : LoadedObjects()) {
      if (std::find(before.begin(), before.end(), name) != before.end()) continue;
      EXPECT_EQ(name.find("libKalvMetalStandIn.so"), std::string::npos) << name;
    }
  });
  EXPECT_EQ(child.status, 0);
}

// A copy of the bundle elsewhere: the command-line host (which does not link
// the Metal stand-in) loads it through the folder, finding the stand-in
// beside the binary; in process the copy renders the runner's frame.
TEST(MacEntry, CopyMovedElsewhereLoadsAndRenders) {
  KalvTest::ScratchFolder scratch;
  const std::string copy = scratch.path() + "/Moved/Kalvotype.plugin";
  ASSERT_EQ(std::system(("mkdir -p '" + scratch.path() + "/Moved' && cp -R '" + Host::MacPluginPath() + "' '" +
                         copy + "'").c_str()),
            0);
  const std::string tool = "TMPDIR='" + scratch.path() + "' " + KALV_AE_HOST_TOOL;
  ASSERT_EQ(std::system((tool + " --host ae --plugin '" + copy + "' --list-params > '" + scratch.path() +
                         "/params.txt'").c_str()),
            0);
  EXPECT_EQ(ReadLines(scratch.path() + "/params.txt").size(), 162u);

  // A small card to render (the tool's default card is 1280x720).
  const std::string card = scratch.path() + "/card.png";
  {
    KalvPngImage png;
    std::string error;
    ASSERT_TRUE(KalvPremultipliedToPng(KalvMakeTestCard(40, 24), 8, png, error)) << error;
    ASSERT_TRUE(KalvWritePngFile(card, png, error)) << error;
  }
  // A frame of the test card through the copy, in a float world, is the
  // frame the Windows module renders on the fake CUDA device: both are the
  // runner's frame.
  for (const char* host : {"ae", "premiere --legacy"}) {
    SCOPED_TRACE(host);
    const std::string mac = scratch.path() + "/mac.png", aex = scratch.path() + "/aex.png";
    ASSERT_EQ(std::system((tool + " --host " + host + " --plugin '" + copy + "' --in '" + card + "' --depth 32 --out '" + mac + "' > '" +
                           scratch.path() + "/mac.txt'").c_str()),
              0);
    ASSERT_EQ(std::system((tool + " --host " + host + " --cuda fake --in '" + card + "' --depth 32 --out '" + aex + "' > /dev/null").c_str()),
              0);
    const std::vector<std::string> lines = ReadLines(scratch.path() + "/mac.txt");
    const std::string status = std::string(host) == "ae" ? "status: Metal: AE staged compatibility"
                                                         : "status: Metal: Premiere legacy staged";
    EXPECT_NE(std::find(lines.begin(), lines.end(), status), lines.end());
    std::ifstream a(mac, std::ios::binary), b(aex, std::ios::binary);
    const std::string macBytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string aexBytes((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    EXPECT_GT(macBytes.size(), 1000u);
    EXPECT_TRUE(macBytes == aexBytes);
  }

  Host host(HostApp::AfterEffects);
  StartMac(host, copy);
  HostWorld input(PF_PixelFormat_ARGB128, 16, 8);
  HostWorld output(PF_PixelFormat_ARGB128, 16, 8);
  const std::vector<float> staged = FillWorld(input);
  host.SetLayers(&input, &output);
  ASSERT_EQ(host.SmartPreRender(), 0);
  ASSERT_EQ(host.SmartRender(), 0) << host.outData().return_msg;
  ExpectWorldEquals(output, RunnerFrame(staged, 16, 8, {}));
}

// A copy with its kernel library, its binary or the library the binary needs
// beside it cut short, or padded back to its length with zeros (an
// interrupted copy): the command-line host refuses a damaged binary or
// dependency naming it; the plug-in fails the frame and logs the Metal back
// end's message naming the damaged library. Nothing is written, and nothing
// dies of SIGBUS or SIGSEGV.
TEST(MacEntry, ADamagedCopyIsRefusedNamingTheFile) {
  struct Case {
    const char* file;          // in the bundle
    bool padded;               // cut to 50000 bytes, then padded back with zeros
    std::string printed;       // the start of a line the command prints, %s: the file, %b: the binary
    std::string logged;        // in the plug-in's log, %s: the file; empty: no log
  };
  const std::string cut = "%s is damaged: it is cut short (its loadable segments need ";
  const std::string zeros = "%s is damaged: its dynamic section is empty";
  const std::string invalid = "Metal: newLibraryWithURL(%s): Invalid library file at %s: ";
  const char* library = "Contents/Resources/Kalvotype_Kernel.metallib";
  const char* binary = "Contents/MacOS/Kalvotype";
  const char* dependency = "Contents/MacOS/libKalvMetalStandIn.so";
  const Case cases[] = {
      {library, false, "smart render: 512", invalid + cut},
      {library, true, "smart render: 512", invalid + zeros},
      {binary, false, "kalvotype-ae-host: " + cut, ""},
      {binary, true, "kalvotype-ae-host: " + zeros, ""},
      {dependency, false, "kalvotype-ae-host: " + cut, ""},
      {dependency, true, "kalvotype-ae-host: " + zeros + " (needed by %b)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.padded ? " padded" : " cut"));
    KalvTest::ScratchFolder scratch;
    const std::string copy = scratch.path() + "/Moved/Kalvotype.plugin";
    const std::string file = copy + "/" + c.file;
    auto fill = [&](std::string text) {
      for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, file);
      for (size_t at; (at = text.find("%b")) != std::string::npos;) text.replace(at, 2, copy + "/" + binary);
      return text;
    };
    // 50000 bytes lie inside the first segments, before the dynamic section.
    ASSERT_EQ(std::system(("mkdir -p '" + scratch.path() + "/Moved' && cp -R '" + Host::MacPluginPath() + "' '" +
                           copy + "' && size=$(stat -c %s '" + file + "') && truncate -s 50000 '" + file + "'" +
                           (c.padded ? " && truncate -s \"$size\" '" + file + "'" : std::string()))
                              .c_str()),
              0);
    ASSERT_LT(50000u, KalvTest::ReadElfLayoutOfFile(Host::MacPluginPath() + "/" + c.file).Dynamic().p_offset);
    const std::string card = scratch.path() + "/card.png", out = scratch.path() + "/out.png";
    {
      KalvPngImage png;
      std::string error;
      ASSERT_TRUE(KalvPremultipliedToPng(KalvMakeTestCard(16, 8), 8, png, error)) << error;
      ASSERT_TRUE(KalvWritePngFile(card, png, error)) << error;
    }
    const std::string printed = scratch.path() + "/printed.txt";
    const int status = std::system(("TMPDIR='" + scratch.path() + "' " + KALV_AE_HOST_TOOL + " --host ae --plugin '" +
                                    copy + "' --in '" + card + "' --out '" + out + "' > '" + printed + "' 2>&1")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "the command died";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::string> lines = ReadLines(printed);
    const std::string start = fill(c.printed);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(start, 0) == 0; }))
        << start << "\n" << testing::PrintToString(lines);
    if (!c.logged.empty()) {
      std::string logs;
      ASSERT_EQ(std::system(("cat '" + scratch.path() + "'/Kalvotype_diag_*.log > '" + scratch.path() +
                             "/logs.txt'").c_str()),
                0);
      for (const std::string& line : ReadLines(scratch.path() + "/logs.txt")) logs += line + "\n";
      EXPECT_NE(logs.find(fill(c.logged)), std::string::npos) << logs;
    }
    EXPECT_FALSE(KalvTest::FileExists(out));
  }
}

// In process: the host refuses the damaged binary unloaded, and closes again
// a module that loads but lacks the entry points.
TEST(MacEntry, AModuleRefusedByTheHostIsNotLeftLoaded) {
  KalvTest::ScratchFolder scratch;
  const std::string cut = scratch.path() + "/cut.aex", bare = scratch.path() + "/no-entries.aex";
  // A whole module whose dependency beside it is cut short.
  const std::string beside = scratch.path() + "/beside/Kalvotype.aex";
  const std::string dependency = scratch.path() + "/beside/libKalvMetalStandIn.so";
  const std::string macOs = Host::MacPluginPath() + "/Contents/MacOS/";
  ASSERT_EQ(std::system(("head -c 50000 '" + macOs + "Kalvotype' > '" + cut + "' && cp '" + Host::MacPluginPath() +
                         "/Contents/Resources/Kalvotype_Kernel.metallib' '" + bare + "' && mkdir '" + scratch.path() +
                         "/beside' && cp '" + macOs + "Kalvotype' '" + beside + "' && head -c 50000 '" + macOs +
                         "libKalvMetalStandIn.so' > '" + dependency + "'")
                            .c_str()),
            0);
  struct Case {
    std::string path;
    std::string error;   // the start of Load's message
    std::string needed;  // a damaged dependency that must not be loaded either
  };
  const Case cases[] = {
      {cut, cut + " is damaged: it is cut short (its loadable segments need ", ""},
      {bare, bare + ": the module does not export both entry points", ""},
      {beside, dependency + " is damaged: it is cut short (its loadable segments need ", dependency},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Host host(HostApp::AfterEffects);
    std::string error;
    EXPECT_FALSE(host.Load(c.path, &error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    EXPECT_EQ(host.module(), nullptr);
    EXPECT_EQ(dlopen(c.path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the refused module stays loaded";
    if (!c.needed.empty()) {
      EXPECT_NE(error.find("(needed by " + c.path + ")"), std::string::npos) << error;
      EXPECT_EQ(dlopen(c.needed.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the damaged dependency was loaded";
    }
  }
}

}  // namespace
