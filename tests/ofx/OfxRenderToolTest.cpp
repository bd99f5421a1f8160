// kalvotype-render --via ofx: frames through the built bundle on the Metal
// stand-in equal the runner's C++ render of the same look bit for bit, as
// library calls and as the command; failures show the plug-in's messages.
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "KalvFrameRenderer.h"
#include "KalvOfxFrameRenderer.h"
#include "KalvParamSettings.h"
#include "KalvParamValueStore.h"
#include "KalvTestCard.h"
#include "OfxTestSupport.h"
#include "platform/metal/KalvMetalStandInControl.h"
#include "tests/os/KalvElfLayout.h"

namespace {

using namespace KalvOfxTest;
using Settings = std::vector<std::pair<std::string, std::string>>;

// One look as both roads receive it: a look choice, name/value settings laid over it, and the
// frame time in seconds; name only labels the trace.
struct Look {
  const char* name;
  KalvLookChoice look;
  Settings settings;
  float time;
};

// Four looks: the defaults, a profile/preset/seed choice with halo and a spot ink at a nonzero
// time, a hash-free line-screen look with the halo on, and a preset over a profile at a fractional
// time.
const Look kLooks[] = {
    {"default look", {}, {}, 0.0f},
    {"profile 3, preset 5, seed 17, halo, a spot ink, time 1.5",
     {3, 5, 17},
     {{"haloRadius", "3"}, {"haloIntensity", "50"}, {"inkM", "#3366aa"}},
     1.5f},
    {"hash-free: line screen, no distortion, halo on",
     {},
     {{"screenType", "Line Screen"}, {"distortion", "0"}, {"haloRadius", "2.5"}, {"haloIntensity", "80"}},
     0.0f},
    {"preset 12 over profile 7", {7, 12, 0}, {}, 0.25f},
};

// Builds the expected frame on the CPU renderer. The look is applied first, then the settings over
// it, then the time, so a setting overrides what the look set. Failures are recorded with their
// error text but do not abort, so the caller's comparison fails as well.
KalvFrame RunnerFrame(const Look& look, const KalvFrame& card) {
  KalvParamValueStore store;
  std::string error;
  EXPECT_TRUE(KalvApplyLook(look.look, store, error)) << error;
  EXPECT_TRUE(KalvApplyParamSettings(look.settings, store, error)) << error;
  store.setFrameTimeSeconds(look.time);
  // A fresh renderer per call; when Create fails, error holds the reason and out stays
  // default-constructed.
  auto renderer = KalvFrameRenderer::Create(KalvRenderBackend::Cpu, error, 2);
  KalvFrame out;
  if (renderer) {
    EXPECT_TRUE(renderer->render(store, card, out, nullptr, error)) << error;
  } else {
    ADD_FAILURE() << error;
  }
  return out;
}

// TMPDIR is pointed at a private folder before each test, so whatever the plug-in writes there
// goes away with the folder. Members are destroyed in reverse order: env restores TMPDIR before
// logFolder removes the folder.
class OfxRenderTool : public ::testing::Test {
protected:
  void SetUp() override { env.set("TMPDIR", logFolder.path()); }
  TempFolder logFolder;
  EnvGuard env;
};

TEST_F(OfxRenderTool, FramesThroughTheBundleEqualTheRunner) {
  const KalvFrame card = KalvMakeTestCard(96, 54);
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    std::string error;
    // Each look gets a fresh plug-in renderer, so no look inherits parameters from the one before.
    auto ofx = KalvOfxFrameRenderer::Create("", error);
    ASSERT_TRUE(ofx) << error;
    ASSERT_TRUE(ofx->applyLook(look.look, error)) << error;
    ASSERT_TRUE(ofx->applySettings(look.settings, error)) << error;
    KalvFrame out;
    ASSERT_TRUE(ofx->render(card, look.time, out, error)) << error;
    // The reference is rendered after the plug-in frame from the same look, settings and time.
    const KalvFrame expected = RunnerFrame(look, card);
    EXPECT_EQ(out.width, 96);
    EXPECT_EQ(out.height, 54);
    // Whole-buffer equality with no tolerance: one differing byte fails the look.
    EXPECT_TRUE(out.rgba == expected.rgba) << "the two roads differ";
    // The status must name Metal and the device the renderer itself reports.
    EXPECT_EQ(ofx->renderStatus(), "Metal: " + ofx->deviceName());
  }
}

