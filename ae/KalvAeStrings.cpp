#include "ae/KalvAeStrings.h"

#include <cstdio>
#include <vector>

#include "ae/KalvAeParamTable.h"
#include "core/KalvParamSpec.h"

namespace {

// Built once, on first use; read-only afterwards.
const std::vector<KalvAeStringRecord>& Table() {
  static const std::vector<KalvAeStringRecord> table = [] {
    std::vector<KalvAeStringRecord> records;
    auto add = [&](int32_t index, const char* text) {
      records.emplace_back();
      records.back().index = index;
      std::snprintf(records.back().text, sizeof records.back().text, "%s", text);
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
    return records;
  }();
  return table;
}

}  // namespace

const char* GetTableString(int32_t index) {
  for (const KalvAeStringRecord& record : Table())
    if (record.index == index) return record.text;
  return "";
}
