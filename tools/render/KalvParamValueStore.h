// The render tool's parameter values: one value per catalogue row, in the
// catalogue's own encoding (catalogue units, 1-based choices, bools 0/1,
// colours packed 0xRRGGBB), starting from the catalogue defaults.
//
// It is the tool's host: it implements the core's reader, so the kernel block
// is built from it exactly as a plug-in builds it from its host's parameters.
// Writers (presets, profiles, the randomiser) address rows through setValue /
// setColour, which check the value against the catalogue row.
#pragma once

#include "core/IKalvParamReader.h"
#include "core/KalvParamIds.h"
#include "core/KalvParamSpec.h"

#include <string>

class KalvParamValueStore : public IKalvParamReader {
public:
    KalvParamValueStore();

    void resetToDefaults();

    // The stored value of a row in catalogue encoding; 0 for rows without a value.
    double value(CatalogRow row) const;

    // Sets a row after checking it holds a value of this kind and range:
    // doubles finite within min..max, ints/choices/bools integral within
    // min..max, colours an integer 0..0xFFFFFF. False with a message otherwise,
    // leaving the stored value unchanged.
    bool setValue(CatalogRow row, double value, std::string& error);
    bool setColour(CatalogRow row, int r, int g, int b, std::string& error);

    // Parses `text` by the row's kind (see KalvParamText.h) and sets it.
    bool setFromText(CatalogRow row, const std::string& text, std::string& error);

    void setFrameTimeSeconds(float seconds) { frameTimeSeconds_ = seconds; }

    // IKalvParamReader: each read checks that the id's row is of the kind the
    // read expects; a mismatch fails the read and is recorded like a host error.
    bool readSlider(KalvParamId id, float& out) override;
    bool readInt(KalvParamId id, int& out) override;
    bool readPopup(KalvParamId id, int& out) override;
    bool readBool(KalvParamId id, int& out) override;
    bool readAngleRad(KalvParamId id, float& out) override;
    bool readRGB(KalvParamId id, KalvFloat3_t& out) override;
    float frameTimeSeconds() const override { return frameTimeSeconds_; }

    // The first read that failed since the last clear, for the caller's message.
    bool hasReadFailure() const { return failed_; }
    std::string readFailureText() const;
    void clearReadFailure();

private:
    const KalvOfx::ParamSpec* specForRead(KalvParamId id, KalvOfx::ParamKind expected, const char* kindName);

    double values_[kCatalogRowCount];
    float frameTimeSeconds_ = 0.0f;
    bool failed_ = false;
    uint32_t failedId_ = kKalvParamIdCount;
    uint32_t failedRow_ = kCatalogRowCount;
    const char* failedKind_ = "unknown";
};
