/*
 * Routes preset, machine profile and shuffle writes into the render tool's value store: each write
 * maps its PresetSlot to a catalog row, hands the value to the store, and passes the outcome
 * through result, which counts failures and keeps only the first message. KalvApplyLook drives one
 * writer through the profile, the preset and an optional seed, in that order, and turns a failed
 * step into a message naming that step.
 */
#include "KalvStoreParamWriter.h"

#include "core/KalvParamMaps.h"
#include "core/KalvPresetEngine.h"
#include "core/KalvRandomize.h"

#include <cmath>

bool KalvStoreParamWriter::rowFor(PresetSlot slot, CatalogRow& row) {
    // Guards the table lookup below: a slot index at or past kPresetSlotCount fails the write
    // instead of reading out of range.
    if (KalvIndex(slot) >= kPresetSlotCount) {
        return result(slot, false, "unmapped slot");
    }
    row = KalvOfx::kKalvOfxParamBySlot[KalvIndex(slot)];
    return true;
}

bool KalvStoreParamWriter::result(PresetSlot slot, bool ok, const std::string& error) {
    if (ok) return true;
    // The post-increment makes only the first failure fill firstFailure_; later failures just
    // raise the count.
    if (failures_++ == 0) firstFailure_ = "slot " + std::to_string(KalvIndex(slot)) + ": " + error;
    return false;
}

bool KalvStoreParamWriter::writeSlider(PresetSlot slot, float value) {
    CatalogRow row;
    if (!rowFor(slot, row)) return false;
    std::string error;
    return result(slot, store_.setValue(row, double(value), error), error);
}

bool KalvStoreParamWriter::writeInt(PresetSlot slot, int value) {
    CatalogRow row;
    if (!rowFor(slot, row)) return false;
    std::string error;
    return result(slot, store_.setValue(row, double(value), error), error);
}

bool KalvStoreParamWriter::writePopup(PresetSlot slot, int value) {
    CatalogRow row;
    if (!rowFor(slot, row)) return false;
    const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(row);
    // Popups are checked for a Choice spec here; the other writes leave kind checks to the store.
    if (!spec || spec->kind != KalvOfx::ParamKind::Choice) return result(slot, false, "not a choice");
    std::string error;
    return result(slot, store_.setValue(row, double(value), error), error);
}

bool KalvStoreParamWriter::writeAngle(PresetSlot slot, float degrees) {
    CatalogRow row;
    if (!rowFor(slot, row)) return false;
    const KalvOfx::ParamSpec* spec = KalvOfx::FindParamSpec(row);
    double v = double(degrees);
    // Wrapping applies only when the control spans at least one full turn and the value lies
    // outside it. For example, 270 on a -180..180 control gives floor((270 + 180) / 360) = 1, so
    // 270 becomes -90. Values inside the range and non-finite values reach the store unchanged.
    if (spec && std::isfinite(v) && spec->maxValue - spec->minValue >= 360.0 &&
        (v < spec->minValue || v > spec->maxValue)) {
        v -= 360.0 * std::floor((v - spec->minValue) / 360.0);
    }
    std::string error;
    return result(slot, store_.setValue(row, v, error), error);
}

bool KalvStoreParamWriter::writeColor(PresetSlot slot, int r, int g, int b) {
    CatalogRow row;
    if (!rowFor(slot, row)) return false;
    std::string error;
    return result(slot, store_.setColour(row, r, g, b, error), error);
}

bool KalvApplyLook(const KalvLookChoice& look, KalvParamValueStore& store, std::string& error) {
    KalvStoreParamWriter writer(store);
    bool ok = true;
    std::string what;
    // Each apply call is evaluated before step runs, so every step executes even after a failure;
    // only the first failing step's name is kept in what.
    auto step = [&](bool done, const std::string& name) {
        if (!done && ok) what = name;
        ok = done && ok;
    };
    step(KalvApplyMachineProfileChoice(writer, look.profileChoice),
         "machine profile " + std::to_string(look.profileChoice));
    step(KalvApplyPresetChoice(writer, look.presetChoice), "preset " + std::to_string(look.presetChoice));
    if (look.seed != 0) step(ApplyRandomize(writer, look.seed), "seed " + std::to_string(look.seed));
    if (!ok) {
        error = what + " incomplete";
        // With no recorded writer failure, the step failed without a write going wrong, so the
        // message falls back to "no such choice".
        if (writer.failures() > 0) error += " (" + writer.firstFailure() + ")";
        else error += " (no such choice)";
    }
    return ok;
}
