/*
 * Turns preset and machine-profile records into ordered host parameter writes through an
 * IParamWriter. Every apply sends its writes through a local WriteLog, which tries each write and
 * ANDs the results. The host therefore gets every value it can accept and still learns that the
 * apply was incomplete. Chooser values are first resolved to table rows and then applied. The two
 * slot predicates mirror which slots each apply writes, so they must change whenever a write list
 * changes.
 */
#include "core/KalvPresetEngine.h"

#include "core/KalvMachineProfiles.h"
#include "core/KalvPresets.h"

namespace {

// `ok = write && ok`, never `ok && write`: a failed write must not skip the
// writes after it.
struct WriteLog {
  IParamWriter& w;
  // Starts true, so a log with no writes reports success. Once any write fails, it stays false for
  // the rest of the apply.
  bool ok = true;

  void slider(PresetSlot slot, float v) { ok = w.writeSlider(slot, v) && ok; }
  void integer(PresetSlot slot, int v) { ok = w.writeInt(slot, v) && ok; }
  void popup(PresetSlot slot, int v) { ok = w.writePopup(slot, v) && ok; }
  void angle(PresetSlot slot, float v) { ok = w.writeAngle(slot, v) && ok; }
  void color(PresetSlot slot, const KalvPresetColor& c) { ok = w.writeColor(slot, c.r, c.g, c.b) && ok; }
  // The sixteen registration writes are folded in as one result, so if any of them fails this log
  // becomes false too.
  void registration(const KalvRegistrationWriteSpec& reg) { ok = KalvWriteRegistrationFields(w, reg) && ok; }
};

// Registration slots are taken as sixteen consecutive PresetSlot indices starting here. The enum
// must therefore keep offsetCX through skewK contiguous and in member order.
constexpr uint32_t kFirstRegistrationSlot = KalvIndex(PresetSlot::offsetCX);

}  // namespace

bool KalvWriteRegistrationFields(IParamWriter& writer, const KalvRegistrationWriteSpec& reg) {
  // The array order is the write order: values[i] lands in slot kFirstRegistrationSlot + i. For
  // example, rotC (i = 8) goes eight slots past offsetCX, and skewK (i = 15) goes fifteen past.
  const float values[16] = {reg.offsetCX, reg.offsetCY, reg.offsetMX, reg.offsetMY,
                            reg.offsetYX, reg.offsetYY, reg.offsetKX, reg.offsetKY,
                            reg.rotC,     reg.rotM,     reg.rotY,     reg.rotK,
                            reg.skewC,    reg.skewM,    reg.skewY,    reg.skewK};
  WriteLog log{writer};
  for (uint32_t i = 0; i < 16; ++i)
    log.slider(static_cast<PresetSlot>(kFirstRegistrationSlot + i), values[i]);
  return log.ok;
}

