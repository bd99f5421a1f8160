#include "ae/KalvAeStrings.h"

#include <cstdio>
#include <mutex>

#include "ae/KalvAeParamTable.h"
#include "core/KalvParamSpec.h"

namespace {

// The plug-in's two entries, then at most a name and an item list per parameter.
constexpr size_t kMaxRecords = 2 + 2 * kAeLastParamIndex;

// Built once, on first use; read-only afterwards. A fixed array, so nothing
// needs destroying when the host unloads the module.
KalvAeStringRecord gTable[kMaxRecords];
size_t gTableSize = 0;
std::once_flag gTableOnce;

void BuildTable() {
  auto add = [](int32_t index, const char* text) {
    KalvAeStringRecord& record = gTable[gTableSize++];
    record.index = index;
    std::snprintf(record.text, sizeof record.text, "%s", text);
  };
  add(kKalvStrName, "Kalvotype");
  add(kKalvStrDescription, "CMYK halftone offset printing emulation.");
  for (const KalvAeParamRow& row : kAeParamRows) {
    if (row.name) add(AeParamNameString(row.index), row.name);
    if (row.type == 'P') {
      const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(row.row);
      add(AeParamItemsString(row.index), row.items ? row.items : (spec && spec->options ? spec->options : ""));
    }
  }
}

}  // namespace

const char* GetTableString(int32_t index) {
  std::call_once(gTableOnce, BuildTable);
  for (size_t i = 0; i < gTableSize; ++i)
    if (gTable[i].index == index) return gTable[i].text;
  return "";
}
