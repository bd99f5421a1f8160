/*
 * Fills the three pass argument records from the kernel parameter block. Each builder returns at
 * once on a null pointer; otherwise it zeroes the record and assigns every member, mostly as
 * direct copies. The derived members are the pass-1 hue in degrees, the full-size fallback shared
 * by all three passes, the drum animation product and the pass-3 plate masks. Pass 2 alone applies
 * the print-fidelity loss: a single loss value taken from qualityMaster raises the plate offsets,
 * the distortion and the specks amount.
 */
#include "core/KalvPassArgs.h"

#include <algorithm>
#include <cstring>

namespace {

// Multiplying radians by this gives degrees, so pi/2 rad comes out at about 90.
constexpr float kRadToDeg = 57.2957763671875f; // the float nearest to 180/pi

// A hand-filled block may carry a full size of 0; the pass grid stands in.
uint32_t FullOr(int full, unsigned grid) {
  // For example, a full width of 3840 is kept, while 0 or -1 with a grid width of 1920 gives 1920.
  return full > 0 ? static_cast<uint32_t>(full) : static_cast<uint32_t>(grid);
}

// Shift per plate offset member at full print-fidelity loss, in the order
// C x, C y, M x, M y, Y x, Y y, K x, K y (times 15 pixels).
constexpr float kFidelityShift[8] = {-1.0f, 0.55f, 0.85f, -0.45f, -0.6f, -0.9f, 0.95f, 0.7f};

} // namespace

void KalvBuildPass1Args(const KalvotypeKernelParams_t* params, int srcPitch, int dstPitch,
                        unsigned width, unsigned height, KalvPass1Args* out) {
  // Returning before the memset is what leaves the record untouched on a null pointer.
  if (params == nullptr || out == nullptr) return;
  const KalvotypeKernelParams_t& p = *params;
  // Zeroing first means any member not assigned below reads as 0 rather than stale memory.
  std::memset(out, 0, sizeof *out);
  const float* inks[4] = {p.inkC, p.inkM, p.inkY, p.inkK};
  float* spots[4] = {out->spotInk0, out->spotInk1, out->spotInk2, out->spotInk3};
  // Each plate's colour takes three floats from the block and alpha is set to 1, giving the (r, g,
  // b, 1) layout of the spot inks.
  for (int i = 0; i < 4; ++i) {
    spots[i][0] = inks[i][0];
    spots[i][1] = inks[i][1];
    spots[i][2] = inks[i][2];
    spots[i][3] = 1.0f;
  }
  out->inSrcPitch = srcPitch;
  out->inDstPitch = dstPitch;
  out->in16f = p.in16f;
  out->inWidth = width;
  out->inHeight = height;
  out->brightness = p.brightness;
  out->contrast = p.contrast;
  out->hueDeg = p.hueRad * kRadToDeg;
  out->saturation = p.saturation;
  out->valueDelta = p.valueDelta;
  out->gamma = p.gamma;
  out->enrichDarkTones = p.enrichDarkTones;
  out->colorMode = p.colorMode;
  out->spotPlateCount = p.plateCount;
  out->magZoom = p.magZoom;
  out->magCenterX = p.magCenter[0];
  out->magCenterY = p.magCenter[1];
  out->colorSpaceMode = p.colorSpaceMode;
  out->spotSeparationMode = p.spotSeparationMode;
  out->lineArtPlate = p.lineArtPlate;
  out->lineArtThreshold = p.lineArtThreshold;
  out->lineArtStrength = p.lineArtStrength;
  out->hostPixelLayout = p.hostPixelLayout;
  out->inFullWidth = FullOr(p.fullWidth, width);
  out->inFullHeight = FullOr(p.fullHeight, height);
  out->inOutputOriginX = p.outputOriginX;
  out->inOutputOriginY = p.outputOriginY;
  out->inSrcBasePixel = p.srcBasePixel;
}

