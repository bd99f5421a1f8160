// Per-pass argument records: the value arguments of each main kernel, in
// kernel order, packed with no gaps. Built from the kernel parameter block
// right before each pass is dispatched; callers may then overwrite single
// members (for example a render window's origins and bases).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/KalvotypeKernelParams.h"

// Arguments of the first main pass. Every member is 4 bytes wide and each ink is a float[4], so
// the members sit back to back with no padding, and the asserts below pin the record at 176 bytes.
// KalvBuildPass1Args fills it from the parameter block. The spot inks come from the block's C, M,
// Y and K ink colours with alpha forced to 1, and hueDeg is the block's hue in radians turned into
// degrees.
struct KalvPass1Args {
  float spotInk0[4]; // inks C, M, Y, K as (r, g, b, 1)
  float spotInk1[4];
  float spotInk2[4];
  float spotInk3[4];
  // Row pitches in pixels, as passed to the builder rather than taken from the block. Source and
  // destination may differ.
  int32_t inSrcPitch;
  int32_t inDstPitch;
  int32_t in16f;
  // Size of the pass grid the kernel is dispatched over. The builder copies its width and height
  // arguments here unchanged.
  uint32_t inWidth;
  uint32_t inHeight;
  float brightness;
  float contrast;
  // Degrees. The block holds radians, so a block hue of pi/2 arrives here as about 90.
  float hueDeg;
  float saturation;
  float valueDelta;
  float gamma;
  float enrichDarkTones;
  int32_t colorMode;
  // Number of spot plates, copied from the block's plateCount.
  int32_t spotPlateCount;
  float magZoom;
  float magCenterX;
  float magCenterY;
  int32_t colorSpaceMode;
  int32_t spotSeparationMode;
  int32_t lineArtPlate;
  float lineArtThreshold;
  float lineArtStrength;
  int32_t hostPixelLayout;
  // Full frame size. When the block's full width or height is 0 or negative, the builder puts the
  // grid size here instead, so a hand-filled block still gets a usable frame size.
  uint32_t inFullWidth;
  uint32_t inFullHeight;
  // Where the render window starts in the full frame. Callers may overwrite these and the base
  // pixel after building to address a window.
  int32_t inOutputOriginX;
  int32_t inOutputOriginY;
  // Base pixel of the source buffer, copied from the block's srcBasePixel.
  int32_t inSrcBasePixel;
};

// Arguments of the second main pass, the halftone screen, as 192 bytes of 4-byte members with no
// padding. Several members are not plain copies: the distortion, the specks amount and all eight
// plate offsets are raised by the print-fidelity loss worked out from the block's qualityMaster,
// and distortion and specks amount are capped at 1.
struct KalvPass2Args {
  int32_t inSrcPitch;
  int32_t inDstPitch;
  int32_t in16f;
  uint32_t inWidth;
  uint32_t inHeight;
  float scale;
  int32_t dotShape;
  float halftoneIntensity;
  float softness;
  float distortion; // degraded by the print-fidelity loss
  float halftoneAspect;
  float dotSmoothness;
  int32_t screenType;
  float specksAmount; // degraded by the print-fidelity loss
  float specksSize;
  int32_t quality;
  // The block's drum animation speed times its frame time, computed per build. Pass 3 carries the
  // same product.
  float drumAnimW;
  // Per-plate screen angles, copied from the block's plateAngleRad, so they are in radians.
  float angleC;
  float angleM;
  float angleY;
  float angleK;
  float offCX; // plate offsets, degraded by the print-fidelity loss
  float offCY;
  float offMX;
  float offMY;
  float offYX;
  float offYY;
  float offKX;
  float offKY;
  // Per-plate rotations, also in radians, copied from plateRotRad.
  float rotC;
  float rotM;
  float rotY;
  float rotK;
  float skewC;
  float skewM;
  float skewY;
  float skewK;
  float factorC;
  float factorM;
  float factorY;
  float factorK;
  float magZoom;
  float magCenterX;
  float magCenterY;
  // Same fallback as pass 1: the grid size stands in for a full size that is 0 or below.
  uint32_t inFullWidth;
  uint32_t inFullHeight;
  int32_t inOutputOriginX;
  int32_t inOutputOriginY;
};

