/* The kernel parameter block: one fixed 640-byte record that the host fills
 * once per frame and the pass argument builders slice per pass.
 *
 * Shared unchanged by the host code and every kernel flavour, so it holds only
 * 32-bit scalars and arrays of them (a vector type would change the layout on
 * some back ends; a colour is three consecutive floats, not a padded float3).
 * Plain C declarations: no C++-only constructs outside the guarded checks. */
#ifndef KALVOTYPE_KERNEL_PARAMS_H
#define KALVOTYPE_KERNEL_PARAMS_H

/* C dialects (plain C, OpenCL C) need the typedef to use the bare name; C++
 * and HLSL already have it and HLSL rejects the redeclaration. */
#if !defined(__cplusplus) && (defined(__STDC__) || defined(__OPENCL_VERSION__))
#define KALV_C_TYPEDEF(name) typedef struct name name;
#else
/* In C++ and HLSL the macro expands to nothing, so each KALV_C_TYPEDEF line below vanishes and the
   struct tag alone names the type. */
#define KALV_C_TYPEDEF(name)
#endif

/* Frame geometry handed to the block builder. */
struct KalvImageLayout {
  int width;         /* size of the area the passes compute */
  int height;
  int in16f;         /* 1 when host buffers hold half floats */
  /* Only the value 2 selects RGBA here; 0, 1 or any other value mean BGRA, whereas the block's
     hostPixelLayout spells BGRA as 1. */
  int pixelLayout;   /* 2 = RGBA order, anything else = BGRA */
  int srcPitch;      /* row pitches in pixels */
  int dstPitch;
  int fullWidth;     /* whole-frame size; <= 0 means same as width/height */
  int fullHeight;
  int outputOriginX; /* position of the computed area in the whole frame */
  int outputOriginY;
  int srcBasePixel;  /* first pixel of the area inside the host buffers */
  int dstBasePixel;
};
/* Lets plain C and OpenCL C code write KalvImageLayout without the struct keyword. */
KALV_C_TYPEDEF(KalvImageLayout)

/* A colour, channels 0..1. */
struct KalvFloat3_t {
  /* Three packed floats, 12 bytes in all: r at 0, g at 4, b at 8. The checks below reject any
     padding. */
  float r;
  float g;
  float b;
};
KALV_C_TYPEDEF(KalvFloat3_t)

/* Angles in radians, percentages as fractions, choices 1-based except
 * quality (0..3) and softProof (0..5). Colour fields are r, g, b. */