// Writes every member except showThrough, in groups that differ from the record order in places.
// Registration follows dotGain, ghost and reticulation come before light, and screenType comes
// after everything else.
bool ApplyPresetSpec(IParamWriter& writer, const PresetSpec& p) {
  WriteLog log{writer};
  // Tone and screen.
  log.slider(PresetSlot::brightness, p.brightness);
  log.slider(PresetSlot::contrast, p.contrast);
  log.slider(PresetSlot::hue, p.hue);
  log.slider(PresetSlot::saturation, p.saturation);
  log.slider(PresetSlot::valueDelta, p.valueDelta);
  log.slider(PresetSlot::gamma, p.gamma);
  log.slider(PresetSlot::scale, p.scale);
  log.popup(PresetSlot::dotShape, p.dotShape);
  log.angle(PresetSlot::angleC, p.angleC);
  log.angle(PresetSlot::angleM, p.angleM);
  log.angle(PresetSlot::angleY, p.angleY);
  log.angle(PresetSlot::angleK, p.angleK);
  log.slider(PresetSlot::halftoneIntensity, p.halftoneIntensity);
  log.slider(PresetSlot::softness, p.softness);
  log.slider(PresetSlot::distortion, p.distortion);
  log.slider(PresetSlot::halftoneAspect, p.halftoneAspect);
  log.slider(PresetSlot::dotSmoothness, p.dotSmoothness);
  log.slider(PresetSlot::cFactor, p.cFactor);
  log.slider(PresetSlot::mFactor, p.mFactor);
  log.slider(PresetSlot::yFactor, p.yFactor);
  log.slider(PresetSlot::kFactor, p.kFactor);
  log.slider(PresetSlot::enrichDarkTones, p.enrichDarkTones);
  log.slider(PresetSlot::dotGain, p.dotGain);
  // Plate registration.
  log.registration(p.registration);
  // Inks.
  log.slider(PresetSlot::mixFactor, p.mixFactor);
  log.color(PresetSlot::inkC, p.inkC);
  log.color(PresetSlot::inkM, p.inkM);
  log.color(PresetSlot::inkY, p.inkY);
  log.color(PresetSlot::inkK, p.inkK);
  log.slider(PresetSlot::multiplyK, p.multiplyK);
  log.slider(PresetSlot::inkColorFactor, p.inkColorFactor);
  // Paper.
  log.color(PresetSlot::paperColor, p.paperColor);
  log.slider(PresetSlot::paperStructure, p.paperStructure);
  log.slider(PresetSlot::paperScale, p.paperScale);
  log.slider(PresetSlot::paperCrumpling, p.paperCrumpling);
  log.slider(PresetSlot::paperTone, p.paperTone);
  log.color(PresetSlot::paperToneColor, p.paperToneColor);
  // Wear and roller.
  log.slider(PresetSlot::inkFade, p.inkFade);
  log.angle(PresetSlot::fadeDirection, p.fadeDirection);
  log.slider(PresetSlot::colorIncon, p.colorIncon);
  log.slider(PresetSlot::specksAmount, p.specksAmount);
  log.slider(PresetSlot::specksSize, p.specksSize);
  log.slider(PresetSlot::darkSpecks, p.darkSpecks);
  log.slider(PresetSlot::rollerAmount, p.rollerAmount);
  log.slider(PresetSlot::rollerFreq, p.rollerFreq);
  log.angle(PresetSlot::rollerAngle, p.rollerAngle);
  // Ghost, then reticulation.
  log.slider(PresetSlot::ghostOffsetX, p.ghostOffsetX);
  log.slider(PresetSlot::ghostOffsetY, p.ghostOffsetY);
  log.slider(PresetSlot::ghostOpacity, p.ghostOpacity);
  log.slider(PresetSlot::reticulation, p.reticulation);
  log.slider(PresetSlot::reticulationScale, p.reticulationScale);
  // Light and output.
  log.slider(PresetSlot::lightIntensity, p.lightIntensity);
  log.angle(PresetSlot::lightAngle, p.lightAngle);
  log.slider(PresetSlot::lightElevation, p.lightElevation);
  log.slider(PresetSlot::ambientLight, p.ambientLight);
  log.slider(PresetSlot::threePointLighting, p.threePointLighting);
  log.slider(PresetSlot::outputGamma, p.outputGamma);
  log.slider(PresetSlot::qualityMaster, p.qualityMaster);
  // Ink physics.
  log.popup(PresetSlot::overprintMode, p.overprintMode);
  log.slider(PresetSlot::inkCOpacity, p.inkCOpacity);
  log.slider(PresetSlot::inkMOpacity, p.inkMOpacity);
  log.slider(PresetSlot::inkYOpacity, p.inkYOpacity);
  log.slider(PresetSlot::inkKOpacity, p.inkKOpacity);
  log.slider(PresetSlot::tacLimit, p.tacLimit);
  log.slider(PresetSlot::inkPool, p.inkPool);
  log.slider(PresetSlot::haloRadius, p.haloRadius);
  log.slider(PresetSlot::haloIntensity, p.haloIntensity);
  // Separation.
  log.popup(PresetSlot::colorMode, p.colorMode);
  log.integer(PresetSlot::plateCount, p.plateCount);
  // The screen type goes last; hosts depend on this order.
  log.popup(PresetSlot::screenType, p.screenType);
  return log.ok;
}

