// Maps between the three numberings: kernel id to catalogue row, preset slot
// to catalogue row and back. Shared by every host and by the tests.
#pragma once

#include "core/KalvParamIds.h"

namespace KalvOfx {

// Catalogue row of each KalvParamId (114 distinct rows).
inline constexpr CatalogRow kKalvOfxParamById[kKalvParamIdCount] = {
  CatalogRow::brightness, CatalogRow::contrast, CatalogRow::hue, CatalogRow::saturation,
  CatalogRow::valueDelta, CatalogRow::gamma, CatalogRow::enrichDarkTones, CatalogRow::scale,
  CatalogRow::dotShape, CatalogRow::screenType, CatalogRow::dotGain, CatalogRow::angleC,
  CatalogRow::angleM, CatalogRow::angleY, CatalogRow::angleK, CatalogRow::halftoneIntensity,
  CatalogRow::softness, CatalogRow::distortion, CatalogRow::halftoneAspect,
  CatalogRow::dotSmoothness, CatalogRow::cFactor, CatalogRow::mFactor, CatalogRow::yFactor,
  CatalogRow::kFactor, CatalogRow::drumAnimSpeed, CatalogRow::offsetCX, CatalogRow::offsetCY,
  CatalogRow::offsetMX, CatalogRow::offsetMY, CatalogRow::offsetYX, CatalogRow::offsetYY,
  CatalogRow::offsetKX, CatalogRow::offsetKY, CatalogRow::rotC, CatalogRow::rotM,
  CatalogRow::rotY, CatalogRow::rotK, CatalogRow::skewC, CatalogRow::skewM, CatalogRow::skewY,
  CatalogRow::skewK, CatalogRow::mixFactor, CatalogRow::inkC, CatalogRow::inkM,
  CatalogRow::inkY, CatalogRow::inkK, CatalogRow::multiplyK, CatalogRow::inkColorFactor,
  CatalogRow::overprintMode, CatalogRow::inkCOpacity, CatalogRow::inkMOpacity,
  CatalogRow::inkYOpacity, CatalogRow::inkKOpacity, CatalogRow::tacLimit, CatalogRow::inkPool,
  CatalogRow::haloRadius, CatalogRow::haloIntensity, CatalogRow::colorMode,
  CatalogRow::spotSeparation, CatalogRow::lineArtPlate, CatalogRow::lineArtThreshold,
  CatalogRow::lineArtStrength, CatalogRow::plateCount, CatalogRow::ghostOffsetX,
  CatalogRow::ghostOffsetY, CatalogRow::ghostOpacity, CatalogRow::reticulation,
  CatalogRow::reticulationScale, CatalogRow::showThrough, CatalogRow::paperColor,
  CatalogRow::paperStructure, CatalogRow::paperScale, CatalogRow::paperCrumpling,
  CatalogRow::paperTone, CatalogRow::paperToneColor, CatalogRow::inkFade,
  CatalogRow::fadeDirection, CatalogRow::colorIncon, CatalogRow::specksAmount,
  CatalogRow::specksSize, CatalogRow::darkSpecks, CatalogRow::rollerAmount,
  CatalogRow::rollerFreq, CatalogRow::rollerAngle, CatalogRow::lightIntensity,
  CatalogRow::lightAngle, CatalogRow::lightElevation, CatalogRow::ambientLight,
  CatalogRow::threePointLighting, CatalogRow::outputGamma, CatalogRow::colorSpace,
  CatalogRow::qualityMaster, CatalogRow::quality, CatalogRow::magnifyZoom,
  CatalogRow::magnifyCenterX, CatalogRow::magnifyCenterY, CatalogRow::plateCVisible,
  CatalogRow::plateMVisible, CatalogRow::plateYVisible, CatalogRow::plateKVisible,
  CatalogRow::proofMode, CatalogRow::paperType, CatalogRow::backgroundMode,
  CatalogRow::inkCurveC, CatalogRow::inkCurveM, CatalogRow::inkCurveY, CatalogRow::inkCurveK,
  CatalogRow::impressions, CatalogRow::impressionJitter, CatalogRow::cbSim,
  CatalogRow::softProof, CatalogRow::negative, CatalogRow::reversePrint, CatalogRow::inkDrift,
};

// Catalogue row of each PresetSlot.
inline constexpr CatalogRow kKalvOfxParamBySlot[kPresetSlotCount] = {
  CatalogRow::brightness, CatalogRow::contrast, CatalogRow::hue, CatalogRow::saturation,
  CatalogRow::valueDelta, CatalogRow::gamma, CatalogRow::scale, CatalogRow::dotShape,
  CatalogRow::angleC, CatalogRow::angleM, CatalogRow::angleY, CatalogRow::angleK,
  CatalogRow::halftoneIntensity, CatalogRow::softness, CatalogRow::distortion,
  CatalogRow::halftoneAspect, CatalogRow::dotSmoothness, CatalogRow::cFactor,
  CatalogRow::mFactor, CatalogRow::yFactor, CatalogRow::kFactor, CatalogRow::enrichDarkTones,
  CatalogRow::dotGain, CatalogRow::screenType, CatalogRow::reticulation,
  CatalogRow::reticulationScale, CatalogRow::drumAnimSpeed, CatalogRow::offsetCX,
  CatalogRow::offsetCY, CatalogRow::offsetMX, CatalogRow::offsetMY, CatalogRow::offsetYX,
  CatalogRow::offsetYY, CatalogRow::offsetKX, CatalogRow::offsetKY, CatalogRow::rotC,
  CatalogRow::rotM, CatalogRow::rotY, CatalogRow::rotK, CatalogRow::skewC, CatalogRow::skewM,
  CatalogRow::skewY, CatalogRow::skewK, CatalogRow::mixFactor, CatalogRow::inkC,
  CatalogRow::inkM, CatalogRow::inkY, CatalogRow::inkK, CatalogRow::multiplyK,
  CatalogRow::inkColorFactor, CatalogRow::overprintMode, CatalogRow::inkCOpacity,
  CatalogRow::inkMOpacity, CatalogRow::inkYOpacity, CatalogRow::inkKOpacity,
  CatalogRow::tacLimit, CatalogRow::inkPool, CatalogRow::haloRadius, CatalogRow::haloIntensity,
  CatalogRow::colorMode, CatalogRow::plateCount, CatalogRow::ghostOffsetX,
  CatalogRow::ghostOffsetY, CatalogRow::ghostOpacity, CatalogRow::showThrough,
  CatalogRow::paperColor, CatalogRow::paperStructure, CatalogRow::paperScale,
  CatalogRow::paperCrumpling, CatalogRow::paperTone, CatalogRow::paperToneColor,
  CatalogRow::inkFade, CatalogRow::fadeDirection, CatalogRow::colorIncon,
  CatalogRow::specksAmount, CatalogRow::specksSize, CatalogRow::darkSpecks,
  CatalogRow::rollerAmount, CatalogRow::rollerFreq, CatalogRow::rollerAngle,
  CatalogRow::lightIntensity, CatalogRow::lightAngle, CatalogRow::lightElevation,
  CatalogRow::ambientLight, CatalogRow::threePointLighting, CatalogRow::outputGamma,
  CatalogRow::qualityMaster, CatalogRow::paperType,
};

// Preset slot of catalogue rows 29 to 148 (one entry per row, in row order);
// None for rows that no slot writes.
constexpr uint32_t kPresetSlotFirstRow = 29;
// Both bounds are inclusive, so the reverse table below holds 148 - 29 + 1 = 120 entries. Entry 0
// is row 29 and maps to PresetSlot::paperType, which is the lowest row any slot in
// kKalvOfxParamBySlot reaches. The last entry is row 148 and maps to PresetSlot::qualityMaster.
// Rows such as 17 ("proofMode" in kParamSpec) or 149 ("softProof") lie outside the range and need
// no entry.
constexpr uint32_t kPresetSlotLastRow = 148;
// The table is indexed by row minus kPresetSlotFirstRow. For example, row 73 sits at index 44 and
// holds PresetSlot::scale, matching the "scale" row of kParamSpec. None marks rows inside the
// range that no slot writes, such as page rows, the plate colour choices in rows 52 to 55, and row
// 147 next to qualityMaster at 148. This table is the inverse of kKalvOfxParamBySlot: every slot
// listed there appears here at its row. Adding, moving or removing a slot therefore means editing
// both tables together, or a round trip through the two lookups stops returning the slot it
// started from.
inline constexpr PresetSlot kPresetSlotByOfxParam[kPresetSlotLastRow - kPresetSlotFirstRow + 1] = {
  PresetSlot::paperType, PresetSlot::None, PresetSlot::None, PresetSlot::None, PresetSlot::None,
  PresetSlot::brightness, PresetSlot::contrast, PresetSlot::hue, PresetSlot::saturation,
  PresetSlot::valueDelta, PresetSlot::gamma, PresetSlot::None, PresetSlot::colorMode,
  PresetSlot::None, PresetSlot::None, PresetSlot::None, PresetSlot::None,
  PresetSlot::plateCount, PresetSlot::mixFactor, PresetSlot::inkC, PresetSlot::inkM,
  PresetSlot::inkY, PresetSlot::inkK, PresetSlot::None, PresetSlot::None, PresetSlot::None,
  PresetSlot::None, PresetSlot::multiplyK, PresetSlot::inkColorFactor,
  PresetSlot::overprintMode, PresetSlot::inkCOpacity, PresetSlot::inkMOpacity,
  PresetSlot::inkYOpacity, PresetSlot::inkKOpacity, PresetSlot::tacLimit, PresetSlot::inkPool,
  PresetSlot::haloRadius, PresetSlot::haloIntensity, PresetSlot::None, PresetSlot::None,
  PresetSlot::None, PresetSlot::None, PresetSlot::None, PresetSlot::screenType,
  PresetSlot::scale, PresetSlot::dotShape, PresetSlot::halftoneIntensity, PresetSlot::softness,
  PresetSlot::distortion, PresetSlot::halftoneAspect, PresetSlot::dotSmoothness,
  PresetSlot::dotGain, PresetSlot::angleC, PresetSlot::angleM, PresetSlot::angleY,
  PresetSlot::angleK, PresetSlot::cFactor, PresetSlot::mFactor, PresetSlot::yFactor,
  PresetSlot::kFactor, PresetSlot::drumAnimSpeed, PresetSlot::enrichDarkTones, PresetSlot::None,
  PresetSlot::None, PresetSlot::None, PresetSlot::None, PresetSlot::None, PresetSlot::offsetCX,
  PresetSlot::offsetCY, PresetSlot::offsetMX, PresetSlot::offsetMY, PresetSlot::offsetYX,
  PresetSlot::offsetYY, PresetSlot::offsetKX, PresetSlot::offsetKY, PresetSlot::rotC,
  PresetSlot::rotM, PresetSlot::rotY, PresetSlot::rotK, PresetSlot::skewC, PresetSlot::skewM,
  PresetSlot::skewY, PresetSlot::skewK, PresetSlot::None, PresetSlot::paperColor,
  PresetSlot::paperStructure, PresetSlot::paperScale, PresetSlot::paperCrumpling,
  PresetSlot::paperTone, PresetSlot::paperToneColor, PresetSlot::None, PresetSlot::inkFade,
  PresetSlot::fadeDirection, PresetSlot::colorIncon, PresetSlot::specksAmount,
  PresetSlot::specksSize, PresetSlot::darkSpecks, PresetSlot::rollerAmount,
  PresetSlot::rollerFreq, PresetSlot::rollerAngle, PresetSlot::ghostOffsetX,
  PresetSlot::ghostOffsetY, PresetSlot::ghostOpacity, PresetSlot::reticulation,
  PresetSlot::reticulationScale, PresetSlot::showThrough, PresetSlot::None, PresetSlot::None,
  PresetSlot::None, PresetSlot::None, PresetSlot::None, PresetSlot::lightIntensity,
  PresetSlot::lightAngle, PresetSlot::lightElevation, PresetSlot::ambientLight,
  PresetSlot::threePointLighting, PresetSlot::None, PresetSlot::outputGamma, PresetSlot::None,
  PresetSlot::qualityMaster,
};

// Row of a kernel id; None for ids past the last one.
constexpr CatalogRow RowForParamId(KalvParamId id) {
  // Kernel ids follow their own order, so id index 7 gives CatalogRow::scale while slot index 6
  // gives the same row; an id index and a slot index must never be used interchangeably. The
  // bounds check keeps an out-of-range id from reading past kKalvOfxParamById. Because both the
  // function and the table are constexpr, the lookup also works in constant expressions such as
  // static_assert.
  return KalvIndex(id) < kKalvParamIdCount ? kKalvOfxParamById[KalvIndex(id)] : CatalogRow::None;
}

// Row of a preset slot; None for PresetSlot::None (88) and anything larger.
constexpr CatalogRow RowForPresetSlot(PresetSlot slot) {
  // This uses the same bounds pattern as RowForParamId, over the 88 initialisers of
  // kKalvOfxParamBySlot. For example, slot index 6 gives CatalogRow::scale. Slot index 87, the
  // last, gives CatalogRow::paperType, which PresetSlotForRow maps back to PresetSlot::paperType
  // through row 29.
  return KalvIndex(slot) < kPresetSlotCount ? kKalvOfxParamBySlot[KalvIndex(slot)]
                                            : CatalogRow::None;
}

// Slot of a catalogue row; None outside rows 29 to 148 and for rows no slot writes.
constexpr PresetSlot PresetSlotForRow(CatalogRow row) {
  // The lower bound is tested before the subtraction, so KalvIndex(row) - 29 is only computed for
  // rows 29 and above and cannot drop below zero. Row 17 is below the range and row 149 above it;
  // both give None without touching the table. Row 147 is in range, but its entry is None. Row 148
  // maps to index 119 and PresetSlot::qualityMaster. A None result therefore means "no slot writes
  // this row", whether the row lies inside the range or not.
  return (KalvIndex(row) >= kPresetSlotFirstRow && KalvIndex(row) <= kPresetSlotLastRow)
             ? kPresetSlotByOfxParam[KalvIndex(row) - kPresetSlotFirstRow]
             : PresetSlot::None;
}

} // namespace KalvOfx