void KalvBuildPass2Args(const KalvotypeKernelParams_t* params, int srcPitch, int dstPitch,
                        unsigned width, unsigned height, KalvPass2Args* out) {
  if (params == nullptr || out == nullptr) return;
  const KalvotypeKernelParams_t& p = *params;
  std::memset(out, 0, sizeof *out);

  // Print-fidelity loss: 0 at full fidelity, 1 at none.
  const float loss = 1.0f - std::min(1.0f, std::max(0.0f, p.qualityMaster));
  // qualityMaster is clamped to 0..1 before the loss is taken, so values outside that range act as
  // 0 or 1. For example, qualityMaster 0.75 gives loss 0.25, offsetGain 1.5 and shift 3.75. At
  // full fidelity the gain is 1 and the shift 0, so offsets pass through unchanged; at no fidelity
  // the gain is 3 and the shift 15.
  const float offsetGain = (loss + loss) + 1.0f;
  const float shift = 15.0f * loss;
  const float offsets[8] = {p.plateOffsetX[0], p.plateOffsetY[0], p.plateOffsetX[1],
                            p.plateOffsetY[1], p.plateOffsetX[2], p.plateOffsetY[2],
                            p.plateOffsetX[3], p.plateOffsetY[3]};
  float degraded[8];
  // Each offset is scaled by the gain and then pushed along its own fixed direction. A C x offset
  // of 2 at loss 0.25 becomes 2 * 1.5 + 3.75 * -1 = -0.75.
  for (int i = 0; i < 8; ++i) degraded[i] = offsets[i] * offsetGain + shift * kFidelityShift[i];

  out->inSrcPitch = srcPitch;
  out->inDstPitch = dstPitch;
  out->in16f = p.in16f;
  out->inWidth = width;
  out->inHeight = height;
  out->scale = p.scale;
  out->dotShape = p.dotShape;
  out->halftoneIntensity = p.halftoneIntensity;
  out->softness = p.softness;
  // With loss 0.25 and distortion 0.4 this gives 1.25 * 0.4 + 0.075 = 0.575. Results above 1 are
  // cut to 1, and at loss 0 the block's value passes through when it is at most 1.
  out->distortion = std::min(1.0f, (1.0f + loss) * p.distortion + 0.3f * loss);
  out->halftoneAspect = p.halftoneAspect;
  out->dotSmoothness = p.dotSmoothness;
  out->screenType = p.screenType;
  // The loss adds up to 0.35 to the block's specks amount, for example 0.0875 at loss 0.25, and
  // the sum is again capped at 1.
  out->specksAmount = std::min(1.0f, 0.35f * loss + p.specksAmt);
  out->specksSize = p.specksSize;
  out->quality = p.quality;
  // Pass 3 computes the same product, so both passes see one value for the frame.
  out->drumAnimW = p.drumAnimSpeed * p.frameTime;
  out->angleC = p.plateAngleRad[0];
  out->angleM = p.plateAngleRad[1];
  out->angleY = p.plateAngleRad[2];
  out->angleK = p.plateAngleRad[3];
  out->offCX = degraded[0];
  out->offCY = degraded[1];
  out->offMX = degraded[2];
  out->offMY = degraded[3];
  out->offYX = degraded[4];
  out->offYY = degraded[5];
  out->offKX = degraded[6];
  out->offKY = degraded[7];
  out->rotC = p.plateRotRad[0];
  out->rotM = p.plateRotRad[1];
  out->rotY = p.plateRotRad[2];
  out->rotK = p.plateRotRad[3];
  out->skewC = p.plateSkew[0];
  out->skewM = p.plateSkew[1];
  out->skewY = p.plateSkew[2];
  out->skewK = p.plateSkew[3];
  out->factorC = p.plateFactor[0];
  out->factorM = p.plateFactor[1];
  out->factorY = p.plateFactor[2];
  out->factorK = p.plateFactor[3];
  out->magZoom = p.magZoom;
  out->magCenterX = p.magCenter[0];
  out->magCenterY = p.magCenter[1];
  out->inFullWidth = FullOr(p.fullWidth, width);
  out->inFullHeight = FullOr(p.fullHeight, height);
  out->inOutputOriginX = p.outputOriginX;
  out->inOutputOriginY = p.outputOriginY;
}

