/*
 * Resolves 1-based chooser values against the palette, kit and resolution tables through
 * KalvLookupChoice, and writes a chosen kit or resolution into preset slots through an
 * IParamWriter.
 */
#include "core/KalvInkTables.h"

namespace {

// Every kit writes this colorMode popup value, whatever its plate count.
constexpr int kSpotColorMode = 2;

}  // namespace

KalvChoiceLookup<KalvPaletteInk> KalvFindPaletteInkByChoice(int choice) {
  return KalvLookupChoice(KALV_PALETTE, choice);
}

KalvChoiceLookup<KalvInkKit> KalvFindInkKitByChoice(int choice) {
  return KalvLookupChoice(kKalvInkKits, choice);
}

KalvChoiceLookup<KalvPrintResolution> KalvFindPrintResolutionByChoice(int choice) {
  return KalvLookupChoice(kKalvPrintResolutions, choice);
}

// Rounds half up for channels in 0..1: 0.471 gives 120.105 + 0.5 = 120.605, truncated to 120.
int KalvPaletteChannelToByte(float channel) {
  return static_cast<int>(channel * 255.0f + 0.5f);
}

bool KalvWriteInkKit(IParamWriter& writer, const KalvInkKit& kit) {
  bool ok = true;
  // The write call sits left of && so that it still runs after an earlier write has failed.
  ok = writer.writeColor(PresetSlot::inkC, kit.inkC.r, kit.inkC.g, kit.inkC.b) && ok;
  ok = writer.writeColor(PresetSlot::inkM, kit.inkM.r, kit.inkM.g, kit.inkM.b) && ok;
  ok = writer.writeColor(PresetSlot::inkY, kit.inkY.r, kit.inkY.g, kit.inkY.b) && ok;
  ok = writer.writeColor(PresetSlot::inkK, kit.inkK.r, kit.inkK.g, kit.inkK.b) && ok;
  ok = writer.writePopup(PresetSlot::colorMode, kSpotColorMode) && ok;
  ok = writer.writeInt(PresetSlot::plateCount, kit.plateCount) && ok;
  return ok;
}

bool KalvWritePrintResolution(IParamWriter& writer, const KalvPrintResolution& res) {
  bool ok = true;
  ok = writer.writeSlider(PresetSlot::scale, res.scale) && ok;
  ok = writer.writeSlider(PresetSlot::haloRadius, res.haloRadius) && ok;
  ok = writer.writeSlider(PresetSlot::reticulationScale, res.reticulationScale) && ok;
  return ok;
}