// Arguments of the third main pass. It reads three buffers (halftone output, source frame, halo)
// and writes the destination, so it carries four pitches. The record is 396 bytes of 4-byte
// members with no padding. The inks are three floats per plate, and the paper colour and tone are
// three floats each, split into separately named members rather than arrays.
struct KalvPass3Args {
  int32_t inSrcPitch;  // halftone (pass-2) buffer
  int32_t inOrigPitch; // source frame
  int32_t inHaloPitch; // final halo buffer
  int32_t inDstPitch;
  int32_t in16f;
  uint32_t inWidth;
  uint32_t inHeight;
  // Components 0, 1 and 2 of the block's C ink colour. M, Y and K follow in the same order.
  float inkCx;
  float inkCy;
  float inkCz;
  float inkMx;
  float inkMy;
  float inkMz;
  float inkYx;
  float inkYy;
  float inkYz;
  float inkKx;
  float inkKy;
  float inkKz;
  // Taken from the block's mixFactor.
  float inkIntensity;
  float multiplyK;
  float inkColorFactor;
  float paperColorX;
  float paperColorY;
  float paperColorZ;
  float paperStructure;
  float paperScale;
  float paperCrumpling;
  float paperTone;
  float paperToneR;
  float paperToneG;
  float paperToneB;
  float inkFade;
  float fadeDirRad;
  float colorInconsistency;
  float specksSize;
  float darkSpecks;
  float dotGain;
  float rollerAmount;
  float rollerFreq;
  float rollerAngleRad;
  int32_t overprintMode;
  float inkOpacityC;
  float inkOpacityM;
  float inkOpacityY;
  float inkOpacityK;
  float tacLimit;
  float inkPool;
  float haloRadius;
  float haloIntensity;
  // The block's three ghost values in order: x offset, y offset, opacity.
  float ghostOffsetX;
  float ghostOffsetY;
  float ghostOpacity;
  float reticulation;
  float reticulationScale;
  float showThrough;
  float drumAnimW;
  // 1 when the block marks the plate visible (any non-zero value), 0 otherwise.
  float plateMaskC;
  float plateMaskM;
  float plateMaskY;
  float plateMaskK;
  float lightIntensity;
  float lightAngleRad;
  float lightElevation;
  float ambientLight;
  float threePointLighting;
  float outputGamma;
  int32_t quality;
  float magZoom;
  float magCenterX;
  float magCenterY;
  int32_t proofMode;
  int32_t paperType;
  int32_t colorSpaceMode;
  float inkCurveC;
  float inkCurveM;
  float inkCurveY;
  float inkCurveK;
  int32_t impressions;
  float impressionJitter;
  int32_t cbSim;
  int32_t softProof;
  int32_t negativeOutput;
  int32_t reversePrint;
  float inkDrift;
  // The block's frame time, copied as is. The same value also feeds drumAnimW.
  float frameTimeSec;
  int32_t backgroundMode;
  // Copied through from the block's _reserved0 so the slot keeps its place in the layout.
  int32_t reserved0;
  int32_t hostPixelLayout;
  uint32_t inFullWidth;
  uint32_t inFullHeight;
  int32_t inOutputOriginX;
  int32_t inOutputOriginY;
  // Base pixels of the source frame and the destination, from the block's srcBasePixel and
  // dstBasePixel.
  int32_t inOrigBasePixel;
  int32_t inDstBasePixel;
  int32_t inInputOriginX;
  int32_t inInputOriginY;
  // Window size, set by the builder to the pass grid's width and height.
  uint32_t inOutputWindowWidth;
  uint32_t inOutputWindowHeight;
};

// Fill a record from the block and the pitches (pixels) and grid size of the
// call. Each builder zeroes the whole record first and never fails; both
// pointers must be valid (a null one leaves the record untouched).
void KalvBuildPass1Args(const KalvotypeKernelParams_t* params, int srcPitch, int dstPitch,
                        unsigned width, unsigned height, KalvPass1Args* out);
void KalvBuildPass2Args(const KalvotypeKernelParams_t* params, int srcPitch, int dstPitch,
                        unsigned width, unsigned height, KalvPass2Args* out);
// Pitches in order: halftone (pass-2 output), source frame, final halo
// output, destination.
void KalvBuildPass3Args(const KalvotypeKernelParams_t* params, int halftonePitch,
                        int sourcePitch, int haloPitch, int dstPitch, unsigned width,
                        unsigned height, KalvPass3Args* out);