bool ApplyMachineProfileSpec(IParamWriter& writer, const MachineProfileSpec& m) {
  WriteLog log{writer};
  // A profile writes screenType first, while a preset writes it last. When a preset is applied
  // after a profile, the host therefore ends with the preset's screen type.
  log.popup(PresetSlot::screenType, m.screenType);
  log.slider(PresetSlot::scale, m.scale);
  log.popup(PresetSlot::dotShape, m.dotShape);
  log.slider(PresetSlot::dotGain, m.dotGain);
  log.slider(PresetSlot::halftoneIntensity, m.halftoneIntensity);
  log.slider(PresetSlot::softness, m.softness);
  log.slider(PresetSlot::distortion, m.distortion);
  log.slider(PresetSlot::halftoneAspect, m.halftoneAspect);
  log.slider(PresetSlot::dotSmoothness, m.dotSmoothness);
  log.popup(PresetSlot::colorMode, m.colorMode);
  log.integer(PresetSlot::plateCount, m.plateCount);
  log.popup(PresetSlot::overprintMode, m.overprintMode);
  // The single inkOpacity value is written to all four plate opacity slots, so a profile cannot
  // give the plates different translucency.
  log.slider(PresetSlot::inkCOpacity, m.inkOpacity);
  log.slider(PresetSlot::inkMOpacity, m.inkOpacity);
  log.slider(PresetSlot::inkYOpacity, m.inkOpacity);
  log.slider(PresetSlot::inkKOpacity, m.inkOpacity);
  log.slider(PresetSlot::tacLimit, m.tacLimit);
  log.slider(PresetSlot::inkPool, m.inkPool);
  log.slider(PresetSlot::haloRadius, m.haloRadius);
  log.slider(PresetSlot::haloIntensity, m.haloIntensity);
  log.registration(m.registration);
  log.slider(PresetSlot::rollerAmount, m.rollerAmount);
  log.slider(PresetSlot::rollerFreq, m.rollerFreq);
  log.angle(PresetSlot::rollerAngle, m.rollerAngle);
  log.slider(PresetSlot::ghostOffsetX, m.ghostOffsetX);
  log.slider(PresetSlot::ghostOffsetY, m.ghostOffsetY);
  log.slider(PresetSlot::ghostOpacity, m.ghostOpacity);
  log.slider(PresetSlot::reticulation, m.reticulation);
  log.slider(PresetSlot::reticulationScale, m.reticulationScale);
  log.slider(PresetSlot::paperStructure, m.paperStructure);
  log.slider(PresetSlot::paperScale, m.paperScale);
  log.slider(PresetSlot::paperCrumpling, m.paperCrumpling);
  return log.ok;
}

// The bounds check runs first, so an out-of-range slot returns false before the comparisons. Every
// in-range slot except the three named ones counts as preset-controlled.
bool KalvPressPresetControlsSlot(PresetSlot slot) {
  return KalvIndex(slot) < kPresetSlotCount && slot != PresetSlot::drumAnimSpeed &&
      slot != PresetSlot::showThrough && slot != PresetSlot::paperType;
}

bool KalvMachineProfileControlsSlot(PresetSlot slot) {
  // These index ranges are kept by hand: 2 + 5 + 4 + 16 + 14 + 3 + 3 = 47 indices, the same count
  // as the writes in ApplyMachineProfileSpec. Adding or removing a profile write means editing
  // these ranges. For example, s = 26 falls between 22..25 and 27..42, so it returns false.
  const uint32_t s = KalvIndex(slot);
  return s == 6 || s == 7 || (s >= 12 && s <= 16) || (s >= 22 && s <= 25) || (s >= 27 && s <= 42) ||
      (s >= 50 && s <= 63) || (s >= 66 && s <= 68) || (s >= 77 && s <= 79);
}

KalvChoiceLookup<PresetSpec> KalvFindPresetByChoice(int choice) {
  // How Custom and unknown choice values are reported is left to KalvLookupChoice over the
  // kPresets table.
  return KalvLookupChoice(kPresets, choice);
}

KalvChoiceLookup<MachineProfileSpec> KalvFindMachineProfileByChoice(int choice) {
  // Uses the same lookup as presets but over kMachineProfiles, so the two choosers number their
  // rows independently.
  return KalvLookupChoice(kMachineProfiles, choice);
}

bool KalvApplyPresetChoice(IParamWriter& writer, int choice) {
  const auto found = KalvFindPresetByChoice(choice);
  // found.row is dereferenced only after found() succeeds. Every status other than Custom returns
  // false without touching the writer.
  if (!found.found()) return found.status == KalvChoiceStatus::Custom;
  // The result is the AND of every write in the spec, so true means the whole preset reached the
  // host.
  return ApplyPresetSpec(writer, *found.row);
}

bool KalvApplyMachineProfileChoice(IParamWriter& writer, int choice) {
  const auto found = KalvFindMachineProfileByChoice(choice);
  if (!found.found()) return found.status == KalvChoiceStatus::Custom;
  // Returns the AND of the profile's writes. A failure here leaves the slots that were already
  // written in their new state.
  return ApplyMachineProfileSpec(writer, *found.row);
}