// Frames after the first make no image and no intermediate; only the back
// end's small per-dispatch value records are new.
TEST_F(OfxRenderTool, SteadyFramesAllocateNothing) {
  const KalvFrame card = KalvMakeTestCard(64, 40);
  std::string error;
  auto ofx = KalvOfxFrameRenderer::Create("", error);
  ASSERT_TRUE(ofx) << error;
  ASSERT_TRUE(ofx->applySettings({{"haloRadius", "2"}, {"haloIntensity", "40"}}, error)) << error;
  KalvFrame first, second;
  // The first frame makes whatever persists between frames; WaitIdle lets the back end finish, so
  // the live count below holds only what persists.
  ASSERT_TRUE(ofx->render(card, 0.0f, first, error)) << error;
  KalvMetalStandIn::WaitIdle();
  const long live = KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer);
  // Empties the buffer log, so the log read below holds only buffers made during the second frame.
  KalvMetalStandIn::ClearLogs();
  ASSERT_TRUE(ofx->render(card, 0.0f, second, error)) << error;
  KalvMetalStandIn::WaitIdle();
  const auto made = KalvMetalStandIn::BufferLog();
  // With the halo on, the second frame makes exactly five buffers.
  EXPECT_EQ(made.size(), 5u) << "one value record per dispatch";
  // Each new buffer is made from bytes (a value record), never an empty image-sized allocation.
  for (const auto& record : made) EXPECT_TRUE(record.withBytes);
  // The live buffer count is back where it was, so the frame's value records are released once it
  // is idle.
  EXPECT_EQ(KalvMetalStandIn::LiveObjects(KalvObjectKind::Buffer), live);
  // Same card, settings and time give identical frames.
  EXPECT_TRUE(first.rgba == second.rgba);
}

TEST_F(OfxRenderTool, LooksTheParameterCannotHoldAreRefused) {
  std::string error;
  auto ofx = KalvOfxFrameRenderer::Create("", error);
  ASSERT_TRUE(ofx) << error;
  // A seed of 1000 is one past the range the message gives.
  EXPECT_FALSE(ofx->applyLook({1, 1, 1000}, error));
  EXPECT_EQ(error, "the OpenFX plug-in's Shuffle Seed holds 0..999, not 1000");
  // Only refusal is checked for an out-of-range radius and for an unknown parameter name, not the
  // message.
  EXPECT_FALSE(ofx->applySettings({{"haloRadius", "90"}}, error));
  EXPECT_FALSE(ofx->applySettings({{"noSuchParam", "1"}}, error));
  // A bundle path that does not exist makes Create return null and set the load error.
  EXPECT_EQ(KalvOfxFrameRenderer::Create("/nonexistent/kalvotype.ofx.bundle", error), nullptr);
  EXPECT_NE(error.find("cannot load the OpenFX bundle"), std::string::npos) << error;
}

// status stays -1 when popen fails or the child did not exit normally.
struct Command {
  int status = -1;
  std::string output; // stdout and stderr
};

