/*
 * Holds one double per catalogue row and serves as the parameter reader that the kernel block is
 * built from. setColour and setFromText first do their own channel or text checks and then call
 * setValue. setValue checks kind, finiteness, whole numbers and range before it stores anything.
 * Reads map the id to its row, require the row's kind to match the read, and convert the catalogue
 * encoding to kernel units: floats, ints, 0/1, radians, and colour channels in 0..1. The first
 * failed read stays latched until clearReadFailure, so a caller can report it after building the
 * block.
 */
#include "KalvParamValueStore.h"

#include "KalvParamText.h"
#include "core/KalvParamMaps.h"

#include <cmath>
#include <cstdio>

using KalvOfx::ParamKind;
using KalvOfx::ParamSpec;

namespace {

// Page and String rows carry no number; they store 0 and refuse writes.
bool HasValue(ParamKind kind) { return kind != ParamKind::Page && kind != ParamKind::String; }

std::string Number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

}  // namespace

// Every store starts from the catalogue defaults.
KalvParamValueStore::KalvParamValueStore() { resetToDefaults(); }

void KalvParamValueStore::resetToDefaults() {
    for (uint32_t row = 0; row < kCatalogRowCount; ++row) {
        const ParamSpec& spec = KalvOfx::kParamSpec[row];
        // Rows without a value hold 0, which matches what value() reports for them.
        values_[row] = HasValue(spec.kind) ? spec.defaultValue : 0.0;
    }
}

double KalvParamValueStore::value(CatalogRow row) const {
    // A row past the table reads as 0 instead of indexing outside values_.
    return KalvIndex(row) < kCatalogRowCount ? values_[KalvIndex(row)] : 0.0;
}

bool KalvParamValueStore::setValue(CatalogRow row, double v, std::string& error) {
    const ParamSpec* spec = KalvOfx::FindParamSpec(row);
    if (!spec) {
        error = "no catalogue row " + std::to_string(KalvIndex(row));
        return false;
    }
    const std::string name = spec->name;
    if (!HasValue(spec->kind)) {
        error = name + " is a " + KalvParamKindName(spec->kind) + " row and holds no value";
        return false;
    }
    if (!std::isfinite(v)) {
        error = name + ": the value is not a finite number";
        return false;
    }
    // Only Double rows may be fractional, e.g. 2.5 is refused for an Int, Choice or Bool row.
    if (spec->kind != ParamKind::Double && v != std::floor(v)) {
        error = name + ": " + Number(v) + " is not a whole number (" + KalvParamKindName(spec->kind) + ")";
        return false;
    }
    // Colour rows ignore the catalogue's min and max and accept the full packed 24-bit range.
    const double lo = spec->kind == ParamKind::Rgb ? 0.0 : spec->minValue;
    const double hi = spec->kind == ParamKind::Rgb ? double(0xFFFFFF) : spec->maxValue;
    if (v < lo || v > hi) {
        error = name + ": " + Number(v) + " is outside " + Number(lo) + ".." + Number(hi);
        return false;
    }
    // The value is stored only after every check has passed, so a refused value leaves the old one
    // in place.
    values_[KalvIndex(row)] = v;
    return true;
}

bool KalvParamValueStore::setColour(CatalogRow row, int r, int g, int b, std::string& error) {
    const ParamSpec* spec = KalvOfx::FindParamSpec(row);
    if (!spec || spec->kind != ParamKind::Rgb) {
        error = std::string(spec ? spec->name : "row") + " is not a colour";
        return false;
    }
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
        error = std::string(spec->name) + ": colour channels must be 0..255";
        return false;
    }
    // r=255, g=128, b=0 packs to 16744448 and still goes through setValue's checks.
    return setValue(row, double((r << 16) | (g << 8) | b), error);
}

