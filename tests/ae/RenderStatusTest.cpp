// The render-status line: composition, cuts, the initial text, and the
// per-thread copies readers get.
#include <gtest/gtest.h>

#include <thread>

#include "ae/KalvRenderStatus.h"
#include "tests/ae/KalvForkedRun.h"

using namespace KalvTest;

TEST(RenderStatus, StartsWaiting) {
  // A fresh process, so no other test has set the text yet.
  const ChildResult child = RunForked([] { EXPECT_STREQ(GetRenderStatusText(), "Render: waiting"); });
  EXPECT_EQ(child.status, 0);
}

// Each case sets the text and reads it back. A 40-character detail after "CUDA" gives "CUDA: "
// plus 34 d's, 40 characters in all. A 70-character name alone is cut to 63, and then no detail
// follows, not even "x". An empty name shows as "?". A null or empty detail drops the ": " part,
// so null with null leaves just "?".
TEST(RenderStatus, Composition) {
  const std::string detail40(40, 'd'), name70(70, 'n');
  struct Case {
    const char* name;
    const char* detail;
    std::string expected;
  };
  const Case cases[] = {
      {"Premiere", "legacy render", "Premiere: legacy render"},
      {"", "SmartRender", "?: SmartRender"},
      {nullptr, nullptr, "?"},
      {"Host", nullptr, "Host"},
      {"Host", "", "Host"},
      {"CUDA", detail40.c_str(), "CUDA: " + std::string(34, 'd')},
      {name70.c_str(), nullptr, std::string(63, 'n')},
      {name70.c_str(), "x", std::string(63, 'n')},
  };
  for (const Case& c : cases) {
    SetRenderStatusText(c.name, c.detail);
    EXPECT_EQ(std::string(GetRenderStatusText()), c.expected);
  }
}

// The text set by another thread is what every thread reads next, but each thread reads it through
// its own buffer: the other thread's set leaves this thread's pointer with the old text until this
// thread calls the getter again.
TEST(RenderStatus, ReaderCopyIsPrivateToItsThread) {
  SetRenderStatusText("After Effects", "first");
  const char* mine = GetRenderStatusText();
  std::thread other([] {
    SetRenderStatusText("OpenGL", "second");
    EXPECT_STREQ(GetRenderStatusText(), "OpenGL: second");
  });
  other.join();
  EXPECT_STREQ(mine, "After Effects: first") << "another thread changed this thread's copy";
  // This call rewrites this thread's buffer in place, so from here mine also reads the new text
  // and the pointer compares equal to it.
  EXPECT_STREQ(GetRenderStatusText(), "OpenGL: second");
  EXPECT_EQ(GetRenderStatusText(), mine) << "one buffer per thread";
}
