// kalvotype-ae-host --list-params: one tab-separated line per parameter, after
// set-up, the edits and a UI update, in both hosts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Status stays -1 if the pipe cannot be opened or the tool does not exit normally.
struct ToolRun {
  int status = -1;
  std::vector<std::vector<std::string>> rows;  // stdout, split at tabs
};

// Runs the tool with stderr thrown away and turns each stdout line into one row of tab-separated
// fields. fgets reads at most 1023 characters at a time, so a longer line would come back as more
// than one row.
ToolRun RunTool(const std::string& args) {
  ToolRun run;
  // KALV_AE_HOST_TOOL holds the path to the tool binary; the args are passed to the shell
  // unquoted.
  const std::string command = std::string(KALV_AE_HOST_TOOL) + " " + args + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // The newline is removed before splitting so that it does not end up in the last field.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> fields;
    std::stringstream in(text);
    // An empty line produces no fields at all, so the row for it is an empty vector.
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    // getline reports no empty field after a trailing tab, so one is added here. Row 16 ends in
    // "-\t" and yields 7 fields plus this empty name, 8 in all.
    if (!text.empty() && text.back() == '\t') fields.push_back("");
    run.rows.push_back(fields);
  }
  const int status = pclose(pipe);
  // A tool killed by a signal counts as -1, so no test can mistake it for a normal exit.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The exit status and what the tool wrote to stderr.
std::pair<int, std::string> RunToolErrors(const std::string& args) {
  // Redirections take effect from left to right: stderr is first pointed at the pipe and stdout is
  // then sent to /dev/null, so only stderr is read.
  const std::string command = std::string(KALV_AE_HOST_TOOL) + " " + args + " 2>&1 >/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string text;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Rows are 1-based so they match the parameter index in the first column. An index out of range
// gives an empty vector, so a comparison fails with a message rather than reading past the end.
std::vector<std::string> Row(const ToolRun& run, int index) {
  return index >= 1 && size_t(index) <= run.rows.size() ? run.rows[index - 1] : std::vector<std::string>{};
}

}  // namespace

