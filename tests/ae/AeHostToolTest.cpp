// kalvotype-ae-host --list-params: one tab-separated line per parameter, after
// set-up, the edits and a UI update, in both hosts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::vector<std::string>> rows;  // stdout, split at tabs
};

ToolRun RunTool(const std::string& args) {
  ToolRun run;
  const std::string command = std::string(KALV_AE_HOST_TOOL) + " " + args + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> fields;
    std::stringstream in(text);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (!text.empty() && text.back() == '\t') fields.push_back("");
    run.rows.push_back(fields);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> Row(const ToolRun& run, int index) {
  return index >= 1 && size_t(index) <= run.rows.size() ? run.rows[index - 1] : std::vector<std::string>{};
}

}  // namespace

TEST(AeHostTool, ListParamsInBothHosts) {
  using Fields = std::vector<std::string>;
  for (const char* host : {"ae", "premiere"}) {
    SCOPED_TRACE(host);
    const ToolRun run = RunTool(std::string("--host ") + host + " --edit 30=3 --edit 52=1,2,3 --edit 86=30.5 --list-params");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.rows.size(), 162u);
    for (const Fields& fields : run.rows) EXPECT_EQ(fields.size(), 8u);
    EXPECT_EQ(Row(run, 1), (Fields{"1", "73", "F", "0x42", "0x0", "0", "0", "Shuffle Seed"}));
    EXPECT_EQ(Row(run, 3), (Fields{"3", "146", "P", "0x202", "0x208", "1", "2", "Retired UI Compatibility Slot"}));
    EXPECT_EQ(Row(run, 4), (Fields{"4", "147", "P", "0x2", "0x20", "0", "1", "Render: waiting"}));
    EXPECT_EQ(Row(run, 16), (Fields{"16", "161", "E", "0x200", "0x208", "1", "-", ""}));
    EXPECT_EQ(Row(run, 17), (Fields{"17", "110", "G", "0x20", "0x0", "0", "-", "Inspect"}));
    EXPECT_EQ(Row(run, 22), (Fields{"22", "119", "C", "0x0", "0x0", "0", "1", "Cyan Plate"}));
    EXPECT_EQ(Row(run, 52), (Fields{"52", "35", "K", "0x0", "0x0", "0", "1,2,3", "Cyan Ink"}));
    EXPECT_EQ(Row(run, 70), (Fields{"70", "95", "F", "0x0", "0x0", "0", "0", "Halo Strength"}));
    EXPECT_EQ(Row(run, 69), (Fields{"69", "94", "F", "0x0", "0x0", "0", "1.5", "Halo Radius (px)"}));
    EXPECT_EQ(Row(run, 78), (Fields{"78", "8", "F", "0x0", "0x0", "0", "200", "Screen Density"}));
    EXPECT_EQ(Row(run, 86), (Fields{"86", "10", "A", "0x0", "0x0", "0", "30.5", "Cyan Angle"}));
    EXPECT_EQ(Row(run, 141), (Fields{"141", "107", "F", "0x0", "0x20", "0", "60", "Reticulation Scale (cells)"}));
    EXPECT_EQ(Row(run, 142), (Fields{"142", "109", "F", "0x200", "0x208", "1", "0", "Legacy Paper Slot"}));
    EXPECT_EQ(Row(run, 156), (Fields{"156", "62", "F", "0x0", "0x0", "0", "1.3", "Output Gamma"}));
  }
}

TEST(AeHostTool, BadArguments) {
  for (const char* args : {"--list-params", "--host fcp --list-params", "--host ae", "--host ae --edit 5 --list-params",
                           "--host ae --edit 999=1 --list-params", "--host ae --edit 52=300,0,0 --list-params",
                           "--host ae --edit 37=abc --list-params", "--host ae --plugin /no/such.aex --list-params"}) {
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << args;
  }
}
