// The module's face to the host: exports, registration, the PiPL resource,
// global set-up and set-down, About, and the catch-all of EffectMain.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "hosts/ae/KalvAeResource.h"
#include "tests/ae/KalvAeTestHost.h"

using namespace KalvTest;
using KalvAeHost::Host;
using KalvAeHost::HostApp;

// Looks each symbol up through the loaded module's handle and checks that it is a 32-bit value
// equal to 1. Then it registers once and compares each field the host recorded.
TEST(AeEntry, ExportsAndRegistration) {
  auto host = LoadedHost(HostApp::AfterEffects);
  for (const char* symbol : {"NvOptimusEnablement", "NvOptimusEnablementCuda", "AmdPowerXpressRequestHighPerformance"}) {
    const auto* value = static_cast<const int32_t*>(dlsym(host->module(), symbol));
    ASSERT_NE(value, nullptr) << symbol;
    EXPECT_EQ(*value, 1) << symbol;
  }
  // Nothing of the shared libraries leaks out of the module.
  EXPECT_EQ(dlsym(host->module(), "DiagLog"), nullptr);
  // The C++-mangled name is checked too, since a C++ function would be exported under that form
  // rather than the plain one.
  EXPECT_EQ(dlsym(host->module(), "_Z7DiagLogPKcz"), nullptr);

  KalvAeHost::Registration r;
  EXPECT_EQ(host->Register(&r), PF_Err_NONE);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.name, "Kalvotype");
  EXPECT_EQ(r.matchName, "ADBE Kalvotype");
  EXPECT_EQ(r.category, "Stylize");
  EXPECT_EQ(r.entryPoint, "EffectMain");
  EXPECT_EQ(r.kind, 0x65464B54);  // 'eFKT'
  EXPECT_EQ(r.apiMajor, 13);
  EXPECT_EQ(r.apiMinor, 28);
  EXPECT_EQ(r.reservedInfo, 8);
  EXPECT_EQ(r.supportUrl, "https://kalvotype.example/ae-support");
}

namespace {

// Reads four bytes as a little-endian signed value: bytes 0D 00 00 00 give 13.
int32_t LittleInt32(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
int16_t LittleInt16(const std::vector<uint8_t>& b, size_t at) { return int16_t(b[at] | b[at + 1] << 8); }
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}
// Narrows each int to a byte, so the test tables can be written as plain numbers.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }
// Writes a length byte, then the text, then zeros up to padded, so padded must be at least size +
// 1. Counted("Stylize", 8) fills all 8 bytes: the length 7, then the seven letters.
std::vector<uint8_t> Counted(const std::string& s, size_t padded) {
  std::vector<uint8_t> out(padded, 0);
  out[0] = uint8_t(s.size());
  std::memcpy(out.data() + 1, s.data(), s.size());
  return out;
}

}  // namespace

