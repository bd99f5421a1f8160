// The parameter catalogue: every user-facing parameter with its name, label,
// kind, default, range, options, page and hint. The names, kinds, defaults
// and option orders are what hosts store in projects, so they never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/KalvParamIds.h"

namespace KalvOfx {

enum class ParamKind : uint32_t {
  Double, // slider; angles in degrees, most strengths 0..100
  Int,    // integer slider
  Bool,   // 0 off, 1 on
  Choice, // 1-based option number; min 1, max = number of options
  Rgb,    // default packed as 0xRRGGBB
  String, // default text stands in `options`
  Page,   // group heading, no value
};

struct ParamSpec {
  CatalogRow id;        // always the row's own position
  const char* name;     // unique lowerCamelCase identifier
  const char* label;
  ParamKind kind;
  double defaultValue;
  double minValue;
  double maxValue;
  const char* options;  // choice: labels separated by '|'; string: default text; else null
  CatalogRow page;      // the page row this belongs to; None (152) = top level
  const char* hint;     // tooltip or null
};

extern const ParamSpec kParamSpec[kCatalogRowCount];

// Row by number; null for None or any larger row.
const ParamSpec* FindParamSpec(CatalogRow row);
// Row by name; null when no row has that name.
const ParamSpec* FindParamSpec(const char* name);

// Number of '|'-separated pieces in an options text (0 for null or empty).
int CountChoiceOptions(const char* options);

// Channels 0..255 of a packed 0xRRGGBB colour default.
struct RgbBytes {
  int r;
  int g;
  int b;
};
RgbBytes UnpackRgbDefault(double packed);

// Checks the catalogue invariants row by row: id equals the row number, page
// is None or names a page row, every choice has options and as many of them
// as its maxValue says. Returns the first defect as one line of text, or an
// empty string when the catalogue is sound.
std::string CheckParamSpecCatalog(const ParamSpec* rows, size_t count);
inline std::string CheckParamSpecCatalog() {
  return CheckParamSpecCatalog(kParamSpec, kCatalogRowCount);
}

} // namespace KalvOfx