void KalvBuildPass3Args(const KalvotypeKernelParams_t* params, int halftonePitch,
                        int sourcePitch, int haloPitch, int dstPitch, unsigned width,
                        unsigned height, KalvPass3Args* out) {
  if (params == nullptr || out == nullptr) return;
  const KalvotypeKernelParams_t& p = *params;
  std::memset(out, 0, sizeof *out);
  // The four pitches go in the order the declaration lists them: halftone, source, halo,
  // destination.
  out->inSrcPitch = halftonePitch;
  out->inOrigPitch = sourcePitch;
  out->inHaloPitch = haloPitch;
  out->inDstPitch = dstPitch;
  out->in16f = p.in16f;
  out->inWidth = width;
  out->inHeight = height;
  out->inkCx = p.inkC[0];
  out->inkCy = p.inkC[1];
  out->inkCz = p.inkC[2];
  out->inkMx = p.inkM[0];
  out->inkMy = p.inkM[1];
  out->inkMz = p.inkM[2];
  out->inkYx = p.inkY[0];
  out->inkYy = p.inkY[1];
  out->inkYz = p.inkY[2];
  out->inkKx = p.inkK[0];
  out->inkKy = p.inkK[1];
  out->inkKz = p.inkK[2];
  out->inkIntensity = p.mixFactor;
  out->multiplyK = p.multiplyK;
  out->inkColorFactor = p.inkColorFactor;
  out->paperColorX = p.paperColor[0];
  out->paperColorY = p.paperColor[1];
  out->paperColorZ = p.paperColor[2];
  out->paperStructure = p.paperStructure;
  out->paperScale = p.paperScale;
  out->paperCrumpling = p.paperCrumpling;
  out->paperTone = p.paperToneAmount;
  out->paperToneR = p.paperTone[0];
  out->paperToneG = p.paperTone[1];
  out->paperToneB = p.paperTone[2];
  out->inkFade = p.inkFade;
  out->fadeDirRad = p.fadeDirRad;
  out->colorInconsistency = p.colorIncon;
  out->specksSize = p.specksSize;
  out->darkSpecks = p.darkSpecks;
  out->dotGain = p.dotGain;
  out->rollerAmount = p.rollerAmount;
  out->rollerFreq = p.rollerFreq;
  out->rollerAngleRad = p.rollerAngleRad;
  out->overprintMode = p.overprintMode;
  out->inkOpacityC = p.inkCOpacity;
  out->inkOpacityM = p.inkMOpacity;
  out->inkOpacityY = p.inkYOpacity;
  out->inkOpacityK = p.inkKOpacity;
  out->tacLimit = p.tacLimit;
  out->inkPool = p.inkPool;
  out->haloRadius = p.haloRadius;
  out->haloIntensity = p.haloIntensity;
  out->ghostOffsetX = p.ghost[0];
  out->ghostOffsetY = p.ghost[1];
  out->ghostOpacity = p.ghost[2];
  out->reticulation = p.reticulation;
  out->reticulationScale = p.reticulationScale;
  out->showThrough = p.showThrough;
  out->drumAnimW = p.drumAnimSpeed * p.frameTime;
  // Any non-zero visibility flag counts as visible and becomes 1.0; 0 becomes 0.0.
  out->plateMaskC = p.plateVisible[0] != 0 ? 1.0f : 0.0f;
  out->plateMaskM = p.plateVisible[1] != 0 ? 1.0f : 0.0f;
  out->plateMaskY = p.plateVisible[2] != 0 ? 1.0f : 0.0f;
  out->plateMaskK = p.plateVisible[3] != 0 ? 1.0f : 0.0f;
  out->lightIntensity = p.lightIntensity;
  out->lightAngleRad = p.lightAngleRad;
  out->lightElevation = p.lightElevation;
  out->ambientLight = p.ambientLight;
  out->threePointLighting = p.threePointLight;
  out->outputGamma = p.outputGamma;
  out->quality = p.quality;
  out->magZoom = p.magZoom;
  out->magCenterX = p.magCenter[0];
  out->magCenterY = p.magCenter[1];
  out->proofMode = p.proofMode;
  out->paperType = p.paperType;
  out->colorSpaceMode = p.colorSpaceMode;
  out->inkCurveC = p.inkCurveC;
  out->inkCurveM = p.inkCurveM;
  out->inkCurveY = p.inkCurveY;
  out->inkCurveK = p.inkCurveK;
  out->impressions = p.impressions;
  out->impressionJitter = p.impressionJitter;
  out->cbSim = p.cbSim;
  out->softProof = p.softProof;
  out->negativeOutput = p.negativeOutput;
  out->reversePrint = p.reversePrint;
  out->inkDrift = p.inkDrift;
  out->frameTimeSec = p.frameTime;
  out->backgroundMode = p.backgroundMode;
  out->reserved0 = p._reserved0;
  out->hostPixelLayout = p.hostPixelLayout;
  // Same full-size fallback as the other two passes.
  out->inFullWidth = FullOr(p.fullWidth, width);
  out->inFullHeight = FullOr(p.fullHeight, height);
  out->inOutputOriginX = p.outputOriginX;
  out->inOutputOriginY = p.outputOriginY;
  out->inOrigBasePixel = p.srcBasePixel;
  out->inDstBasePixel = p.dstBasePixel;
  out->inInputOriginX = p.outputOriginX;
  out->inInputOriginY = p.outputOriginY;
  // The window size is the pass grid itself. Callers addressing a smaller window overwrite these
  // afterwards.
  out->inOutputWindowWidth = width;
  out->inOutputWindowHeight = height;
}
