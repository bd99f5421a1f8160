// kalvotype-ae-host: the stand-in After Effects / Premiere Pro host as a
// command. It loads Kalvotype.aex, runs global and parameter set-up, applies
// edits as a host does, and prints the parameter list or renders one frame
// through the module into a PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KalvAlphaConvert.h"
#include "KalvAtomicFile.h"
#include "KalvParamSettings.h"
#include "KalvPng.h"
#include "KalvTestCard.h"
#include "hosts/ae/KalvAeEditCheck.h"
#include "hosts/ae/KalvAeHost.h"
#include "hosts/ae/KalvAeHostFrames.h"
#include "hosts/ae/gpu/KalvAeGpuCommand.h"
#include "platform/cuda/KalvFakeCuda.h"
#include "platform/os/KalvStandardOutput.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kalvotype-ae-host --host ae|premiere [--plugin PATH | --cuda real|fake]\n"
               "                         [--edit INDEX=VALUE]... --list-params\n"
               "       kalvotype-ae-host --host ae|premiere [--plugin PATH | --cuda real|fake]\n"
               "                         [--edit INDEX=VALUE]... --out OUT.png [--in IN.png]\n"
               "                         [--depth 8|16|32] [--legacy]\n"
               "       kalvotype-ae-host --host ae [--plugin PATH | --cuda real|fake]\n"
               "                         --gpu-device opencl|directx|cuda [--set NAME=VALUE]...\n"
               "                         --out OUT.png [--in IN.png]\n"
               "  --host ae|premiere   which host to play (After Effects or Premiere Pro)\n"
               "  --plugin PATH        the effect module, or a bundle folder such as Kalvotype.plugin\n"
               "                       (default: this build's Kalvotype.aex)\n"
               "  --cuda real|fake     the shipping module on the CUDA runtime (default), or the\n"
               "                       test build on the fake CUDA device (renders on the CPU)\n"
               "  --edit INDEX=VALUE   edit host parameter INDEX (1..162) as a user would; angles in\n"
               "                       degrees, popups 1-based, checkboxes 0/1, colours R,G,B; a value\n"
               "                       outside the control's range (or NaN, infinity) is refused\n"
               "  --list-params        print one tab-separated line per parameter: index, disk id,\n"
               "                       type (F P C K A G E), flags, UI flags, hidden, value, name\n"
               "  --out OUT.png        render one frame (smart pre-render and smart render) and save it\n"
               "  --in IN.png          the input frame (default: the render tool's test card, %dx%d)\n"
               "  --depth 8|16|32      After Effects world depth (default 8); Premiere always renders\n"
               "                       in its 32-bit float BGRA world\n"
               "  --legacy             Premiere only: the plain render command instead of smart render\n"
               "  --gpu-device FW      the GPU-device path on one host device (OpenCL on PoCL, the\n"
               "                       Direct3D 12 stand-in, CUDA): GPU device set-up, one GPU smart\n"
               "                       render with the frame's parameter block as pre-render data,\n"
               "                       set-down\n"
               "  --set NAME=VALUE     with --gpu-device: a parameter of that block by catalogue name\n"
               "                       (as the render tool takes it); the rest are catalogue defaults\n",
               kKalvTestCardDefaultWidth, kKalvTestCardDefaultHeight);
}

// The value stays text because how to read it depends on the parameter's type, which is known only
// after parameter set-up.
struct Edit {
  int index;
  std::string value;
};

// The index must run up to the '=' with no other characters. "12=0.5" gives index 12 and value
// "0.5"; "x=1" and "0=1" are refused, and so is an empty value.
bool ParseEdit(const char* text, Edit& edit) {
  const char* eq = std::strchr(text, '=');
  if (!eq) return false;
  char* end = nullptr;
  const long index = std::strtol(text, &end, 10);
  if (end != eq || index < 1) return false;
  edit.index = int(index);
  edit.value = eq + 1;
  return !edit.value.empty();
}