// Runs the tool through the shell with 2>&1, so the plug-in's messages on stderr land in output as
// well. Output is read in 512-byte chunks until end of file. pclose waits for the child, and only
// a normal exit yields an exit code.
Command RunTool(const std::string& arguments) {
  Command result;
  const std::string line = std::string(KALV_RENDER_TOOL) + " " + arguments + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 512> buffer{};
  size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// The whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command's two roads write the same 16-bit PNG; a copied bundle without
// its kernel library, or with it or the plug-in binary cut short or padded
// back to its length with zeros (an interrupted copy), fails with the message of what refused it, naming the
// file, and writes nothing.
TEST_F(OfxRenderTool, TheCommandRendersThroughABundleAndReportsItsFailures) {
  const std::string folder = logFolder.path();
  // Both runs use this look; the only difference is --via ofx and the output name.
  const std::string look = "--size 80x45 --depth 16 --profile 4 --preset 9 --set haloRadius=2 --set haloIntensity=30";
  const Command ofx = RunTool("--via ofx " + look + " --out " + folder + "/ofx.png");
  ASSERT_EQ(ofx.status, 0) << ofx.output;
  EXPECT_NE(ofx.output.find("through kalvotype.ofx on Metal"), std::string::npos) << ofx.output;
  const Command runner = RunTool(look + " --out " + folder + "/runner.png");
  ASSERT_EQ(runner.status, 0) << runner.output;
  const std::string ofxPng = FileBytes(folder + "/ofx.png");
  // The size floor keeps two empty results (both files missing) from passing the equality below.
  EXPECT_GT(ofxPng.size(), 1000u);
  EXPECT_TRUE(ofxPng == FileBytes(folder + "/runner.png"));

  // Both paths are relative to the bundle root and point into the copy.
  const std::string library = "Contents/Resources/Kalvotype_Kernel.metallib";
  const std::string binary = "Contents/Linux-x86-64/kalvotype.ofx";
  // Remove deletes the file; Cut truncates it; Pad truncates it and then extends it back to its
  // old size with zeros.
  enum class Damage { Remove, Cut, Pad };
  struct Broken {
    const char* name;
    std::string file;  // in the copy
    Damage damage;
    std::vector<std::string> expected;  // %s: the file's path in the copy
  };
  const std::string cut = "%s is damaged: it is cut short (its loadable segments need ";
  const std::string padded = "%s is damaged: its dynamic section is empty";
  // Metal's message names the path twice, and the kernel library's damage text follows it, so this
  // prefix is joined with cut or padded.
  const std::string invalidLibrary =
      "plug-in message [kalvotype.metal]: Kalvotype Metal setup failed: Metal: newLibraryWithURL(%s): Invalid "
      "library file at %s: ";
  // Library damage surfaces only when rendering, as kOfxStatFailed plus the plug-in's message;
  // binary damage surfaces when loading the bundle.
  const Broken cases[] = {
      {"no kernel library", library, Damage::Remove,
       {"render failed with status 1 (kOfxStatFailed)",
        "plug-in message [kalvotype.metal]: Kalvotype Metal setup failed: Metal: Kalvotype_Kernel.metallib not found"}},
      {"kernel library cut short", library, Damage::Cut,
       {"render failed with status 1 (kOfxStatFailed)", invalidLibrary + cut}},
      {"kernel library padded back with zeros", library, Damage::Pad,
       {"render failed with status 1 (kOfxStatFailed)", invalidLibrary + padded}},
      {"plug-in binary cut short", binary, Damage::Cut, {"cannot load the OpenFX bundle '%s': " + cut}},
      {"plug-in binary padded back with zeros", binary, Damage::Pad, {"cannot load the OpenFX bundle '%s': " + padded}},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy is rebuilt for every case, so one case's damage never reaches the next and the
    // recursive copy meets no existing files.
    const fs::path copy = fs::path(folder) / "copy.bundle";
    fs::remove_all(copy);
    fs::copy(KalvOfxHost::BuiltBundleFolder(), copy, fs::copy_options::recursive);
    const fs::path file = copy / c.file;
    if (c.damage == Damage::Remove) {
      fs::remove(file);
    } else {
      // Half of what the loadable segments map, at any optimisation level;
      // a pad restores the length with zeros.
      const std::uintmax_t size = fs::file_size(file);
      // For example, if the loadable segments end at 40000 bytes, the file is cut to 20000. For
      // Pad, resize_file then grows it back to its original size, and the new bytes read as zeros.
      fs::resize_file(file, KalvTest::ReadElfLayoutOfFile(file.string()).loadableEnd / 2);
      if (c.damage == Damage::Pad) fs::resize_file(file, size);
    }
    const Command broken = RunTool("--via ofx --bundle " + copy.string() + " --size 32x18 --out " + folder + "/x.png");
    // A refused render must exit with status 1.
    EXPECT_EQ(broken.status, 1) << broken.output;
    for (std::string expected : c.expected) {
      // Every %s is replaced, since the invalid-library message holds two.
      for (size_t at; (at = expected.find("%s")) != std::string::npos;) expected.replace(at, 2, file.string());
      EXPECT_NE(broken.output.find(expected), std::string::npos) << expected << "\n" << broken.output;
    }
    // A failed render must leave no output file.
    EXPECT_FALSE(fs::exists(folder + "/x.png"));
  }
}

} // namespace
