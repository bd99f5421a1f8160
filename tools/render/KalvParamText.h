// Parameter values as text, by catalogue kind: what `--set name=value` accepts.
//   double  a plain decimal number           int     a decimal integer
//   bool    0 or 1                           choice  1-based option number, or the option's label
//   rgb     #RRGGBB or r,g,b with 0..255 channels (stored packed as 0xRRGGBB)
// Numbers are strict (see KalvDecimal.h): the whole text, no spaces, no hex.
// Range checks are the value store's job; this only turns text into a number.
#pragma once

#include "core/KalvParamSpec.h"

#include <string>

bool KalvParseParamText(const KalvOfx::ParamSpec& spec, const std::string& text, double& value, std::string& error);

// Splits "name=value" at the first '='. False when there is no '=' or the name is empty.
bool KalvSplitAssignment(const std::string& assignment, std::string& name, std::string& value);

// A value in the catalogue encoding written back as text of the same form
// (colours as #RRGGBB, choices as "n (label)").
std::string KalvFormatParamValue(const KalvOfx::ParamSpec& spec, double value);

const char* KalvParamKindName(KalvOfx::ParamKind kind);