// Applies one edit; false with a message for a bad value.
bool ApplyEdit(KalvAeHost::Host& host, const Edit& edit, PF_Err& err) {
  // ParseEdit checks only the lower bound, so an index past the host's parameters is caught here.
  if (edit.index >= int(host.params().size())) {
    std::fprintf(stderr, "kalvotype-ae-host: no parameter %d\n", edit.index);
    return false;
  }
  const A_long type = host.param(edit.index).def.param_type;
  char* end = nullptr;
  if (type == PF_Param_COLOR) {
    int r, g, b;
    char tail;
    // The trailing %c makes any extra text count as a fourth field: "255,0,10" scans 3 and passes,
    // while "255,0,10x" scans 4 and is refused.
    if (std::sscanf(edit.value.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3 || r < 0 || r > 255 || g < 0 ||
        g > 255 || b < 0 || b > 255) {
      std::fprintf(stderr, "kalvotype-ae-host: parameter %d takes R,G,B (0..255)\n", edit.index);
      return false;
    }
    // True means the value was accepted; err holds the effect's answer, which the caller reports
    // separately.
    err = host.EditColor(edit.index, r, g, b);
    return true;
  }
  if (type != PF_Param_FLOAT_SLIDER && type != PF_Param_POPUP && type != PF_Param_CHECKBOX &&
      type != PF_Param_ANGLE) {
    std::fprintf(stderr, "kalvotype-ae-host: parameter %d takes no value\n", edit.index);
    return false;
  }
  // Any text left after the number is refused, e.g. "1.5x". Forms that strtod accepts, such as
  // "nan" or "inf", are left to CheckEditValue.
  const double value = std::strtod(edit.value.c_str(), &end);
  if (*end != '\0') {
    std::fprintf(stderr, "kalvotype-ae-host: --edit %d: '%s' is not a number\n", edit.index, edit.value.c_str());
    return false;
  }
  // A host never sends what its controls cannot hold.
  std::string problem;
  if (!KalvAeHost::CheckEditValue(host.param(edit.index), edit.index, value, &problem)) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", problem.c_str());
    return false;
  }
  err = host.Edit(edit.index, value);
  return true;
}

