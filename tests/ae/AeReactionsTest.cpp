// Edits of the supervised parameters through the stand-in host: what each
// writes back, which controls it refreshes and when it forces a re-render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "ae/KalvAeParamTable.h"
#include "core/KalvInkTables.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvRandomize.h"
#include "tests/ae/KalvAeTestHost.h"

using namespace KalvTest;
using KalvAeHost::Host;
using KalvAeHost::HostApp;

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
Rgb ColorOf(const Host& host, int index) {
  const PF_Pixel& p = host.param(index).def.u.cd.value;
  return {p.red, p.green, p.blue};
}

// Every value of the store, to compare two runs or a before and after.
std::vector<std::string> Snapshot(const Host& host) {
  std::vector<std::string> values;
  for (size_t i = 1; i < host.params().size(); ++i) {
    const PF_ParamDef& d = host.param(int(i)).def;
    char text[64];
    if (d.param_type == PF_Param_COLOR)
      std::snprintf(text, sizeof text, "%zu=%d,%d,%d", i, d.u.cd.value.red, d.u.cd.value.green, d.u.cd.value.blue);
    else
      std::snprintf(text, sizeof text, "%zu=%.9g", i, host.Value(int(i)));
    values.push_back(text);
  }
  return values;
}

std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// One edit and what it must leave behind. With `away` every chooser an edit
// may reset (Press Preset 2, Machine Profile 29, Print Resolution 30, Spot
// Ink Kit 33, Plate 1 to 4 Ink 56 to 59) is first set off its first item, so
// a chooser the edit must leave alone shows up in the write-backs when it is
// reset all the same.
struct EditCase {
  const char* what;
  std::vector<std::pair<int, double>> before;  // values loaded first (a project)
  int index;
  double value;
  std::vector<int> written;  // host indices written back by command 13, sorted
  bool rerender;
  std::vector<std::pair<int, double>> values;  // expected values afterwards
  std::vector<std::pair<int, Rgb>> colors;
  std::vector<int> uiUpdates;  // PF_UpdateParamUI calls of command 13
  bool away = false;
};

// Choosers off their first item, before a row's own values.
const std::vector<std::pair<int, double>> kChoosersAway = {{2, 5},  {29, 3}, {30, 4}, {33, 4},
                                                           {56, 3}, {57, 4}, {58, 5}, {59, 6}};

// A spot-ink kit as the ink-kit table gives it: choice, plate count, inks C,
// M, Y (K is always 15, 15, 15). Colour Mode (45) becomes Spot, Active Plates
// (50) the count, and the four plate-ink choosers go back to Custom.
EditCase KitCase(const char* what, int choice, int plates, Rgb c, Rgb m, Rgb y) {
  return {what, {}, 33, double(choice), {45, 50, 52, 53, 54, 55, 56, 57, 58, 59}, true,
          {{45, 2}, {50, plates}, {56, 1}, {57, 1}, {58, 1}, {59, 1}, {2, 5}, {29, 3}, {30, 4}},
          {{52, c}, {53, m}, {54, y}, {55, {15, 15, 15}}}, {}, true};
}

// A print resolution: Screen Density (78), Halo Radius (69) and Reticulation
// Scale (141) from the print-resolution table; no chooser moves.
EditCase ResolutionCase(const char* what, int choice, double scale, double halo, double reticulation) {
  return {what, {}, 30, double(choice), {69, 78, 141}, true,
          {{78, scale}, {69, halo}, {141, reticulation}, {2, 5}, {29, 3}, {33, 4}, {56, 3}}, {}, {}, true};
}

// A palette ink on plate n (0..3): the plate's ink colour with a UI update;
// Spot Ink Kit and Press Preset go back to their first item, nothing else.
EditCase PlateInkCase(const char* what, int plate, int choice, Rgb bytes) {
  std::vector<std::pair<int, double>> values = {{33, 1}, {2, 1}, {29, 3}, {30, 4}};
  for (int other = 0; other < 4; ++other)
    if (other != plate) values.push_back({56 + other, kChoosersAway[4 + other].second});
  return {what, {}, 56 + plate, double(choice), {2, 33, 52 + plate}, true, values, {{52 + plate, bytes}},
          {52 + plate}, true};
}

