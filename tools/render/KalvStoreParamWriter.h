// The render tool's IParamWriter: presets, machine profiles and the shuffle
// write into the tool's value store exactly as they write into a host, by
// PresetSlot through the slot-to-row map.
#pragma once

#include "KalvParamValueStore.h"
#include "core/KalvParamWriter.h"

#include <string>

class KalvStoreParamWriter final : public IParamWriter {
public:
    explicit KalvStoreParamWriter(KalvParamValueStore& store) : store_(store) {}

    // Values the store rejects (unmapped slot, wrong kind, out of range) fail
    // the write. An angle outside its control's range is turned by whole
    // turns into it first (the shuffle draws fadeDirection in 0..360 for a
    // -180..180 control; the direction is the same).
    bool writeSlider(PresetSlot slot, float value) override;
    bool writeInt(PresetSlot slot, int value) override;
    bool writePopup(PresetSlot slot, int value) override;
    bool writeAngle(PresetSlot slot, float degrees) override;
    bool writeColor(PresetSlot slot, int r, int g, int b) override;

    int failures() const { return failures_; }
    // The first failure, naming the slot and the reason.
    const std::string& firstFailure() const { return firstFailure_; }

private:
    bool rowFor(PresetSlot slot, CatalogRow& row);
    bool result(PresetSlot slot, bool ok, const std::string& error);

    KalvParamValueStore& store_;
    int failures_ = 0;
    std::string firstFailure_;
};

// A look chosen on the command line: machine profile and press preset as
// their choosers' 1-based values (1 = Custom), and a shuffle seed (0 = none).
struct KalvLookChoice {
    int profileChoice = 1;
    int presetChoice = 1;
    uint32_t seed = 0;
};

// Applies the profile, then the preset over it (as the hosts do), then the
// shuffle. Every apply runs to the end; false with the first failure when any
// write failed or a choice has no row.
bool KalvApplyLook(const KalvLookChoice& look, KalvParamValueStore& store, std::string& error);
