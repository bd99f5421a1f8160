// kalvotype-ae-host: the stand-in After Effects / Premiere Pro host as a
// command. It loads Kalvotype.aex, runs global and parameter set-up, applies
// edits as a host does, and prints the parameter list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/ae/KalvAeHost.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kalvotype-ae-host --host ae|premiere [--plugin PATH] [--edit INDEX=VALUE]... --list-params\n"
               "  --host ae|premiere   which host to play (After Effects or Premiere Pro)\n"
               "  --plugin PATH        the effect module, or a bundle folder such as Kalvotype.plugin\n"
               "                       (default: this build's Kalvotype.aex)\n"
               "  --edit INDEX=VALUE   edit host parameter INDEX (1..162) as a user would; angles in\n"
               "                       degrees, popups 1-based, checkboxes 0/1, colours R,G,B\n"
               "  --list-params        print one tab-separated line per parameter: index, disk id,\n"
               "                       type (F P C K A G E), flags, UI flags, hidden, value, name\n");
}

struct Edit {
  int index;
  std::string value;
};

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
  if (edit.index >= int(host.params().size())) {
    std::fprintf(stderr, "kalvotype-ae-host: no parameter %d\n", edit.index);
    return false;
  }
  const A_long type = host.param(edit.index).def.param_type;
  char* end = nullptr;
  if (type == PF_Param_COLOR) {
    int r, g, b;
    char tail;
    if (std::sscanf(edit.value.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3 || r < 0 || r > 255 || g < 0 ||
        g > 255 || b < 0 || b > 255) {
      std::fprintf(stderr, "kalvotype-ae-host: parameter %d takes R,G,B (0..255)\n", edit.index);
      return false;
    }
    err = host.EditColor(edit.index, r, g, b);
    return true;
  }
  if (type != PF_Param_FLOAT_SLIDER && type != PF_Param_POPUP && type != PF_Param_CHECKBOX &&
      type != PF_Param_ANGLE) {
    std::fprintf(stderr, "kalvotype-ae-host: parameter %d takes no value\n", edit.index);
    return false;
  }
  const double value = std::strtod(edit.value.c_str(), &end);
  if (*end != '\0') {
    std::fprintf(stderr, "kalvotype-ae-host: '%s' is not a number\n", edit.value.c_str());
    return false;
  }
  err = host.Edit(edit.index, value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string hostName, plugin = KalvAeHost::Host::DefaultPluginPath();
  std::vector<Edit> edits;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--host" && hasValue) {
      hostName = argv[++i];
    } else if (arg == "--plugin" && hasValue) {
      plugin = argv[++i];
    } else if (arg == "--edit" && hasValue) {
      Edit edit;
      if (!ParseEdit(argv[++i], edit)) {
        std::fprintf(stderr, "kalvotype-ae-host: --edit takes INDEX=VALUE, not '%s'\n", argv[i]);
        return 2;
      }
      edits.push_back(edit);
    } else if (arg == "--list-params") {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "kalvotype-ae-host: unknown or incomplete option '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if ((hostName != "ae" && hostName != "premiere") || !list) {
    Usage(stderr);
    return 2;
  }

  KalvAeHost::Host host(hostName == "premiere" ? KalvAeHost::HostApp::Premiere : KalvAeHost::HostApp::AfterEffects);
  std::string error;
  if (!host.Load(plugin, &error)) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  auto check = [&](const char* what, PF_Err err) {
    if (err == PF_Err_NONE) return true;
    std::fprintf(stderr, "kalvotype-ae-host: %s failed with %d%s%s\n", what, err,
                 host.outData().return_msg[0] ? ": " : "", host.outData().return_msg);
    status = 1;
    return false;
  };
  if (check("global set-up", host.GlobalSetup()) && check("parameter set-up", host.ParamsSetup())) {
    for (const Edit& edit : edits) {
      PF_Err err = 0;
      if (!ApplyEdit(host, edit, err)) {
        status = 2;
        break;
      }
      check(("edit " + std::to_string(edit.index)).c_str(), err);
    }
    if (status != 2) {
      check("UI update", host.UpdateParamsUI());
      std::fputs(host.ListParams().c_str(), stdout);
    }
  }
  check("global set-down", host.GlobalSetdown());
  for (const std::string& problem : host.imbalances()) {
    std::fprintf(stderr, "kalvotype-ae-host: %s\n", problem.c_str());
    status = status ? status : 1;
  }
  return status;
}