// Record sizes are fixed. Adding, removing or resizing a member fails these checks, and the
// records must stay in the kernels' argument order.
static_assert(sizeof(KalvPass1Args) == 176, "KalvPass1Args is 176 bytes");
static_assert(sizeof(KalvPass2Args) == 192, "KalvPass2Args is 192 bytes");
static_assert(sizeof(KalvPass3Args) == 396, "KalvPass3Args is 396 bytes");

// Each block below defines this macro for one record and undefines it afterwards, so the same
// short form checks every member's byte offset in all three records.
#define KALV_CHECK_OFFSET(field, off) \
  static_assert(offsetof(KalvPass1Args, field) == (off), "KalvPass1Args offset of " #field)
// The four inks are 16 bytes apart. Every member after them advances by 4, reaching 172 for the
// last.
KALV_CHECK_OFFSET(spotInk0, 0);
KALV_CHECK_OFFSET(spotInk1, 16);
KALV_CHECK_OFFSET(spotInk2, 32);
KALV_CHECK_OFFSET(spotInk3, 48);
KALV_CHECK_OFFSET(inSrcPitch, 64);
KALV_CHECK_OFFSET(inDstPitch, 68);
KALV_CHECK_OFFSET(in16f, 72);
KALV_CHECK_OFFSET(inWidth, 76);
KALV_CHECK_OFFSET(inHeight, 80);
KALV_CHECK_OFFSET(brightness, 84);
KALV_CHECK_OFFSET(contrast, 88);
KALV_CHECK_OFFSET(hueDeg, 92);
KALV_CHECK_OFFSET(saturation, 96);
KALV_CHECK_OFFSET(valueDelta, 100);
KALV_CHECK_OFFSET(gamma, 104);
KALV_CHECK_OFFSET(enrichDarkTones, 108);
KALV_CHECK_OFFSET(colorMode, 112);
KALV_CHECK_OFFSET(spotPlateCount, 116);
KALV_CHECK_OFFSET(magZoom, 120);
KALV_CHECK_OFFSET(magCenterX, 124);
KALV_CHECK_OFFSET(magCenterY, 128);
KALV_CHECK_OFFSET(colorSpaceMode, 132);
KALV_CHECK_OFFSET(spotSeparationMode, 136);
KALV_CHECK_OFFSET(lineArtPlate, 140);
KALV_CHECK_OFFSET(lineArtThreshold, 144);
KALV_CHECK_OFFSET(lineArtStrength, 148);
KALV_CHECK_OFFSET(hostPixelLayout, 152);
KALV_CHECK_OFFSET(inFullWidth, 156);
KALV_CHECK_OFFSET(inFullHeight, 160);
KALV_CHECK_OFFSET(inOutputOriginX, 164);
KALV_CHECK_OFFSET(inOutputOriginY, 168);
KALV_CHECK_OFFSET(inSrcBasePixel, 172);
#undef KALV_CHECK_OFFSET

#define KALV_CHECK_OFFSET(field, off) \
  static_assert(offsetof(KalvPass2Args, field) == (off), "KalvPass2Args offset of " #field)
// Pass 2 has no inks, so the pitches start at offset 0 and each member lies 4 bytes after the one
// before.
KALV_CHECK_OFFSET(inSrcPitch, 0);
KALV_CHECK_OFFSET(inDstPitch, 4);
KALV_CHECK_OFFSET(in16f, 8);
KALV_CHECK_OFFSET(inWidth, 12);
KALV_CHECK_OFFSET(inHeight, 16);
KALV_CHECK_OFFSET(scale, 20);
KALV_CHECK_OFFSET(dotShape, 24);
KALV_CHECK_OFFSET(halftoneIntensity, 28);
KALV_CHECK_OFFSET(softness, 32);
KALV_CHECK_OFFSET(distortion, 36);
KALV_CHECK_OFFSET(halftoneAspect, 40);
KALV_CHECK_OFFSET(dotSmoothness, 44);
KALV_CHECK_OFFSET(screenType, 48);
KALV_CHECK_OFFSET(specksAmount, 52);
KALV_CHECK_OFFSET(specksSize, 56);
KALV_CHECK_OFFSET(quality, 60);
KALV_CHECK_OFFSET(drumAnimW, 64);
KALV_CHECK_OFFSET(angleC, 68);
KALV_CHECK_OFFSET(angleM, 72);
KALV_CHECK_OFFSET(angleY, 76);
KALV_CHECK_OFFSET(angleK, 80);
KALV_CHECK_OFFSET(offCX, 84);
KALV_CHECK_OFFSET(offCY, 88);
KALV_CHECK_OFFSET(offMX, 92);
KALV_CHECK_OFFSET(offMY, 96);
KALV_CHECK_OFFSET(offYX, 100);
KALV_CHECK_OFFSET(offYY, 104);
KALV_CHECK_OFFSET(offKX, 108);
KALV_CHECK_OFFSET(offKY, 112);
KALV_CHECK_OFFSET(rotC, 116);
KALV_CHECK_OFFSET(rotM, 120);
KALV_CHECK_OFFSET(rotY, 124);
KALV_CHECK_OFFSET(rotK, 128);
KALV_CHECK_OFFSET(skewC, 132);
KALV_CHECK_OFFSET(skewM, 136);
KALV_CHECK_OFFSET(skewY, 140);
KALV_CHECK_OFFSET(skewK, 144);
KALV_CHECK_OFFSET(factorC, 148);
KALV_CHECK_OFFSET(factorM, 152);
KALV_CHECK_OFFSET(factorY, 156);
KALV_CHECK_OFFSET(factorK, 160);
KALV_CHECK_OFFSET(magZoom, 164);
KALV_CHECK_OFFSET(magCenterX, 168);
KALV_CHECK_OFFSET(magCenterY, 172);
KALV_CHECK_OFFSET(inFullWidth, 176);
KALV_CHECK_OFFSET(inFullHeight, 180);
KALV_CHECK_OFFSET(inOutputOriginX, 184);
KALV_CHECK_OFFSET(inOutputOriginY, 188);
#undef KALV_CHECK_OFFSET

#define KALV_CHECK_OFFSET(field, off) \
  static_assert(offsetof(KalvPass3Args, field) == (off), "KalvPass3Args offset of " #field)
// Offsets run in steps of 4 from 0 to 392, matching the 396-byte size asserted above.
KALV_CHECK_OFFSET(inSrcPitch, 0);
KALV_CHECK_OFFSET(inOrigPitch, 4);
KALV_CHECK_OFFSET(inHaloPitch, 8);
KALV_CHECK_OFFSET(inDstPitch, 12);
KALV_CHECK_OFFSET(in16f, 16);
KALV_CHECK_OFFSET(inWidth, 20);
KALV_CHECK_OFFSET(inHeight, 24);
KALV_CHECK_OFFSET(inkCx, 28);
KALV_CHECK_OFFSET(inkCy, 32);
KALV_CHECK_OFFSET(inkCz, 36);
KALV_CHECK_OFFSET(inkMx, 40);
KALV_CHECK_OFFSET(inkMy, 44);
KALV_CHECK_OFFSET(inkMz, 48);
KALV_CHECK_OFFSET(inkYx, 52);
KALV_CHECK_OFFSET(inkYy, 56);
KALV_CHECK_OFFSET(inkYz, 60);
KALV_CHECK_OFFSET(inkKx, 64);
KALV_CHECK_OFFSET(inkKy, 68);
KALV_CHECK_OFFSET(inkKz, 72);
KALV_CHECK_OFFSET(inkIntensity, 76);
KALV_CHECK_OFFSET(multiplyK, 80);
KALV_CHECK_OFFSET(inkColorFactor, 84);
KALV_CHECK_OFFSET(paperColorX, 88);
KALV_CHECK_OFFSET(paperColorY, 92);
KALV_CHECK_OFFSET(paperColorZ, 96);
KALV_CHECK_OFFSET(paperStructure, 100);
KALV_CHECK_OFFSET(paperScale, 104);
KALV_CHECK_OFFSET(paperCrumpling, 108);
KALV_CHECK_OFFSET(paperTone, 112);
KALV_CHECK_OFFSET(paperToneR, 116);
KALV_CHECK_OFFSET(paperToneG, 120);
KALV_CHECK_OFFSET(paperToneB, 124);
KALV_CHECK_OFFSET(inkFade, 128);
KALV_CHECK_OFFSET(fadeDirRad, 132);
KALV_CHECK_OFFSET(colorInconsistency, 136);
KALV_CHECK_OFFSET(specksSize, 140);
KALV_CHECK_OFFSET(darkSpecks, 144);
KALV_CHECK_OFFSET(dotGain, 148);
KALV_CHECK_OFFSET(rollerAmount, 152);
KALV_CHECK_OFFSET(rollerFreq, 156);
KALV_CHECK_OFFSET(rollerAngleRad, 160);
KALV_CHECK_OFFSET(overprintMode, 164);
KALV_CHECK_OFFSET(inkOpacityC, 168);
KALV_CHECK_OFFSET(inkOpacityM, 172);
KALV_CHECK_OFFSET(inkOpacityY, 176);
KALV_CHECK_OFFSET(inkOpacityK, 180);
KALV_CHECK_OFFSET(tacLimit, 184);
KALV_CHECK_OFFSET(inkPool, 188);
KALV_CHECK_OFFSET(haloRadius, 192);
KALV_CHECK_OFFSET(haloIntensity, 196);
KALV_CHECK_OFFSET(ghostOffsetX, 200);
KALV_CHECK_OFFSET(ghostOffsetY, 204);
KALV_CHECK_OFFSET(ghostOpacity, 208);
KALV_CHECK_OFFSET(reticulation, 212);
KALV_CHECK_OFFSET(reticulationScale, 216);
KALV_CHECK_OFFSET(showThrough, 220);
KALV_CHECK_OFFSET(drumAnimW, 224);
KALV_CHECK_OFFSET(plateMaskC, 228);
KALV_CHECK_OFFSET(plateMaskM, 232);
KALV_CHECK_OFFSET(plateMaskY, 236);
KALV_CHECK_OFFSET(plateMaskK, 240);
KALV_CHECK_OFFSET(lightIntensity, 244);
KALV_CHECK_OFFSET(lightAngleRad, 248);
KALV_CHECK_OFFSET(lightElevation, 252);
KALV_CHECK_OFFSET(ambientLight, 256);
KALV_CHECK_OFFSET(threePointLighting, 260);
KALV_CHECK_OFFSET(outputGamma, 264);
KALV_CHECK_OFFSET(quality, 268);
KALV_CHECK_OFFSET(magZoom, 272);
KALV_CHECK_OFFSET(magCenterX, 276);
KALV_CHECK_OFFSET(magCenterY, 280);
KALV_CHECK_OFFSET(proofMode, 284);
KALV_CHECK_OFFSET(paperType, 288);
KALV_CHECK_OFFSET(colorSpaceMode, 292);
KALV_CHECK_OFFSET(inkCurveC, 296);
KALV_CHECK_OFFSET(inkCurveM, 300);
KALV_CHECK_OFFSET(inkCurveY, 304);
KALV_CHECK_OFFSET(inkCurveK, 308);
KALV_CHECK_OFFSET(impressions, 312);
KALV_CHECK_OFFSET(impressionJitter, 316);
KALV_CHECK_OFFSET(cbSim, 320);
KALV_CHECK_OFFSET(softProof, 324);
KALV_CHECK_OFFSET(negativeOutput, 328);
KALV_CHECK_OFFSET(reversePrint, 332);
KALV_CHECK_OFFSET(inkDrift, 336);
KALV_CHECK_OFFSET(frameTimeSec, 340);
KALV_CHECK_OFFSET(backgroundMode, 344);
KALV_CHECK_OFFSET(reserved0, 348);
KALV_CHECK_OFFSET(hostPixelLayout, 352);
KALV_CHECK_OFFSET(inFullWidth, 356);
KALV_CHECK_OFFSET(inFullHeight, 360);
KALV_CHECK_OFFSET(inOutputOriginX, 364);
KALV_CHECK_OFFSET(inOutputOriginY, 368);
KALV_CHECK_OFFSET(inOrigBasePixel, 372);
KALV_CHECK_OFFSET(inDstBasePixel, 376);
KALV_CHECK_OFFSET(inInputOriginX, 380);
KALV_CHECK_OFFSET(inInputOriginY, 384);
KALV_CHECK_OFFSET(inOutputWindowWidth, 388);
KALV_CHECK_OFFSET(inOutputWindowHeight, 392);
#undef KALV_CHECK_OFFSET