// One value for all four plates: the four per-plate parameters take it, the
// press preset goes back to its first item, and the machine profile too for
// the two offsets only.
EditCase AllPlatesCase(const char* what, int index, double value, std::vector<int> targets, bool resetsMachine) {
  std::vector<int> written = targets;
  written.push_back(2);
  if (resetsMachine) written.push_back(29);
  std::sort(written.begin(), written.end());
  std::vector<std::pair<int, double>> values = {{2, 1}, {29, resetsMachine ? 1 : 3}, {30, 4}, {33, 4}, {56, 3}};
  for (int target : targets) values.push_back({target, value});
  return {what, {}, index, value, written, true, values, {}, {}, true};
}

}  // namespace

TEST(AeReactions, EditsWriteTheirTargets) {
  const Rgb black = {0, 0, 0}, yellow = {255, 232, 0};  // palette choices 2 and 56
  const EditCase cases[] = {
      {"print resolution 3", {}, 30, 3, {69, 78, 141}, true, {{78, 200}, {69, 1.5}, {141, 60}}, {}, {}},
      {"print resolution 1 (Custom)", {}, 30, 1, {}, false, {{78, 200}, {69, 0}, {141, 60}}, {}, {}},
      {"spot ink kit 9",
       {{56, 3}, {57, 4}, {58, 5}, {59, 6}},
       33,
       9,
       {45, 50, 52, 53, 54, 55, 56, 57, 58, 59},
       true,
       {{45, 2}, {50, 2}, {56, 1}, {57, 1}, {58, 1}, {59, 1}},
       {{52, {0, 170, 214}}, {53, {213, 0, 107}}, {54, {40, 40, 40}}, {55, {15, 15, 15}}},
       {}},
      {"spot ink kit 1 (Custom)", {}, 33, 1, {}, false, {{45, 1}, {50, 4}}, {{52, {0, 170, 214}}}, {}},
      {"plate 2 ink 2 resets kit and preset", {{33, 4}, {2, 5}}, 57, 2, {2, 33, 53}, true, {{33, 1}, {2, 1}},
       {{53, black}}, {53}},
      {"plate 1 ink 56 (last palette ink)", {}, 56, 56, {52}, true, {{33, 1}, {2, 1}}, {{52, yellow}}, {52}},
      {"plate 3 ink 1 only re-renders", {{33, 4}}, 58, 1, {}, true, {{33, 4}}, {{54, {252, 210, 0}}}, {}},
      {"all plates X with both choosers set",
       {{2, 5}, {29, 3}, {104, -7}},
       98,
       3,
       {2, 29, 102, 104, 106, 108},
       true,
       {{102, 3}, {104, 3}, {106, 3}, {108, 3}, {103, 0}, {2, 1}, {29, 1}},
       {},
       {}},
      {"all plates skew resets the preset only",
       {{2, 5}, {29, 3}},
       101,
       0.01,
       {2, 114, 115, 116, 117},
       true,
       {{114, 0.01f}, {115, 0.01f}, {116, 0.01f}, {117, 0.01f}, {2, 1}, {29, 3}},
       {},
       {}},
      {"seed 0 does nothing", {{2, 5}}, 1, 0, {}, false, {{2, 5}}, {}, {}},
      // Every member of each family, with every chooser set away first.
      ResolutionCase("print resolution 2", 2, 80, 0.5, 25),
      ResolutionCase("print resolution 3, choosers away", 3, 200, 1.5, 60),
      ResolutionCase("print resolution 4", 4, 400, 3, 120),
      ResolutionCase("print resolution 5", 5, 700, 5, 200),
      {"print resolution 1, choosers away", {}, 30, 1, {}, false, {{78, 200}, {69, 0}, {2, 5}, {29, 3}, {33, 4}},
       {}, {}, true},
      KitCase("kit 2 Pink+Blue", 2, 2, {38, 59, 164}, {255, 73, 142}, {40, 40, 40}),
      KitCase("kit 3 Cool Trio", 3, 3, {130, 207, 171}, {73, 130, 207}, {0, 157, 165}),
      KitCase("kit 4 Earthy", 4, 3, {146, 95, 82}, {145, 67, 69}, {187, 139, 65}),
      KitCase("kit 5 Twilight", 5, 3, {72, 77, 122}, {132, 86, 132}, {228, 93, 80}),
      KitCase("kit 6 Sunset", 6, 3, {255, 181, 17}, {255, 111, 47}, {241, 80, 96}),
      KitCase("kit 7 Forest", 7, 3, {64, 102, 71}, {0, 116, 162}, {146, 95, 82}),
      KitCase("kit 8 Mint+Pink Duo", 8, 2, {130, 207, 171}, {255, 73, 142}, {40, 40, 40}),
      KitCase("kit 9 Cyan+Magenta Duo", 9, 2, {0, 170, 214}, {213, 0, 107}, {40, 40, 40}),
      {"kit 1 (Custom), choosers away", {}, 33, 1, {}, false, {{45, 1}, {50, 4}, {56, 3}, {2, 5}}, {}, {}, true},
      PlateInkCase("plate 1 ink 2 (Black)", 0, 2, black),
      PlateInkCase("plate 2 ink 3 (Blue)", 1, 3, {0, 120, 191}),
      PlateInkCase("plate 3 ink 30 (Midnight)", 2, 30, {67, 80, 96}),
      PlateInkCase("plate 4 ink 56 (Yellow)", 3, 56, yellow),
      {"plate 1 ink 1", {}, 56, 1, {}, true, {{2, 5}, {33, 4}}, {{52, {0, 170, 214}}}, {}, true},
      {"plate 2 ink 1", {}, 57, 1, {}, true, {{2, 5}, {33, 4}}, {{53, {213, 0, 107}}}, {}, true},
      {"plate 3 ink 1", {}, 58, 1, {}, true, {{2, 5}, {33, 4}}, {{54, {252, 210, 0}}}, {}, true},
      {"plate 4 ink 1", {}, 59, 1, {}, true, {{2, 5}, {33, 4}}, {{55, {35, 31, 32}}}, {}, true},
      AllPlatesCase("all plates offset X at its lower end", 98, -50, {102, 104, 106, 108}, true),
      AllPlatesCase("all plates offset Y at its upper end", 99, 50, {103, 105, 107, 109}, true),
      AllPlatesCase("all plates rotation at its upper end", 100, 2, {110, 111, 112, 113}, false),
      AllPlatesCase("all plates rotation at its lower end", 100, -2, {110, 111, 112, 113}, false),
      AllPlatesCase("all plates skew at its lower end", 101, -0.05, {114, 115, 116, 117}, false),
      {"seed 0, choosers away", {}, 1, 0, {}, false, {{2, 5}, {29, 3}, {30, 4}, {33, 4}, {59, 6}}, {}, {}, true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = StartedHost(HostApp::AfterEffects);
    if (c.away)
      for (const auto& v : kChoosersAway) host->SetValue(v.first, v.second);
    for (const auto& v : c.before) host->SetValue(v.first, v.second);
    host->SetValue(c.index, c.value);
    host->trace().clear();
    ASSERT_EQ(host->UserChangedParam(c.index), PF_Err_NONE);
    EXPECT_EQ(Sorted(host->writeBacks()), c.written);
    EXPECT_EQ((host->outData().out_flags & PF_OutFlag_FORCE_RERENDER) != 0, c.rerender);
    for (const auto& v : c.values) EXPECT_FLOAT_EQ(float(host->Value(v.first)), float(v.second)) << v.first;
    for (const auto& col : c.colors) EXPECT_TRUE(ColorOf(*host, col.first) == col.second) << col.first;
    std::vector<std::string> expectedUi;
    for (int index : c.uiUpdates) expectedUi.push_back("PF_UpdateParamUI " + std::to_string(index));
    EXPECT_EQ(host->TraceMatching("PF_UpdateParamUI"), expectedUi);
    EXPECT_TRUE(host->imbalances().empty());
  }
}

namespace {

// Records what the core writes, by slot, to compare with the host's values.
class RecordingWriter : public IParamWriter {
 public:
  std::map<int, double> values;
  std::map<int, Rgb> colors;
  bool writeSlider(PresetSlot s, float v) override { return Put(s, v); }
  bool writeInt(PresetSlot s, int v) override { return Put(s, v); }
  bool writePopup(PresetSlot s, int v) override { return Put(s, v); }
  bool writeAngle(PresetSlot s, float v) override { return Put(s, std::lround(double(v) * 65536.0) / 65536.0); }
  bool writeColor(PresetSlot s, int r, int g, int b) override {
    colors[int(KalvIndex(s))] = {r, g, b};
    return true;
  }

 private:
  bool Put(PresetSlot s, double v) {
    values[int(KalvIndex(s))] = v;
    return true;
  }
};

void ExpectHostHolds(const Host& host, const RecordingWriter& expected) {
  for (const auto& v : expected.values) {
    const int index = PresetSlotToAeParamIndex(v.first);
    EXPECT_FLOAT_EQ(float(host.Value(index)), float(v.second)) << "slot " << v.first << " param " << index;
  }
  for (const auto& c : expected.colors) {
    const int index = PresetSlotToAeParamIndex(c.first);
    EXPECT_TRUE(ColorOf(host, index) == c.second) << "slot " << c.first;
  }
}

}  // namespace

// The shuffle: a seed gives the same look every time, and the eight choosers
// return to their first item.
TEST(AeReactions, ShuffleSeedIsDeterministic) {
  std::vector<std::vector<std::string>> runs;
  for (int run = 0; run < 2; ++run) {
    auto host = StartedHost(HostApp::AfterEffects);
    for (int chooser : {2, 29, 30, 33, 56, 57, 58, 59}) host->SetValue(chooser, 3);
    ASSERT_EQ(host->Edit(1, 42), PF_Err_NONE);
    for (int chooser : {2, 29, 30, 33, 56, 57, 58, 59}) EXPECT_EQ(host->Value(chooser), 1) << chooser;
    runs.push_back(Snapshot(*host));
    EXPECT_TRUE(host->imbalances().empty());
  }
  EXPECT_EQ(runs[0], runs[1]);
  auto fresh = StartedHost(HostApp::AfterEffects);
  EXPECT_NE(runs[0], Snapshot(*fresh)) << "seed 42 changed nothing";

  // It writes what the randomiser draws and the eight choosers, nothing else.
  RecordingWriter drawn;
  ASSERT_TRUE(ApplyRandomize(drawn, 42));
  std::vector<int> written = {2, 29, 30, 33, 56, 57, 58, 59};
  for (const auto& v : drawn.values) written.push_back(PresetSlotToAeParamIndex(v.first));
  for (const auto& c : drawn.colors) written.push_back(PresetSlotToAeParamIndex(c.first));
  fresh->SetValue(1, 42);
  ASSERT_EQ(fresh->UserChangedParam(1), PF_Err_NONE);
  EXPECT_EQ(Sorted(fresh->writeBacks()), Sorted(written));
  EXPECT_TRUE(fresh->imbalances().empty());
}


// Both choosers apply whichever changed: the machine profile first, the press
// preset over it; the first and last profile and preset included. Out-of-range
// items are ignored. They write exactly what the profile and the preset hold
// and leave the other choosers alone.
TEST(AeReactions, MachineProfileThenPressPreset) {
  struct Case {
    int profile, preset, edited;
    bool rerender;
  };
  for (const Case& c : {Case{3, 1, 29, true}, Case{1, 4, 2, true}, Case{5, 7, 2, true}, Case{5, 7, 29, true},
                        Case{1, 1, 2, false}, Case{13, 30, 29, false}, Case{2, 1, 29, true}, Case{12, 1, 29, true},
                        Case{1, 2, 2, true}, Case{1, 29, 2, true}, Case{12, 29, 29, true}}) {
    SCOPED_TRACE(std::to_string(c.profile) + "/" + std::to_string(c.preset));
    auto host = StartedHost(HostApp::AfterEffects);
    for (int chooser : {30, 33, 56, 57, 58, 59}) host->SetValue(chooser, 3);
    host->SetValue(29, c.profile);
    host->SetValue(2, c.preset);
    const std::vector<std::string> before = Snapshot(*host);
    ASSERT_EQ(host->UserChangedParam(c.edited), PF_Err_NONE);
    EXPECT_EQ((host->outData().out_flags & PF_OutFlag_FORCE_RERENDER) != 0, c.rerender);
    RecordingWriter expected;
    const auto profile = KalvFindMachineProfileByChoice(c.profile);
    if (profile.found()) ApplyMachineProfileSpec(expected, *profile.row);
    const auto preset = KalvFindPresetByChoice(c.preset);
    if (preset.found()) ApplyPresetSpec(expected, *preset.row);
    ExpectHostHolds(*host, expected);
    std::vector<int> written;
    for (const auto& v : expected.values) written.push_back(PresetSlotToAeParamIndex(v.first));
    for (const auto& col : expected.colors) written.push_back(PresetSlotToAeParamIndex(col.first));
    EXPECT_EQ(Sorted(host->writeBacks()), Sorted(written));
    for (int chooser : {30, 33, 56, 57, 58, 59}) EXPECT_EQ(host->Value(chooser), 3) << chooser;
    if (!c.rerender) {
      EXPECT_EQ(Snapshot(*host), before);
    }
    EXPECT_TRUE(host->imbalances().empty());
  }
}

// The seed is clamped to the unsigned 32-bit range before its conversion: a
// huge slider value acts as the largest seed, NaN as 0.
TEST(AeReactions, ShuffleSeedOutsideTheUnsignedRange) {
  auto largest = StartedHost(HostApp::AfterEffects);
  ASSERT_EQ(largest->Edit(1, 4294967295.0), PF_Err_NONE);
  auto huge = StartedHost(HostApp::AfterEffects);
  ASSERT_EQ(huge->Edit(1, 1e12), PF_Err_NONE);
  EXPECT_EQ(Snapshot(*huge).size(), Snapshot(*largest).size());
  std::vector<std::string> a = Snapshot(*huge), b = Snapshot(*largest);
  a.erase(a.begin());  // the seed slider itself differs
  b.erase(b.begin());
  EXPECT_EQ(a, b);

  auto notANumber = StartedHost(HostApp::AfterEffects);
  notANumber->SetValue(1, std::nan(""));
  ASSERT_EQ(notANumber->UserChangedParam(1), PF_Err_NONE);
  EXPECT_TRUE(notANumber->writeBacks().empty());
  EXPECT_EQ(notANumber->outData().out_flags & PF_OutFlag_FORCE_RERENDER, 0);
}

// The core's writes reach the host through this host's conversions: an angle
// as the 16.16 value of its degrees rounded half away from zero, an integer
// into a float slider.
TEST(AeReactions, WriterConversions) {
  auto host = StartedHost(HostApp::AfterEffects);
  host->SetValue(2, 2);  // the first press preset
  ASSERT_EQ(host->UserChangedParam(2), PF_Err_NONE);
  const PresetSpec& spec = *KalvFindPresetByChoice(2).row;
  RecordingWriter expected;
  ApplyPresetSpec(expected, spec);
  for (int slot : {8, 9, 10, 11, 72, 79, 81}) {  // the angles a preset writes
    if (!expected.values.count(slot)) continue;
    const int index = PresetSlotToAeParamIndex(slot);
    EXPECT_EQ(host->param(index).def.u.ad.value, A_long(std::lround(expected.values[slot] * 65536.0))) << slot;
  }
  EXPECT_TRUE(host->imbalances().empty());
}

namespace {

// Records the degrees the core hands to writeAngle, unconverted.
class AngleRecorder : public IParamWriter {
 public:
  std::map<int, float> degrees;
  bool writeSlider(PresetSlot, float) override { return true; }
  bool writeInt(PresetSlot, int) override { return true; }
  bool writePopup(PresetSlot, int) override { return true; }
  bool writeAngle(PresetSlot s, float v) override {
    degrees[int(KalvIndex(s))] = v;
    return true;
  }
  bool writeColor(PresetSlot, int, int, int) override { return true; }
};

}  // namespace

// Angles the shuffle draws are not whole 16.16 steps: each lands on the
// nearest step, halves away from zero. Worked by hand from the degrees the
// randomiser draws for these seeds (degrees x 65536, then rounded); a
// truncating writer lands one step low on every row with a fraction, a
// half-to-even one on the 5844622.5 row.
TEST(AeReactions, ShuffledAnglesRoundToTheNearest16Dot16Step) {
  struct Row {
    uint32_t seed;
    int slot;       // PresetSlot of the angle
    float degrees;  // as the randomiser draws it
    A_long fixed;   // degrees x 65536 rounded
  };
  const Row rows[] = {
      {42, 8, 0x1.40ffe4p+6f, 5259257},    // 5259257.0
      {42, 9, 0x1.c1439cp+4f, 1840186},    // 1840185.75
      {42, 10, 0x1.1fed78p+4f, 1179352},   // 1179351.5
      {42, 11, 0x1.4e8fbep+3f, 685182},    // 685181.9375
      {42, 72, 0x1.b73294p+7f, 14391626},  // 14391626.0
      {42, 79, 0x1.54b3dp+6f, 5582068},    // 5582068.0
      {42, 81, 0x1.dd041ap+7f, 15630861},  // 15630861.0
      {7, 9, 0x1.83b78ep+6f, 6352356},     // 6352355.5
      {7, 11, 0x1.68ce86p+6f, 5911458},    // 5911457.5
      {7, 79, 0x1.64ba3ap+6f, 5844623},    // 5844622.5
  };
  for (uint32_t seed : {42u, 7u}) {
    SCOPED_TRACE(seed);
    AngleRecorder drawn;
    ASSERT_TRUE(ApplyRandomize(drawn, seed));
    auto host = StartedHost(HostApp::AfterEffects);
    ASSERT_EQ(host->Edit(1, seed), PF_Err_NONE);
    int checked = 0;
    for (const Row& r : rows) {
      if (r.seed != seed) continue;
      SCOPED_TRACE(r.slot);
      ASSERT_EQ(drawn.degrees.count(r.slot), 1u);
      EXPECT_EQ(drawn.degrees[r.slot], r.degrees) << "the randomiser draws other degrees than this table holds";
      const int index = PresetSlotToAeParamIndex(r.slot);
      ASSERT_EQ(host->param(index).def.param_type, PF_Param_ANGLE);
      EXPECT_EQ(host->param(index).def.u.ad.value, r.fixed);
      ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(host->imbalances().empty());
  }
}

// A missing Param Utils suite fails the edit with 516 and writes nothing.
TEST(AeReactions, MissingParamUtilsSuite) {
  auto host = StartedHost(HostApp::Premiere);
  host->faults().withheldSuites["PF Param Utils Suite"] = 2;
  host->SetValue(30, 3);
  EXPECT_EQ(host->UserChangedParam(30), 516);
  EXPECT_TRUE(host->writeBacks().empty());
  EXPECT_TRUE(host->imbalances().empty());
}