struct KalvotypeKernelParams_t {
  /* width through in16f mean the same as the like-named KalvImageLayout fields; the block keeps
     its pixel order in hostPixelLayout near the end instead. */
  int width;
  int height;
  int srcPitch;
  int dstPitch;
  int in16f;
  /* The _pad fields carry no value but fix every later offset; deleting or resizing one shifts all
     the fields after it and trips the offset checks at the bottom. */
  int _pad0;
  float brightness;
  float contrast;
  float hueRad;
  float saturation;
  float valueDelta;
  float gamma;
  float enrichDarkTones;
  float _pad1;
  float scale;
  int dotShape;
  int screenType;
  float dotGain;
  /* One entry per plate, 16 bytes (offsets 72 to 87), so halftoneIntensity lands at 88;
     plateFactor, plateOffsetX/Y, plateRotRad and plateSkew follow the same four-slot form. */
  float plateAngleRad[4];
  float halftoneIntensity;
  float softness;
  float distortion;
  float halftoneAspect;
  float dotSmoothness;
  float plateFactor[4];
  float drumAnimSpeed;
  float frameTime;
  float plateOffsetX[4];
  float plateOffsetY[4];
  float plateRotRad[4];
  float plateSkew[4];
  float mixFactor;
  float multiplyK;
  float inkColorFactor;
  int overprintMode;
  /* Each ink is a three-float colour followed by its opacity, so the four inks take 16 bytes
     apiece: inkC at 212 with its b channel at 220, inkCOpacity at 224, inkM at 228. */
  float inkC[3];
  float inkCOpacity;
  float inkM[3];
  float inkMOpacity;
  float inkY[3];
  float inkYOpacity;
  float inkK[3];
  float inkKOpacity;
  float tacLimit;
  float inkPool;
  float haloRadius;
  float haloIntensity;
  /* 1 is CMYK and 2 is spot, per KALV_COLOR_MODE_*; the UI rule on the colorMode control disables
     the spot-only controls at choice 1. */
  int colorMode;
  int plateCount;
  float ghost[4]; /* offset x, offset y (pixels), opacity, 0 */
  float reticulation;
  float reticulationScale;
  float showThrough; /* retired control, always 0 */
  float _pad2;
  /* paperColor and paperTone are r, g, b triples like the inks, each followed by one scalar:
     paperColor at 332, paperStructure at 344, paperTone at 348, paperToneAmount at 360. */
  float paperColor[3];
  float paperStructure;
  float paperTone[3]; /* ageing colour */
  float paperToneAmount;
  float paperScale;
  float paperCrumpling;
  float inkFade;
  float fadeDirRad;
  float colorIncon;
  float specksAmt;
  float specksSize;
  float darkSpecks;
  float rollerAmount;
  float rollerFreq;
  float rollerAngleRad;
  float _pad3;
  float lightIntensity;
  float lightAngleRad;
  float lightElevation;
  float ambientLight;
  float threePointLight;
  float _pad4;
  float outputGamma;
  /* 1 passes colours through and 2 is linear, per KALV_COLOR_SPACE_*. */
  int colorSpaceMode;
  float qualityMaster;
  /* Runs 0 to 3, from low to ultra per KALV_QUALITY_*, unlike the 1-based choices around it;
     qualityMaster is a separate float. */
  int quality;
  float magZoom;
  float magCenter[2];
  int plateVisible[4];
  int _reserved0;
  int proofMode;
  int paperType;
  int _pad6;
  float inkCurveC;
  float inkCurveM;
  float inkCurveY;
  float inkCurveK;
  /* The UI rule disables impressionJitter while the impressions control is at or below 1.0001, so
     a single impression shows no jitter control. */
  int impressions;
  float impressionJitter;
  int cbSim; /* retired control, always 0 */
  /* 0 is off and 1 to 5 pick a paper, per KALV_SOFT_PROOF_*; with quality it is one of the two
     0-based choices. */
  int softProof;
  int negativeOutput;
  int reversePrint;
  float inkDrift;
  int _pad7;
  /* From here each group begins on a multiple of 16 bytes (backgroundMode 544, spotSeparationMode
     560, lineArtPlate 576, hostPixelLayout 592, fullWidth 608), with _pad fields filling the gaps. */
  int backgroundMode;
  int _pad8[3];
  int spotSeparationMode;
  int _pad9[3];
  /* 1 is off, 2 selects black and 3 to 6 select plates 1 to 4, per KALV_LINE_ART_*; the UI rule
     disables threshold and strength at choice 1. */
  int lineArtPlate;
  float lineArtThreshold;
  float lineArtStrength;
  int _pad10;
  int hostPixelLayout; /* 2 = RGBA, 1 = BGRA */
  int _pad11[3];
  int fullWidth;
  int fullHeight;
  int outputOriginX;
  int outputOriginY;
  int srcBasePixel;
  int dstBasePixel;
  /* Two ints take the block from 632 to 640 bytes, the size KALV_KERNEL_PARAMS_SIZE states. */
  int _pad12[2];
};
KALV_C_TYPEDEF(KalvotypeKernelParams_t)

#if defined(__cplusplus) && !defined(KALV_KERNEL_SOURCE) && !defined(__METAL_VERSION__)
#include <cstddef>

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "32-bit scalars expected");
/* These checks compile only for host C++, not for kernel source or Metal. Twelve 4-byte ints give
   the 48 bytes. */
static_assert(sizeof(KalvImageLayout) == 48, "KalvImageLayout is twelve ints");
static_assert(sizeof(KalvFloat3_t) == 12, "KalvFloat3_t is three floats");
static_assert(offsetof(KalvImageLayout, width) == 0, "layout field width");
static_assert(offsetof(KalvImageLayout, height) == 4, "layout field height");
static_assert(offsetof(KalvImageLayout, in16f) == 8, "layout field in16f");
static_assert(offsetof(KalvImageLayout, pixelLayout) == 12, "layout field pixelLayout");
static_assert(offsetof(KalvImageLayout, srcPitch) == 16, "layout field srcPitch");
static_assert(offsetof(KalvImageLayout, dstPitch) == 20, "layout field dstPitch");
static_assert(offsetof(KalvImageLayout, fullWidth) == 24, "layout field fullWidth");
static_assert(offsetof(KalvImageLayout, fullHeight) == 28, "layout field fullHeight");
static_assert(offsetof(KalvImageLayout, outputOriginX) == 32, "layout field outputOriginX");
static_assert(offsetof(KalvImageLayout, outputOriginY) == 36, "layout field outputOriginY");
static_assert(offsetof(KalvImageLayout, srcBasePixel) == 40, "layout field srcBasePixel");
static_assert(offsetof(KalvImageLayout, dstBasePixel) == 44, "layout field dstBasePixel");
static_assert(offsetof(KalvFloat3_t, g) == 4 && offsetof(KalvFloat3_t, b) == 8, "r, g, b in order");
/* Must equal KALV_KERNEL_PARAMS_SIZE (640) in the constants header; a new field has to replace
   padding, or else the size, every later offset and that constant all change together. */
static_assert(sizeof(KalvotypeKernelParams_t) == 640, "parameter block is 640 bytes");