bool KalvParamValueStore::setFromText(CatalogRow row, const std::string& text, std::string& error) {
    const ParamSpec* spec = KalvOfx::FindParamSpec(row);
    if (!spec) {
        error = "no catalogue row " + std::to_string(KalvIndex(row));
        return false;
    }
    double v = 0.0;
    if (!KalvParseParamText(*spec, text, v, error)) {
        // The parse message is prefixed with the row name, giving "name: 'text' is not a plain
        // decimal number".
        error = std::string(spec->name) + ": " + error;
        return false;
    }
    return setValue(row, v, error);
}

const ParamSpec* KalvParamValueStore::specForRead(KalvParamId id, ParamKind expected, const char* kindName) {
    const CatalogRow row = KalvOfx::RowForParamId(id);
    const ParamSpec* spec = KalvOfx::FindParamSpec(row);
    if (spec && spec->kind == expected) return spec;
    // Only the first failure is recorded; later ones do not overwrite it, so the report names the
    // earliest failed read.
    if (!failed_) {
        failed_ = true;
        failedId_ = KalvIndex(id);
        failedRow_ = KalvIndex(row);
        failedKind_ = kindName;
    }
    return nullptr;
}

bool KalvParamValueStore::readSlider(KalvParamId id, float& out) {
    const ParamSpec* spec = specForRead(id, ParamKind::Double, "double");
    if (!spec) return false;
    // spec->id is the row, so the value is read from the row found for the id.
    out = float(values_[KalvIndex(spec->id)]);
    return true;
}

bool KalvParamValueStore::readInt(KalvParamId id, int& out) {
    const ParamSpec* spec = specForRead(id, ParamKind::Int, "int");
    if (!spec) return false;
    out = int(values_[KalvIndex(spec->id)]);
    return true;
}

bool KalvParamValueStore::readPopup(KalvParamId id, int& out) {
    const ParamSpec* spec = specForRead(id, ParamKind::Choice, "choice");
    if (!spec) return false;
    out = int(values_[KalvIndex(spec->id)]);
    return true;
}

bool KalvParamValueStore::readBool(KalvParamId id, int& out) {
    const ParamSpec* spec = specForRead(id, ParamKind::Bool, "bool");
    if (!spec) return false;
    // Any nonzero stored value reads as 1.
    out = values_[KalvIndex(spec->id)] != 0.0 ? 1 : 0;
    return true;
}

bool KalvParamValueStore::readAngleRad(KalvParamId id, float& out) {
    const ParamSpec* spec = specForRead(id, ParamKind::Double, "double");
    if (!spec) return false;
    // Degrees to radians in double, then to float, as the plug-in hosts do.
    out = float(values_[KalvIndex(spec->id)] * 0.017453292519943295);
    return true;
}

bool KalvParamValueStore::readRGB(KalvParamId id, KalvFloat3_t& out) {
    const ParamSpec* spec = specForRead(id, ParamKind::Rgb, "rgb");
    if (!spec) return false;
    // 0xFF8000 reads as r 1.0, g 128/255 ≈ 0.502 and b 0.0.
    const long packed = long(values_[KalvIndex(spec->id)]);
    out.r = float(double((packed >> 16) & 0xFF) / 255.0);
    out.g = float(double((packed >> 8) & 0xFF) / 255.0);
    out.b = float(double(packed & 0xFF) / 255.0);
    return true;
}

std::string KalvParamValueStore::readFailureText() const {
    if (!hasReadFailure()) return "no parameter read failed";
    const ParamSpec* spec = KalvOfx::FindParamSpec(static_cast<CatalogRow>(failedRow_));
    return std::string("parameter read failed: id ") + std::to_string(failedId_) + " row " +
           std::to_string(failedRow_) + " name " + (spec ? spec->name : "<invalid>") + " as " + failedKind_ +
           (spec ? std::string(" (the row is ") + KalvParamKindName(spec->kind) + ")" : std::string());
}

void KalvParamValueStore::clearReadFailure() {
    failed_ = false;
    // One-past-the-end sentinels; readFailureText looks at these fields only while failed_ is set.
    failedId_ = kKalvParamIdCount;
    failedRow_ = kCatalogRowCount;
    failedKind_ = "unknown";
}