// The resource byte by byte: little-endian, four-character codes reversed,
// values zero-filled, and the same version and flags as global set-up writes.
TEST(AeEntry, PiplResource) {
  std::vector<uint8_t> pipl;
  std::string error;
  ASSERT_TRUE(KalvAeHost::ReadModuleResource(Host::DefaultPluginPath(), "PIPL", 16000, 1033, &pipl, &error)) << error;
  // 338 = 10 header bytes + 13 properties × 16 header bytes (208) + 120 bytes of padded values
  // (4+12+8+12+4+4+4+4+4+4+16+4+40).
  ASSERT_EQ(pipl.size(), 338u);
  EXPECT_EQ(LittleInt16(pipl, 0), 1);
  EXPECT_EQ(LittleInt32(pipl, 2), 0);
  // The value at offset 6 is 13, the number of properties the table below lists.
  EXPECT_EQ(LittleInt32(pipl, 6), 13);

  // Twelve bytes: the ten letters of EffectMain and two zeros, padding the value to a multiple of
  // 4.
  std::vector<uint8_t> effectMain(12, 0);
  std::memcpy(effectMain.data(), "EffectMain", 10);
  struct Property {
    const char* keyAsStored;  // the key's text reversed, as the file holds it
    int32_t length;
    std::vector<uint8_t> value;  // zero-filled to a multiple of 4
  };
  const Property expected[] = {
      {"dnik", 4, Bytes({'T', 'K', 'F', 'e'})},
      {"eman", 12, Counted("Kalvotype", 12)},
      {"gtac", 8, Counted("Stylize", 8)},
      {"4668", 12, effectMain},
      {"RVPe", 4, Bytes({2, 0, 0, 0})},
      {"RVSe", 4, Bytes({13, 0, 28, 0})},
      {"REVe", 4, Bytes({0x00, 0x0E, 0x08, 0x00})},
      {"FNIe", 2, Bytes({0, 0, 0, 0})},
      {"OLGe", 4, Bytes({0x00, 0x00, 0x00, 0x06})},
      {"2LGe", 4, Bytes({0x00, 0x14, 0x00, 0x00})},
      {"ANMe", 16, Counted("ADBE Kalvotype", 16)},
      {"LFea", 4, Bytes({8, 0, 0, 0})},
      {"LRUe", 40, Counted("https://kalvotype.example/ae-support", 40)},
  };
  // Properties start right after the 10-byte header.
  size_t at = 10;
  for (const Property& p : expected) {
    SCOPED_TRACE(p.keyAsStored);
    // Checked before reading, so a short resource fails on this property instead of reading past
    // the vector.
    ASSERT_LE(at + 16 + p.value.size(), pipl.size());
    EXPECT_EQ(Text(pipl, at, 4), "MIB8");
    EXPECT_EQ(Text(pipl, at + 4, 4), p.keyAsStored);
    // Each property is a 16-byte header (tag, reversed key, a zero, the declared length) followed
    // by its value. The declared length may be shorter than the bytes stored, as with FNIe: 2
    // declared, 4 stored.
    EXPECT_EQ(LittleInt32(pipl, at + 8), 0);
    EXPECT_EQ(LittleInt32(pipl, at + 12), p.length);
    EXPECT_EQ(std::vector<uint8_t>(pipl.begin() + long(at) + 16, pipl.begin() + long(at + 16 + p.value.size())),
              p.value);
    at += 16 + p.value.size();
  }
  // Every byte is accounted for, so nothing follows the last property.
  EXPECT_EQ(at, pipl.size());

  // Global set-up writes the same version and flags.
  ScratchFolder scratch;
  // Global set-up runs through RunForked with TMPDIR pointed at the scratch folder; only the
  // child's status comes back here.
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    auto host = LoadedHost(HostApp::AfterEffects);
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    // The REVe bytes 00 0E 08 00, read little-endian, give 0x00080E00. The OLGe and 2LGe bytes
    // give the two flag words below in the same way.
    EXPECT_EQ(host->outData().my_version, 0x00080E00u);
    EXPECT_EQ(host->outData().out_flags, 0x06000000);
    EXPECT_EQ(host->outData().out_flags2, 0x00001400);
  });
  EXPECT_EQ(child.status, 0);
}

TEST(AeEntry, AboutText) {
  auto host = LoadedHost(HostApp::AfterEffects);
  EXPECT_EQ(host->Command(PF_Cmd_ABOUT), PF_Err_NONE);
  // The name line and the description are joined by a carriage return.
  EXPECT_STREQ(host->outData().return_msg, "Kalvotype v1.0.1\rCMYK halftone offset printing emulation.");
  EXPECT_TRUE(host->imbalances().empty());
}

// Commands outside the table, and After Effects' plain render, do nothing.
TEST(AeEntry, UnknownCommandsAndAeRenderAnswerZero) {
  {
    auto host = StartedHost(HostApp::AfterEffects);
    KalvAeHost::HostWorld in(PF_PixelFormat_ARGB32, 8, 4), out(PF_PixelFormat_ARGB32, 8, 4);
    // The output is filled with 0x33, so a write by any command shows in the first byte or in the
    // canaries.
    std::memset(out.Row(0), 0x33, 8 * 4);
    host->SetLayers(&in, &out);
    // Cleared after SetLayers, so the trace holds only what the commands themselves add.
    host->trace().clear();
    // Each command must answer no error, set no flags and leave the message empty.
    for (PF_Cmd cmd : {2, 5, 7, 9, 12, 15, 40, int(PF_Cmd_RENDER)}) {
      SCOPED_TRACE(cmd);
      EXPECT_EQ(host->Command(cmd), PF_Err_NONE);
      EXPECT_EQ(host->outData().out_flags, 0);
      EXPECT_STREQ(host->outData().return_msg, "");
    }
    EXPECT_EQ(out.Row(0)[0], 0x33) << "the render command touched the output";
    EXPECT_TRUE(out.CanariesIntact());
    // Only the command markers: no callback, no suite.
    for (const std::string& line : host->trace()) EXPECT_EQ(line.rfind("command ", 0), 0u) << line;
    EXPECT_TRUE(host->imbalances().empty());
  }
}