// The input frame: a PNG or the test card; false with a message.
bool LoadInput(const std::string& path, KalvFrame& frame) {
  if (path.empty()) {
    frame = KalvMakeTestCard(kKalvTestCardDefaultWidth, kKalvTestCardDefaultHeight);
    return true;
  }
  KalvPngImage png;
  std::string error;
  if (!KalvReadPngFile(path, png, error)) {
    std::fprintf(stderr, "kalvotype-ae-host: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  // The PNG's straight colour becomes the premultiplied float frame that FrameToWorld expects.
  KalvPngToPremultiplied(png, frame);
  return true;
}

// One command's result as a line, with the host error text when there is one.
std::string ReportLine(KalvAeHost::Host& host, const char* what, PF_Err err) {
  const char* text = host.outData().return_msg;
  // Gives "smart render: 0" alone, or with " - " and the message when the effect left text in
  // return_msg.
  return std::string(what) + ": " + std::to_string(err) + (text[0] ? " - " : "") + text + "\n";
}

// Prints one command's result.
bool Report(KalvAeHost::Host& host, const char* what, PF_Err err) {
  std::fputs(ReportLine(host, what, err).c_str(), stdout);
  return err == PF_Err_NONE;
}

// One frame as a host renders it: UI update, smart pre-render and smart
// render (Premiere's plain render with legacy), the output saved on success,
// UI update. 0 when the frame rendered and was saved, else 1.
int RenderFrame(KalvAeHost::Host& host, const KalvFrame& input, int depth, bool legacy, const std::string& outPath,
                KalvFileReplacement& outFile) {
  using KalvAeHost::HostWorld;
  const bool premiere = host.app() == KalvAeHost::HostApp::Premiere;
  // Premiere ignores the depth. An unspecified depth arrives as 0 and falls through to 8-bit ARGB.
  const PF_PixelFormat format = premiere     ? PF_PixelFormat(PrPixelFormat_BGRA_4444_32f)
                                : depth == 32 ? PF_PixelFormat(PF_PixelFormat_ARGB128)
                                : depth == 16 ? PF_PixelFormat(PF_PixelFormat_ARGB64)
                                              : PF_PixelFormat(PF_PixelFormat_ARGB32);
  HostWorld in(format, input.width, input.height), out(format, input.width, input.height);
  KalvAeHost::FrameToWorld(input, in);
  // The host keeps pointers into these stack worlds; they are cleared again before the function
  // returns.
  host.SetLayers(&in, &out);

  bool ok = Report(host, "UI update", host.UpdateParamsUI());
  if (legacy) {
    // The render runs even after a failed UI update, because Report is evaluated before the &&
    // with ok.
    ok = Report(host, "render", host.LegacyRender()) && ok;
  } else {
    ok = Report(host, "smart pre-render", host.SmartPreRender()) && ok;
    // Smart render is skipped once the UI update or the pre-render has failed, because ok
    // short-circuits the call.
    ok = ok && Report(host, "smart render", host.SmartRender());
  }
  if (ok) {
    KalvPngImage png;
    std::string error;
    // A 16 or 32 requested depth gives a 16-bit PNG; 8, or no depth (0), gives 8-bit.
    if (!KalvPremultipliedToPng(KalvAeHost::WorldToFrame(out), depth > 8 ? 16 : 8, png, error) ||
        !KalvWritePngFile(outFile, png, error)) {
      std::fprintf(stderr, "kalvotype-ae-host: %s: %s\n", outPath.c_str(), error.c_str());
      ok = false;
    } else {
      std::printf("wrote %s (%dx%d)\n", outPath.c_str(), input.width, input.height);
    }
  }
  // The closing UI update runs whatever happened before, and its result does not change the return
  // value.
  Report(host, "UI update", host.UpdateParamsUI());
  // The name of parameter 4 as the host holds it, after any changes the UI update applied.
  std::printf("status: %s\n", host.param(4).def.name);
  host.SetLayers(nullptr, nullptr);
  return ok ? 0 : 1;
}

// One frame down the GPU-device path (commands 32, 31, 33), saved on
// success. 0 when the frame rendered and was saved, else 1.
int RenderGpuDeviceFrame(KalvAeHost::Host& host, const KalvAeHost::GpuDeviceFrame& request, const KalvFrame& input,
                         const std::string& outPath, KalvFileReplacement& outFile) {
  KalvFrame output;
  std::string report, error;
  // The report is printed even when the render failed, and any error text goes to standard error.
  const PF_Err err = KalvAeHost::RenderGpuDeviceFrame(host, request, input, &output, &report, &error);
  std::fputs(report.c_str(), stdout);
  if (!error.empty()) std::fprintf(stderr, "kalvotype-ae-host: %s\n", error.c_str());
  bool ok = err == PF_Err_NONE;
  if (ok) {
    KalvPngImage png;
    // This path always writes a 16-bit PNG, which is why CommandLineProblem refuses --depth with
    // --gpu-device.
    if (!KalvPremultipliedToPng(output, 16, png, error) || !KalvWritePngFile(outFile, png, error)) {
      std::fprintf(stderr, "kalvotype-ae-host: %s: %s\n", outPath.c_str(), error.c_str());
      ok = false;
    } else {
      std::printf("wrote %s (%dx%d)\n", outPath.c_str(), input.width, input.height);
    }
  }
  Report(host, "UI update", host.UpdateParamsUI());
  std::printf("status: %s\n", host.param(4).def.name);
  return ok ? 0 : 1;
}

// What is wrong with a command line whose options each parsed, or an empty
// text: one line naming the option and the value refused.
std::string CommandLineProblem(const std::string& hostName, const std::string& plugin, const std::string& cuda,
                               const std::string& depthText, bool list, bool render, bool legacy,
                               const std::string& inPath, const KalvAeHost::GpuDeviceFrame& gpu) {
  // Checks run in a fixed order and the first one that fails is reported. For example, "--host ae
  // --list-params --legacy" is refused as a render-only option before its host is ever checked.
  const bool premiere = hostName == "premiere";
  if (hostName.empty()) return "no host: give --host ae or --host premiere";
  if (hostName != "ae" && !premiere) return "--host must be ae or premiere, not '" + hostName + "'";
  if (!cuda.empty() && cuda != "real" && cuda != "fake") return "--cuda must be real or fake, not '" + cuda + "'";
  if (!cuda.empty() && !plugin.empty()) return "--cuda and --plugin each name the module; give one of them";
  if (!depthText.empty() && depthText != "8" && depthText != "16" && depthText != "32")
    return "--depth must be 8, 16 or 32, not '" + depthText + "'";
  if (!gpu.framework.empty() && KalvAeHost::GpuFrameworkByName(gpu.framework) == 0)
    return "--gpu-device must be opencl, directx or cuda, not '" + gpu.framework + "'";
  if (list && render) return "--list-params and --out each say what to do; give one of them";
  if (!list && !render) return "nothing to do: give --list-params or --out OUT.png";
  if (!render && !depthText.empty()) return "--depth " + depthText + " is for a render: give --out OUT.png";
  if (!render && !inPath.empty()) return "--in is for a render: give --out OUT.png";
  if (!render && legacy) return "--legacy is for a render: give --out OUT.png";
  if (legacy && !premiere)
    return "--legacy is Premiere's plain render: it needs --host premiere, not --host " + hostName;
  if (!gpu.framework.empty()) {
    if (premiere)
      return "--gpu-device " + gpu.framework + " is After Effects' path: it needs --host ae, not --host premiere";
    if (!render) return "--gpu-device " + gpu.framework + " renders a frame: give --out OUT.png";
    if (!depthText.empty())
      return "--depth " + depthText + " is not for --gpu-device, whose frame is written as a 16-bit PNG";
    if (legacy) return "--legacy is not for --gpu-device";
  }
  if (gpu.framework.empty() && !gpu.settings.empty()) return "--set is for --gpu-device";
  // The block's values as the render tool checks them, before the module is
  // loaded.
  KalvParamValueStore store;
  std::string settingProblem;
  // The store is discarded: this only checks the --set values as the render tool would, before the
  // module is loaded.
  if (!KalvApplyParamSettings(gpu.settings, store, settingProblem)) return settingProblem;
  return "";
}

int Run(int argc, char** argv) {
  std::string hostName, plugin, cuda, outPath, inPath, depthText;
  std::vector<Edit> edits;
  bool list = false, legacy = false;
  KalvAeHost::GpuDeviceFrame gpu;
  // Exit status 2 marks a usage error, separate from status 1 for a failed command or file.
  auto usageError = [](const std::string& problem) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", problem.c_str());
    return 2;
  };
  // Options that take a value.
  static const char* const kValued[] = {"--host", "--plugin", "--edit", "--cuda",       "--out",
                                        "--in",   "--depth",  "--set",  "--gpu-device"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool valued = false;
    for (const char* option : kValued) valued = valued || arg == option;
    // An empty value is refused like a missing one: it never means a default.
    if (valued && (i + 1 >= argc || argv[i + 1][0] == '\0')) {
      const bool file = arg == "--in" || arg == "--out";
      return usageError(arg + (file ? " needs a file name" : arg == "--plugin" ? " needs a path" : " needs a value"));
    }
    if (arg == "--host") {
      // A repeated option replaces its earlier value, while --edit and --set add to lists in
      // order.
      hostName = argv[++i];
    } else if (arg == "--plugin") {
      plugin = argv[++i];
    } else if (arg == "--edit") {
      Edit edit;
      if (!ParseEdit(argv[++i], edit))
        return usageError(std::string("--edit takes INDEX=VALUE, not '") + argv[i] + "'");
      edits.push_back(edit);
    } else if (arg == "--list-params") {
      list = true;
    } else if (arg == "--cuda") {
      cuda = argv[++i];
    } else if (arg == "--out") {
      outPath = argv[++i];
    } else if (arg == "--in") {
      inPath = argv[++i];
    } else if (arg == "--depth") {
      depthText = argv[++i];
    } else if (arg == "--gpu-device") {
      gpu.framework = argv[++i];
    } else if (arg == "--set") {
      const std::string setting = argv[++i];
      const size_t eq = setting.find('=');
      // The name ends at the first '=', so "a=b=c" sets a to "b=c"; "=b" and "a=" are refused.
      if (eq == std::string::npos || eq == 0 || eq + 1 == setting.size())
        return usageError("--set takes NAME=VALUE, not '" + setting + "'");
      gpu.settings.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
    } else if (arg == "--legacy") {
      legacy = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      return usageError("unknown option '" + arg + "' (see --help)");
    }
  }
  // Giving --out is what makes this run a render; without it the only job left is --list-params.
  const bool render = !outPath.empty();
  const std::string problem =
      CommandLineProblem(hostName, plugin, cuda, depthText, list, render, legacy, inPath, gpu);
  if (!problem.empty()) return usageError(problem);
  // The output is opened before any work, so one that cannot be written is
  // refused first. A PNG written to standard output is all it carries; the
  // commands' results go to standard error from here on.
  KalvFileReplacement outFile;
  // The output file is claimed before the module is loaded, so an output that cannot be written
  // costs no work.
  if (std::string refusal; render && !outFile.Begin(outPath, refusal)) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", refusal.c_str());
    return 1;
  }
  // CommandLineProblem has already limited the text to 8, 16 or 32; 0 means not given.
  const int depth = depthText.empty() ? 0 : std::atoi(depthText.c_str());
  if (plugin.empty())
    plugin = cuda == "fake" ? KalvAeHost::Host::FakeCudaPluginPath() : KalvAeHost::Host::DefaultPluginPath();
  KalvFrame input;
  // Only a render needs an input frame; a listing leaves it empty.
  if (render && !LoadInput(inPath, input)) return 1;

  KalvAeHost::Host host(hostName == "premiere" ? KalvAeHost::HostApp::Premiere : KalvAeHost::HostApp::AfterEffects);
  std::string error;
  if (!host.Load(plugin, &error)) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", error.c_str());
    return 1;
  }
  // 0 means success, 1 a failed command or file, and 2 a refused edit. Status 2 is never
  // overwritten by check.
  int status = 0;
  // A render prints every command's result, held until the edits are
  // through: a refused edit (status 2) leaves standard output empty.
  std::string held;
  bool holding = render;
  // In a render, each command's line is shown, or held while holding is set. In a listing nothing
  // is shown, and only failures reach standard error. The first failure raises the status to 1.
  auto check = [&](const char* what, PF_Err err) {
    const bool shown = render && status != 2;
    if (shown) {
      const std::string line = ReportLine(host, what, err);
      if (holding) {
        held += line;
      } else {
        std::fputs(line.c_str(), stdout);
      }
    }
    if (err == PF_Err_NONE) return true;
    if (!shown)
      std::fprintf(stderr, "kalvotype-ae-host: %s failed with %d%s%s\n", what, err,
                   host.outData().return_msg[0] ? ": " : "", host.outData().return_msg);
    if (status == 0) status = 1;
    return false;
  };
  // Prints the lines held so far; from then on, check prints at once.
  auto release = [&] {
    std::fputs(held.c_str(), stdout);
    held.clear();
    holding = false;
  };
  // Parameter set-up runs only after global set-up succeeds, and edits only after both do.
  if (check("global set-up", host.GlobalSetup()) && check("parameter set-up", host.ParamsSetup())) {
    for (const Edit& edit : edits) {
      PF_Err err = 0;
      // A refused edit stops the remaining edits, and the held lines are never printed.
      if (!ApplyEdit(host, edit, err)) {
        status = 2;
        break;
      }
      // An edit the effect fails is recorded in the status, but the remaining edits still run.
      check(("edit " + std::to_string(edit.index)).c_str(), err);
    }
    if (status != 2) release();
    if (status != 2 && list) {
      // The UI update runs before the listing, so the listing shows what the effect changed.
      check("UI update", host.UpdateParamsUI());
      std::fputs(host.ListParams().c_str(), stdout);
    }
    if (status != 2 && render && !gpu.framework.empty()) {
      // The fake device gets fake-device worlds; a real CUDA run gets token worlds.
      gpu.cudaWorlds = cuda == "fake" ? KalvAeHost::CudaWorlds::FakeDevice : KalvAeHost::CudaWorlds::Tokens;
      // The render's result becomes the status from here on.
      status = RenderGpuDeviceFrame(host, gpu, input, outPath, outFile);
    } else if (status != 2 && render) {
      status = RenderFrame(host, input, depth, legacy, outPath, outFile);
    }
    // The plug-in sees only CUDA error codes; the fake device knows why.
    if (status == 1 && cuda == "fake" && !KalvFakeCuda::LastFault().empty())
      std::fprintf(stderr, "kalvotype-ae-host: fake CUDA device: %s\n", KalvFakeCuda::LastFault().c_str());
  } else {
    // When a set-up fails, its held line is printed so the failure shows on standard output.
    release();
  }
  // Set-down runs on every path after loading, including after a refused edit, where its line is
  // not shown.
  check("global set-down", host.GlobalSetdown());
  // Each imbalance is printed; it sets status 1 only when no other status was set.
  for (const std::string& problem : host.imbalances()) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", problem.c_str());
    status = status ? status : 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return KalvOs::RunWithCheckedStandardOutput("kalvotype-ae-host", [&] {
    // A frame too large for memory is a message, not an abort.
    try {
      return Run(argc, argv);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "kalvotype-ae-host: out of memory\n");
      return 1;
    }
  });
}