/* The # operator puts the field name into the message, so a failed check names the field whose
   offset moved. */
#define KALV_CHECK_PARAM_OFFSET(field, off) \
  static_assert(offsetof(KalvotypeKernelParams_t, field) == (off), "offset of " #field)
/* Every field is pinned in declaration order; for an array, the checked offset is that of its
   first element. */
KALV_CHECK_PARAM_OFFSET(width, 0);
KALV_CHECK_PARAM_OFFSET(height, 4);
KALV_CHECK_PARAM_OFFSET(srcPitch, 8);
KALV_CHECK_PARAM_OFFSET(dstPitch, 12);
KALV_CHECK_PARAM_OFFSET(in16f, 16);
KALV_CHECK_PARAM_OFFSET(_pad0, 20);
KALV_CHECK_PARAM_OFFSET(brightness, 24);
KALV_CHECK_PARAM_OFFSET(contrast, 28);
KALV_CHECK_PARAM_OFFSET(hueRad, 32);
KALV_CHECK_PARAM_OFFSET(saturation, 36);
KALV_CHECK_PARAM_OFFSET(valueDelta, 40);
KALV_CHECK_PARAM_OFFSET(gamma, 44);
KALV_CHECK_PARAM_OFFSET(enrichDarkTones, 48);
KALV_CHECK_PARAM_OFFSET(_pad1, 52);
KALV_CHECK_PARAM_OFFSET(scale, 56);
KALV_CHECK_PARAM_OFFSET(dotShape, 60);
KALV_CHECK_PARAM_OFFSET(screenType, 64);
KALV_CHECK_PARAM_OFFSET(dotGain, 68);
KALV_CHECK_PARAM_OFFSET(plateAngleRad, 72);
KALV_CHECK_PARAM_OFFSET(halftoneIntensity, 88);
KALV_CHECK_PARAM_OFFSET(softness, 92);
KALV_CHECK_PARAM_OFFSET(distortion, 96);
KALV_CHECK_PARAM_OFFSET(halftoneAspect, 100);
KALV_CHECK_PARAM_OFFSET(dotSmoothness, 104);
KALV_CHECK_PARAM_OFFSET(plateFactor, 108);
KALV_CHECK_PARAM_OFFSET(drumAnimSpeed, 124);
KALV_CHECK_PARAM_OFFSET(frameTime, 128);
KALV_CHECK_PARAM_OFFSET(plateOffsetX, 132);
KALV_CHECK_PARAM_OFFSET(plateOffsetY, 148);
KALV_CHECK_PARAM_OFFSET(plateRotRad, 164);
KALV_CHECK_PARAM_OFFSET(plateSkew, 180);
/* plateSkew at 180 plus 16 bytes gives 196 for mixFactor, so there is no gap between the plate
   arrays and the scalars that follow. */
KALV_CHECK_PARAM_OFFSET(mixFactor, 196);
KALV_CHECK_PARAM_OFFSET(multiplyK, 200);
KALV_CHECK_PARAM_OFFSET(inkColorFactor, 204);
KALV_CHECK_PARAM_OFFSET(overprintMode, 208);
KALV_CHECK_PARAM_OFFSET(inkC, 212);
KALV_CHECK_PARAM_OFFSET(inkCOpacity, 224);
KALV_CHECK_PARAM_OFFSET(inkM, 228);
KALV_CHECK_PARAM_OFFSET(inkMOpacity, 240);
KALV_CHECK_PARAM_OFFSET(inkY, 244);
KALV_CHECK_PARAM_OFFSET(inkYOpacity, 256);
KALV_CHECK_PARAM_OFFSET(inkK, 260);
KALV_CHECK_PARAM_OFFSET(inkKOpacity, 272);
KALV_CHECK_PARAM_OFFSET(tacLimit, 276);
KALV_CHECK_PARAM_OFFSET(inkPool, 280);
KALV_CHECK_PARAM_OFFSET(haloRadius, 284);
KALV_CHECK_PARAM_OFFSET(haloIntensity, 288);
KALV_CHECK_PARAM_OFFSET(colorMode, 292);
KALV_CHECK_PARAM_OFFSET(plateCount, 296);
KALV_CHECK_PARAM_OFFSET(ghost, 300);
KALV_CHECK_PARAM_OFFSET(reticulation, 316);
KALV_CHECK_PARAM_OFFSET(reticulationScale, 320);
KALV_CHECK_PARAM_OFFSET(showThrough, 324);
KALV_CHECK_PARAM_OFFSET(_pad2, 328);
KALV_CHECK_PARAM_OFFSET(paperColor, 332);
KALV_CHECK_PARAM_OFFSET(paperStructure, 344);
KALV_CHECK_PARAM_OFFSET(paperTone, 348);
KALV_CHECK_PARAM_OFFSET(paperToneAmount, 360);
KALV_CHECK_PARAM_OFFSET(paperScale, 364);
KALV_CHECK_PARAM_OFFSET(paperCrumpling, 368);
KALV_CHECK_PARAM_OFFSET(inkFade, 372);
KALV_CHECK_PARAM_OFFSET(fadeDirRad, 376);
KALV_CHECK_PARAM_OFFSET(colorIncon, 380);
KALV_CHECK_PARAM_OFFSET(specksAmt, 384);
KALV_CHECK_PARAM_OFFSET(specksSize, 388);
KALV_CHECK_PARAM_OFFSET(darkSpecks, 392);
KALV_CHECK_PARAM_OFFSET(rollerAmount, 396);
KALV_CHECK_PARAM_OFFSET(rollerFreq, 400);
KALV_CHECK_PARAM_OFFSET(rollerAngleRad, 404);
KALV_CHECK_PARAM_OFFSET(_pad3, 408);
KALV_CHECK_PARAM_OFFSET(lightIntensity, 412);
KALV_CHECK_PARAM_OFFSET(lightAngleRad, 416);
KALV_CHECK_PARAM_OFFSET(lightElevation, 420);
KALV_CHECK_PARAM_OFFSET(ambientLight, 424);
KALV_CHECK_PARAM_OFFSET(threePointLight, 428);
KALV_CHECK_PARAM_OFFSET(_pad4, 432);
KALV_CHECK_PARAM_OFFSET(outputGamma, 436);
KALV_CHECK_PARAM_OFFSET(colorSpaceMode, 440);
KALV_CHECK_PARAM_OFFSET(qualityMaster, 444);
KALV_CHECK_PARAM_OFFSET(quality, 448);
KALV_CHECK_PARAM_OFFSET(magZoom, 452);
KALV_CHECK_PARAM_OFFSET(magCenter, 456);
KALV_CHECK_PARAM_OFFSET(plateVisible, 464);
KALV_CHECK_PARAM_OFFSET(_reserved0, 480);
KALV_CHECK_PARAM_OFFSET(proofMode, 484);
KALV_CHECK_PARAM_OFFSET(paperType, 488);
KALV_CHECK_PARAM_OFFSET(_pad6, 492);
KALV_CHECK_PARAM_OFFSET(inkCurveC, 496);
KALV_CHECK_PARAM_OFFSET(inkCurveM, 500);
KALV_CHECK_PARAM_OFFSET(inkCurveY, 504);
KALV_CHECK_PARAM_OFFSET(inkCurveK, 508);
KALV_CHECK_PARAM_OFFSET(impressions, 512);
KALV_CHECK_PARAM_OFFSET(impressionJitter, 516);
KALV_CHECK_PARAM_OFFSET(cbSim, 520);
KALV_CHECK_PARAM_OFFSET(softProof, 524);
KALV_CHECK_PARAM_OFFSET(negativeOutput, 528);
KALV_CHECK_PARAM_OFFSET(reversePrint, 532);
KALV_CHECK_PARAM_OFFSET(inkDrift, 536);
KALV_CHECK_PARAM_OFFSET(_pad7, 540);
KALV_CHECK_PARAM_OFFSET(backgroundMode, 544);
/* _pad8 covers bytes 548 to 559, three ints, so spotSeparationMode starts at 560. */
KALV_CHECK_PARAM_OFFSET(_pad8, 548);
KALV_CHECK_PARAM_OFFSET(spotSeparationMode, 560);
KALV_CHECK_PARAM_OFFSET(_pad9, 564);
KALV_CHECK_PARAM_OFFSET(lineArtPlate, 576);
KALV_CHECK_PARAM_OFFSET(lineArtThreshold, 580);
KALV_CHECK_PARAM_OFFSET(lineArtStrength, 584);
KALV_CHECK_PARAM_OFFSET(_pad10, 588);
KALV_CHECK_PARAM_OFFSET(hostPixelLayout, 592);
KALV_CHECK_PARAM_OFFSET(_pad11, 596);
KALV_CHECK_PARAM_OFFSET(fullWidth, 608);
KALV_CHECK_PARAM_OFFSET(fullHeight, 612);
KALV_CHECK_PARAM_OFFSET(outputOriginX, 616);
KALV_CHECK_PARAM_OFFSET(outputOriginY, 620);
KALV_CHECK_PARAM_OFFSET(srcBasePixel, 624);
KALV_CHECK_PARAM_OFFSET(dstBasePixel, 628);
/* _pad12 spans bytes 632 to 639, the last 8 bytes of the 640. */
KALV_CHECK_PARAM_OFFSET(_pad12, 632);
#undef KALV_CHECK_PARAM_OFFSET
#endif

#undef KALV_C_TYPEDEF

#endif /* KALVOTYPE_KERNEL_PARAMS_H */