// Both hosts are expected to produce the same listing: 162 rows of 8 fields, with the edits
// showing in the value column (field 7) of rows 52 and 86.
TEST(AeHostTool, ListParamsInBothHosts) {
  using Fields = std::vector<std::string>;
  for (const char* host : {"ae", "premiere"}) {
    SCOPED_TRACE(host);
    // The three edits hit a popup (30), a colour given as r,g,b (52) and an angle with a fraction
    // (86).
    const ToolRun run = RunTool(std::string("--host ") + host + " --edit 30=3 --edit 52=1,2,3 --edit 86=30.5 --list-params");
    ASSERT_EQ(run.status, 0);
    // ASSERT rather than EXPECT, because the Row lookups that follow assume the full listing is
    // there.
    ASSERT_EQ(run.rows.size(), 162u);
    for (const Fields& fields : run.rows) EXPECT_EQ(fields.size(), 8u);
    EXPECT_EQ(Row(run, 1), (Fields{"1", "73", "F", "0x42", "0x0", "0", "0", "Shuffle Seed"}));
    EXPECT_EQ(Row(run, 3), (Fields{"3", "146", "P", "0x202", "0x208", "1", "2", "Retired UI Compatibility Slot"}));
    EXPECT_EQ(Row(run, 4), (Fields{"4", "147", "P", "0x2", "0x20", "0", "1", "Render: waiting"}));
    // A group end has "-" for its value and an empty name.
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
  // Arguments the tool must refuse: no --host, an unknown host, no action, an edit without "=", an
  // index past the list, a colour component over 255, a value that is not a number, and a plug-in
  // path that does not exist. Only a non-zero exit is checked.
  for (const char* args : {"--list-params", "--host fcp --list-params", "--host ae", "--host ae --edit 5 --list-params",
                           "--host ae --edit 999=1 --list-params", "--host ae --edit 52=300,0,0 --list-params",
                           "--host ae --edit 37=abc --list-params", "--host ae --plugin /no/such.aex --list-params"}) {
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << args;
  }
}

// A host clamps sliders to their range, offers only the items a popup has,
// and never sends NaN or infinities: the tool refuses such an edit with a
// message naming the parameter, before the effect sees it, and renders
// nothing. The ends of each range are accepted.
TEST(AeHostTool, EditsOutsideWhatAControlHoldsAreRefused) {
  struct Bad {
    const char* edit;
    const char* message;
  };
  // Each message names the parameter and its listed name, and shows the value as parsed, so "NaN"
  // and "1e999" (which overflows a double to infinity) appear as "nan" and "inf". The angle range
  // -32768..32767 is the whole-number part that a 16.16 fixed-point value can hold.
  const Bad bad[] = {
      {"78=1.99", "parameter 78 (Screen Density): 1.99 is outside 2..1000"},
      {"78=1000.5", "parameter 78 (Screen Density): 1000.5 is outside 2..1000"},
      {"1=-1", "parameter 1 (Shuffle Seed): -1 is outside 0..999999"},
      {"1=1000000", "parameter 1 (Shuffle Seed): 1000000 is outside 0..999999"},
      {"98=-50.5", "parameter 98 (All Plates Offset X (px)): -50.5 is outside -50..50"},
      {"100=2.01", "parameter 100 (All Plates Rotation): 2.01 is outside -2..2"},
      {"69=nan", "parameter 69 (Halo Radius (px)): nan is not a finite number"},
      {"18=NaN", "parameter 18 (Plate Proof): nan is not a finite number"},
      {"86=inf", "parameter 86 (Cyan Angle): inf is not a finite number"},
      {"78=-inf", "parameter 78 (Screen Density): -inf is not a finite number"},
      {"150=1e999", "parameter 150 (Light Angle): inf is not a finite number"},
      {"86=40000", "parameter 86 (Cyan Angle): 40000 is outside -32768..32767"},
      {"86=-40000", "parameter 86 (Cyan Angle): -40000 is outside -32768..32767"},
      {"18=0", "parameter 18 (Plate Proof): 0 is outside 1..7"},
      {"18=8", "parameter 18 (Plate Proof): 8 is outside 1..7"},
      {"2=30", "parameter 2 (Press Preset): 30 is outside 1..29"},
      {"30=6", "parameter 30 (Print Resolution): 6 is outside 1..5"},
      {"18=2.5", "parameter 18 (Plate Proof): 2.5 is not a whole number"},
      {"22=2", "parameter 22 (Cyan Plate): 2 is outside 0..1"},
      {"22=-1", "parameter 22 (Cyan Plate): -1 is outside 0..1"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.edit);
    const auto run = RunToolErrors(std::string("--host ae --edit ") + b.edit + " --list-params");
    // A refused edit must exit with exactly 2, not just any non-zero status.
    EXPECT_EQ(run.first, 2);
    // The match includes the tool-name prefix and the trailing newline, so the message must make
    // up a whole line of stderr.
    EXPECT_NE(run.second.find(std::string("kalvotype-ae-host: ") + b.message + "\n"), std::string::npos) << run.second;
  }
  // A refused edit renders nothing, on any road.
  mkdir(KALV_AE_TEST_SCRATCH, 0700);
  const std::string png = std::string(KALV_AE_TEST_SCRATCH) + "/refused-edit.png";
  // An old PNG is removed first, so the stat check below can only find a file that this run wrote.
  std::remove(png.c_str());
  // The same refusal must also hold on the render path (a faked CUDA device and --out), not only
  // for --list-params.
  const auto render = RunToolErrors("--host ae --cuda fake --edit 18=8 --out " + png);
  EXPECT_EQ(render.first, 2);
  EXPECT_NE(render.second.find("8 is outside 1..7"), std::string::npos) << render.second;
  struct stat info{};
  // stat failing means no file exists at the output path.
  EXPECT_NE(stat(png.c_str(), &info), 0) << "a frame was written";

  struct Good {
    int index;
    const char* value;  // as entered and as listed
  };
  // The ends of each refused range, plus 30.5 to show that an angle may take a fraction.
  const Good good[] = {{78, "2"},  {78, "1000"}, {1, "0"},   {1, "999999"}, {98, "-50"},    {98, "50"},
                       {100, "-2"}, {100, "2"},  {18, "1"},  {18, "7"},     {2, "29"},      {30, "5"},
                       {22, "0"},  {22, "1"},    {86, "-32768"}, {86, "32767"}, {86, "30.5"}};
  for (const Good& g : good) {
    SCOPED_TRACE(std::to_string(g.index) + "=" + g.value);
    const ToolRun run = RunTool("--host ae --edit " + std::to_string(g.index) + "=" + g.value + " --list-params");
    ASSERT_EQ(run.status, 0);
    // Field 7 (index 6) holds the value, so the row needs at least 7 fields before it is indexed.
    ASSERT_GE(Row(run, g.index).size(), 7u);
    EXPECT_EQ(Row(run, g.index)[6], g.value);
  }
}
