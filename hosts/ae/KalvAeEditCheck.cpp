/*
 * Checks a value a test means to enter through Host::Edit against the limits the effect declared
 * for that parameter. Non-finite numbers are refused first, then the check depends on the
 * parameter type. Each refusal writes a reason that names the parameter index and, when one is
 * set, its name.
 */
#include "hosts/ae/KalvAeEditCheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace KalvAeHost {
namespace {

// Up to nine significant digits, so a value and the bounds it missed read distinctly in the
// message.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

bool Refuse(const HostParam& param, int index, const std::string& why, std::string* problem) {
  if (problem) {
    // The name array need not end in a null byte, so strnlen keeps the read inside the array.
    const std::string name(param.def.name, strnlen(param.def.name, sizeof param.def.name));
    *problem = "parameter " + std::to_string(index) + (name.empty() ? "" : " (" + name + ")") + ": " + why;
  }
  return false;
}

bool Within(const HostParam& param, int index, double value, double lo, double hi, std::string* problem) {
  if (value >= lo && value <= hi) return true;
  return Refuse(param, index, Number(value) + " is outside " + Number(lo) + ".." + Number(hi), problem);
}

}  // namespace

bool CheckEditValue(const HostParam& param, int index, double value, std::string* problem) {
  if (!std::isfinite(value)) return Refuse(param, index, Number(value) + " is not a finite number", problem);
  const PF_ParamDef& def = param.def;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return Within(param, index, value, def.u.fs_d.valid_min, def.u.fs_d.valid_max, problem);
    case PF_Param_POPUP:
    case PF_Param_CHECKBOX:
      // Popups and checkboxes hold integers, so a value such as 1.5 is refused here rather than
      // rounded by Host::SetValue.
      if (value != std::floor(value)) return Refuse(param, index, Number(value) + " is not a whole number", problem);
      return def.param_type == PF_Param_POPUP ? Within(param, index, value, 1, def.u.pd.num_choices, problem)
                                              : Within(param, index, value, 0, 1, problem);
    case PF_Param_ANGLE:
      // The host keeps degrees x 65536 in 32 bits.
      return Within(param, index, value, -32768.0, 32767.0, problem);
    default:
      return Refuse(param, index, "takes no single value", problem);
  }
}

}  // namespace KalvAeHost