// A handler without a record it needs answers 516.
TEST(AeEntry, MissingRecordsAnswer516) {
  auto host = LoadedHost(HostApp::AfterEffects);
  // EffectMain is called directly, so any record can be passed as null.
  PF_EffectMainFunc main = host->effectMain();
  PF_OutData out{};
  PF_UserChangedParamExtra extra{1};
  // Each handler here gets at least one record it needs as null and must answer 516.
  EXPECT_EQ(main(PF_Cmd_ABOUT, nullptr, nullptr, nullptr, nullptr, nullptr), 516);
  EXPECT_EQ(main(PF_Cmd_GLOBAL_SETUP, &host->inData(), nullptr, nullptr, nullptr, nullptr), 516);
  EXPECT_EQ(main(PF_Cmd_PARAMS_SETUP, nullptr, &out, nullptr, nullptr, nullptr), 516);
  EXPECT_EQ(main(PF_Cmd_USER_CHANGED_PARAM, &host->inData(), &out, nullptr, nullptr, &extra), 516);
  EXPECT_EQ(main(PF_Cmd_UPDATE_PARAMS_UI, &host->inData(), &out, nullptr, nullptr, nullptr), 516);
  // Without an input record the host counts as After Effects, whose render is a no-op.
  EXPECT_EQ(main(PF_Cmd_RENDER, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// What a throwing host callback becomes at the entry point.
TEST(AeEntry, CatchAllThroughThrowingCallbacks) {
  struct Case {
    KalvAeHost::Throw toss;
    PF_Err code;
    const char* message;  // "" : no message, no flag
    const char* logLine;  // "" : no log line
  };
  const Case cases[] = {
      {KalvAeHost::Throw::Int, 13, "", ""},
      {KalvAeHost::Throw::BadAlloc, 4, "Kalvotype ran out of memory in EffectMain.", "EffectMain: std::bad_alloc thrown"},
      {KalvAeHost::Throw::RuntimeError, 512, "Kalvotype internal error in EffectMain. See diagnostic log.",
       "EffectMain: unknown exception thrown"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const ChildResult child = RunForked([&] {
      setenv("TMPDIR", scratch.path().c_str(), 1);
      auto host = LoadedHost(HostApp::Premiere);  // Premiere: global set-up needs no AEGP
      ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
      // The addParam fault makes the host throw c.toss while parameters are being set up. The test
      // then expects three parameters and num_params left at 0, so set-up stops at the throw. In
      // the Int case, the 13 passed in is also the expected return code.
      host->faults().addParam = {3, -1, c.toss == KalvAeHost::Throw::Int ? 13 : 0, c.toss};
      EXPECT_EQ(host->ParamsSetup(), c.code);
      EXPECT_STREQ(host->outData().return_msg, c.message);
      // The display-message flag is set exactly when a message is expected.
      EXPECT_EQ(host->outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE,
                c.message[0] ? PF_OutFlag_DISPLAY_ERROR_MESSAGE : 0);
      EXPECT_EQ(host->params().size(), 3u) << "set-up went on after the throw";
      EXPECT_EQ(host->outData().num_params, 0);
      EXPECT_TRUE(host->imbalances().empty());
    });
    ASSERT_EQ(child.status, 0);
    // The child's log is read from the scratch folder by its pid. Only lines starting with
    // EffectMain are compared, so other log lines do not matter.
    const std::vector<std::string> body = LogBody(scratch.path(), child.pid);
    std::vector<std::string> reports;
    for (const std::string& line : body)
      if (line.rfind("EffectMain", 0) == 0) reports.push_back(line);
    if (c.logLine[0]) {
      EXPECT_EQ(reports, std::vector<std::string>{c.logLine});
    } else {
      EXPECT_TRUE(reports.empty()) << "a thrown host error is returned without a log line";
    }
  }
}

TEST(AeEntry, GlobalSetupAfterEffects) {
  ScratchFolder scratch;
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    auto host = LoadedHost(HostApp::AfterEffects);
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    // Each filter must match exactly one line: one AEGP registration, and one utility-suite
    // acquire paired with its release. The Premiere pixel-format suite must never be acquired.
    EXPECT_EQ(host->TraceMatching("AEGP_RegisterWithAEGP"), std::vector<std::string>{"AEGP_RegisterWithAEGP Kalvotype"});
    EXPECT_EQ(host->TraceMatching("acquire"), std::vector<std::string>{"acquire AEGP Utility Suite 7"});
    EXPECT_EQ(host->TraceMatching("release"), std::vector<std::string>{"release AEGP Utility Suite 7"});
    EXPECT_TRUE(host->TraceMatching("acquire PF Pixel Format Suite").empty());
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
    EXPECT_TRUE(host->imbalances().empty());
  });
  ASSERT_EQ(child.status, 0);
  // After set-down, the log holds this single line and nothing else.
  EXPECT_EQ(LogBody(scratch.path(), child.pid),
            std::vector<std::string>{
                "After Effects GlobalSetup: staged GPU compatibility path active; zero-copy PrGPU disabled."});
}

// The utility suite is required in After Effects: missing, or granted as
// null, global set-up answers 516 and holds nothing. A refused registration
// is tolerated.
TEST(AeEntry, GlobalSetupAfterEffectsWithoutUtilitySuite) {
  struct Case {
    const char* what;
    bool withheld, nullSuite, noAccess, registrationFails;
    PF_Err code;
  };
  // The first three cases stop global set-up with 516, while a refused AEGP registration still
  // answers 0.
  const Case cases[] = {{"withheld", true, false, false, false, 516},
                        {"null suite", false, true, false, false, 516},
                        {"no suite access", false, false, true, false, 516},
                        {"registration refused", false, false, false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const ChildResult child = RunForked([&] {
      setenv("TMPDIR", scratch.path().c_str(), 1);
      auto host = LoadedHost(HostApp::AfterEffects);
      if (c.withheld) host->faults().withheldSuites["AEGP Utility Suite"] = 7;
      if (c.nullSuite) host->faults().nullSuites.insert("AEGP Utility Suite");
      host->faults().noSuiteAccess = c.noAccess;
      if (c.registrationFails) host->faults().aegp["AEGP_RegisterWithAEGP"] = 3;
      EXPECT_EQ(host->GlobalSetup(), c.code);
      // The same second flags word is expected in every case, failures included.
      EXPECT_EQ(host->outData().out_flags2, 0x00001400);
      EXPECT_TRUE(host->imbalances().empty());
    });
    EXPECT_EQ(child.status, 0);
  }
}

// Premiere's pixel-format registration: version 2, else 1; the one float BGRA
// format; tolerated without the suite; fatal when clear or add fails.
TEST(AeEntry, GlobalSetupPremierePixelFormats) {
  struct Case {
    const char* what;
    std::map<std::string, SPErr> withheld;
    std::set<std::string> nullSuites;
    bool noAccess;
    PF_Err clear, add;
    PF_Err code;
    std::vector<std::string> suiteTrace;
    std::vector<PrPixelFormat> formats;
    std::vector<std::string> log;
  };
  const std::string setup = "Premiere GlobalSetup: AE GPU render flags disabled; native xGPUFilterEntry required.";
  // Each case gives suite faults, the acquire and release lines in trace order, the formats
  // registered and the log lines. Withholding the unversioned name makes both versions fail: two
  // acquires, no release, no formats, and SPErr=7 in the log.
  const Case cases[] = {
      {"version 2", {}, {}, false, 0, 0, 0,
       {"acquire PF Pixel Format Suite 2", "release PF Pixel Format Suite 2"}, {0x61724742},
       {setup, "Premiere pixel format suite acquired, version=2",
        "Premiere pixel formats registered, PF_Err=0, release SPErr=0"}},
      {"version 1 when 2 is missing", {{"PF Pixel Format Suite 2", 7}}, {}, false, 0, 0, 0,
       {"acquire PF Pixel Format Suite 2", "acquire PF Pixel Format Suite 1", "release PF Pixel Format Suite 1"},
       {0x61724742},
       {setup, "Premiere pixel format suite acquired, version=1",
        "Premiere pixel formats registered, PF_Err=0, release SPErr=0"}},
      {"neither version", {{"PF Pixel Format Suite", 7}}, {}, false, 0, 0, 0,
       {"acquire PF Pixel Format Suite 2", "acquire PF Pixel Format Suite 1"}, {},
       {setup, "Premiere pixel format suite unavailable, SPErr=7"}},
      {"success with null suites", {}, {"PF Pixel Format Suite"}, false, 0, 0, 0,
       {"acquire PF Pixel Format Suite 2", "release PF Pixel Format Suite 2", "acquire PF Pixel Format Suite 1",
        "release PF Pixel Format Suite 1"},
       {}, {setup, "Premiere pixel format suite unavailable, SPErr=0"}},
      {"no suite access", {}, {}, true, 0, 0, 0, {}, {}, {setup, "Premiere pixel format suite unavailable, SPErr=1"}},
      {"clear fails: no add", {}, {}, false, 513, 0, 513,
       {"acquire PF Pixel Format Suite 2", "release PF Pixel Format Suite 2"}, {},
       {setup, "Premiere pixel format suite acquired, version=2",
        "Premiere pixel formats registered, PF_Err=513, release SPErr=0"}},
      {"add fails", {}, {}, false, 0, 4, 4,
       {"acquire PF Pixel Format Suite 2", "release PF Pixel Format Suite 2"}, {},
       {setup, "Premiere pixel format suite acquired, version=2",
        "Premiere pixel formats registered, PF_Err=4, release SPErr=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const ChildResult child = RunForked([&] {
      setenv("TMPDIR", scratch.path().c_str(), 1);
      auto host = LoadedHost(HostApp::Premiere);
      host->faults().withheldSuites = c.withheld;
      host->faults().nullSuites = c.nullSuites;
      host->faults().noSuiteAccess = c.noAccess;
      host->faults().clearPixelFormats = c.clear;
      host->faults().addPixelFormat = c.add;
      EXPECT_EQ(host->GlobalSetup(), c.code);
      std::vector<std::string> suites = host->TraceMatching("acquire"), releases = host->TraceMatching("release");
      std::vector<std::string> all;
      // Acquires and releases are merged in trace order because the cases fix their interleaving;
      // for example, version 1 is acquired only after version 2 has failed or been released.
      for (const std::string& line : host->trace())
        if (line.rfind("acquire", 0) == 0 || line.rfind("release", 0) == 0) all.push_back(line);
      EXPECT_EQ(all, c.suiteTrace);
      EXPECT_EQ(host->pixelFormats(), c.formats);
      EXPECT_TRUE(host->TraceMatching("AEGP").empty()) << "no AEGP registration in Premiere";
      EXPECT_TRUE(host->imbalances().empty());
    });
    ASSERT_EQ(child.status, 0);
    // The log must hold the case's lines in order, with nothing else.
    EXPECT_EQ(LogBody(scratch.path(), child.pid), c.log);
  }
}

TEST(AeEntry, PremiereIgnoresGpuDeviceCommands) {
  ScratchFolder scratch;
  const ChildResult child = RunForked([&] {
    setenv("TMPDIR", scratch.path().c_str(), 1);
    auto host = LoadedHost(HostApp::Premiere);
    // Both GPU device commands answer no error in Premiere and leave one log line each.
    EXPECT_EQ(host->Command(PF_Cmd_GPU_DEVICE_SETUP), PF_Err_NONE);
    EXPECT_EQ(host->Command(PF_Cmd_GPU_DEVICE_SETDOWN), PF_Err_NONE);
    EXPECT_TRUE(host->imbalances().empty());
  });
  ASSERT_EQ(child.status, 0);
  EXPECT_EQ(LogBody(scratch.path(), child.pid),
            (std::vector<std::string>{"Premiere GPU_DEVICE_SETUP ignored: AE PrGPU path is unsupported in Premiere.",
                                      "Premiere GPU_DEVICE_SETDOWN ignored: AE PrGPU path is unsupported in Premiere."}));
}
