/*
 * Decides which catalogue rows may be set from the command line, applies name=value settings to a
 * value store, and lists the settable rows. A table built once marks each row that some kernel
 * parameter id maps to, leaving two ids out. The setter and the listing both filter rows through
 * that table.
 */
#include "KalvParamSettings.h"

#include "KalvParamText.h"
#include "core/KalvParamMaps.h"

#include <cstdio>

using KalvOfx::ParamKind;
using KalvOfx::ParamSpec;

namespace {

// Row -> feeds the kernels, from the id map once.
struct KernelRows {
    // One flag per catalogue row, zero-initialised, so a row that no id maps to stays false.
    bool feeds[kCatalogRowCount] = {};
    KernelRows() {
        for (uint32_t id = 0; id < kKalvParamIdCount; ++id) {
            const KalvParamId kid = static_cast<KalvParamId>(id);
            // These two ids are skipped, so their rows stay false even though an id maps to them.
            if (kid == KalvParamId::showThrough || kid == KalvParamId::cbSim) continue;
            feeds[KalvIndex(KalvOfx::RowForParamId(kid))] = true;
        }
    }
};

// A function-local static is built on the first call, with initialisation that C++11 makes
// thread-safe, and then shared by every later call.
const KernelRows& Rows() {
    static const KernelRows rows;
    return rows;
}

}  // namespace

bool KalvRowFeedsKernels(CatalogRow row) {
    // The bound is tested first, so an out-of-range row yields false instead of indexing past the
    // array.
    return KalvIndex(row) < kCatalogRowCount && Rows().feeds[KalvIndex(row)];
}

// Settings are written to the store as they are checked, so when a later setting fails, the
// earlier ones in the list stay applied.
bool KalvApplyParamSettings(const std::vector<std::pair<std::string, std::string>>& settings,
                            KalvParamValueStore& store, std::string& error) {
    for (const auto& setting : settings) {
        const ParamSpec* spec = KalvOfx::FindParamSpec(setting.first.c_str());
        if (!spec) {
            error = "unknown parameter '" + setting.first + "' (kalvotype-render --list-params shows the names)";
            return false;
        }
        // A row can exist in the catalogue by name and still be refused here when no kernel reads
        // it.
        if (!KalvRowFeedsKernels(spec->id)) {
            error = "parameter '" + setting.first + "' does not reach the render and cannot be set here";
            return false;
        }
        // setFromText fills error itself, with the row name in front.
        if (!store.setFromText(spec->id, setting.second, error)) return false;
    }
    return true;
}

std::string KalvDescribeSettableParams() {
    std::string text;
    char line[128];
    for (const ParamSpec& spec : KalvOfx::kParamSpec) {
        if (!KalvRowFeedsKernels(spec.id)) continue;
        const std::string def = KalvFormatParamValue(spec, spec.defaultValue);
        std::string range;
        switch (spec.kind) {
            case ParamKind::Choice: range = std::string("options: ") + (spec.options ? spec.options : ""); break;
            case ParamKind::Rgb: range = "#RRGGBB or r,g,b"; break;
            case ParamKind::Bool: range = "0 or 1"; break;
            default: {
                char buffer[64];
                // %g keeps the bounds short, e.g. min 0 and max 1.5 print as "0..1.5".
                std::snprintf(buffer, sizeof buffer, "%g..%g", spec.minValue, spec.maxValue);
                range = buffer;
            }
        }
        // The name, kind and default are padded to 20, 7 and 22 columns so the ranges line up.
        std::snprintf(line, sizeof line, "%-20s %-7s default %-22s ", spec.name, KalvParamKindName(spec.kind),
                      def.c_str());
        text += line;
        text += range;
        text += '\n';
    }
    return text;
}
