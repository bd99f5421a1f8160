// Bridges between the kernels' argument blocks and the GLSL programs'
// uniforms, for comparing the two renderers pass by pass: each program gets
// the values its kernel receives, in the programs' own units and numbering
// (0-based dot shape, paper type and proof mode; 0..100 softness and
// distortion; 0/1 colour and overprint modes).
#pragma once

#include <glbinding/gl33core/gl.h>

#include "core/KalvHaloKernelValues.h"
#include "core/KalvPassArgs.h"
#include "tests/opengl/KalvGlTestSupport.h"

namespace kalvgltest {

// Sends every first-pass argument as is except colour mode. Each call goes through the setters,
// which make p current and fail the test on a name p does not declare, so p stays current
// afterwards.
inline void SetPass1Uniforms(gl::GLuint p, const KalvPass1Args& a) {
  SetFloat(p, "brightness", a.brightness);
  SetFloat(p, "contrast", a.contrast);
  SetFloat(p, "hue", a.hueDeg);
  SetFloat(p, "saturation", a.saturation);
  SetFloat(p, "value", a.valueDelta);
  SetFloat(p, "gamma", a.gamma);
  SetFloat(p, "enrichDarkTones", a.enrichDarkTones);
  // Kernel mode 2 becomes 1; every other mode, including 0 and 1, becomes 0.
  SetInt(p, "colorMode", a.colorMode == 2 ? 1 : 0);
  SetInt(p, "spotSeparationMode", a.spotSeparationMode);
  SetInt(p, "lineArtPlate", a.lineArtPlate);
  SetFloat(p, "lineArtThreshold", a.lineArtThreshold);
  SetFloat(p, "lineArtStrength", a.lineArtStrength);
  // The four spot inks go as separate vec3 uniforms, not as an array.
  SetVec3(p, "spotInk0", a.spotInk0[0], a.spotInk0[1], a.spotInk0[2]);
  SetVec3(p, "spotInk1", a.spotInk1[0], a.spotInk1[1], a.spotInk1[2]);
  SetVec3(p, "spotInk2", a.spotInk2[0], a.spotInk2[1], a.spotInk2[2]);
  SetVec3(p, "spotInk3", a.spotInk3[0], a.spotInk3[1], a.spotInk3[2]);
  SetInt(p, "spotPlateCount", a.spotPlateCount);
  SetFloat(p, "magZoom", a.magZoom);
  // The magnifier centre is sent as is, in whatever units the kernel receives it.
  SetVec2(p, "magCenter", a.magCenterX, a.magCenterY);
}

// Gives the second pass its screen values, shifting the dot shape to 0-based and scaling softness
// and distortion to 0..100.
inline void SetPass2Uniforms(gl::GLuint p, const KalvPass2Args& a) {
  // The full input size is sent, not a cropped area.
  SetVec2(p, "resolution", static_cast<float>(a.inFullWidth), static_cast<float>(a.inFullHeight));
  SetFloat(p, "scale", a.scale);
  // Example: kernel dot shape 1 arrives as 0, and 3 as 2.
  SetInt(p, "dotShape", a.dotShape - 1);
  // Float arrays are filled in plate order C, M, Y, K; the program's arrays must take at least as
  // many elements as are sent.
  SetFloats(p, "angles", {a.angleC, a.angleM, a.angleY, a.angleK});
  // Offsets interleave per plate: C x, C y, M x, M y and so on, eight floats in all.
  SetFloats(p, "offsets", {a.offCX, a.offCY, a.offMX, a.offMY, a.offYX, a.offYY, a.offKX, a.offKY});
  // Example: a kernel softness of 0.25 arrives as 25.
  SetFloat(p, "softness", a.softness * 100.0f);
  SetFloat(p, "distortion", a.distortion * 100.0f);
  SetFloat(p, "halftoneIntensity", a.halftoneIntensity);
  SetFloat(p, "halftoneAspect", a.halftoneAspect);
  SetFloat(p, "dotSmoothness", a.dotSmoothness);
  SetFloats(p, "channelFactors", {a.factorC, a.factorM, a.factorY, a.factorK});
  SetFloat(p, "specksAmount", a.specksAmount);
  SetFloat(p, "specksSize", a.specksSize);
  SetInt(p, "quality", a.quality);
  SetFloats(p, "plateRotations", {a.rotC, a.rotM, a.rotY, a.rotK});
  SetFloats(p, "plateSkews", {a.skewC, a.skewM, a.skewY, a.skewK});
  SetInt(p, "screenType", a.screenType);
  SetFloat(p, "drumAnimW", a.drumAnimW);
  SetFloat(p, "magZoom", a.magZoom);
  SetVec2(p, "magCenter", a.magCenterX, a.magCenterY);
}

// The halo blur pass takes only its direction, the input size and the radius.
inline void SetHaloUniforms(gl::GLuint p, const KalvHaloKernelValues& v) {
  SetVec2(p, "direction", v.directionX, v.directionY);
  SetVec2(p, "resolution", static_cast<float>(v.inWidth), static_cast<float>(v.inHeight));
  SetFloat(p, "haloRadius", v.haloRadius);
}

// Gives the third pass its ink, paper, lighting and finishing values; only overprint mode, paper
// type and proof mode are renumbered, and everything else goes as is.
inline void SetPass3Uniforms(gl::GLuint p, const KalvPass3Args& a) {
  SetVec2(p, "resolution", static_cast<float>(a.inFullWidth), static_cast<float>(a.inFullHeight));
  SetVec3(p, "inkC", a.inkCx, a.inkCy, a.inkCz);
  SetVec3(p, "inkM", a.inkMx, a.inkMy, a.inkMz);
  SetVec3(p, "inkY", a.inkYx, a.inkYy, a.inkYz);
  SetVec3(p, "inkK", a.inkKx, a.inkKy, a.inkKz);
  SetFloat(p, "inkIntensity", a.inkIntensity);
  SetFloat(p, "multiplyK", a.multiplyK);
  SetFloat(p, "inkColorFactor", a.inkColorFactor);
  // Same rule as colour mode: 2 becomes 1, anything else 0.
  SetInt(p, "overprintMode", a.overprintMode == 2 ? 1 : 0);
  SetFloats(p, "inkOpacity", {a.inkOpacityC, a.inkOpacityM, a.inkOpacityY, a.inkOpacityK});
  SetFloat(p, "tacLimit", a.tacLimit);
  SetFloat(p, "inkPool", a.inkPool);
  // The ink curve goes as one vec4 in C, M, Y, K order, while ink opacity goes as a four-element
  // float array.
  SetVec4(p, "inkCurve", a.inkCurveC, a.inkCurveM, a.inkCurveY, a.inkCurveK);
  SetFloat(p, "inkDrift", a.inkDrift);
  SetVec3(p, "paperColor", a.paperColorX, a.paperColorY, a.paperColorZ);
  SetVec3(p, "paperToneColor", a.paperToneR, a.paperToneG, a.paperToneB);
  SetFloat(p, "paperStructure", a.paperStructure);
  SetFloat(p, "paperCrumpling", a.paperCrumpling);
  SetFloat(p, "paperTone", a.paperTone);
  SetFloat(p, "paperScale", a.paperScale);
  // Example: paper type 1 arrives as 0.
  SetInt(p, "paperType", a.paperType - 1);
  SetInt(p, "backgroundMode", a.backgroundMode);
  SetFloat(p, "inkFade", a.inkFade);
  // Angles go unconverted from the kernel's values, as do the roller and light angles below.
  SetFloat(p, "fadeDir", a.fadeDirRad);
  SetFloat(p, "colorInconsistency", a.colorInconsistency);
  SetFloat(p, "specksSize", a.specksSize);
  SetFloat(p, "darkSpecks", a.darkSpecks);
  SetFloat(p, "rollerAmount", a.rollerAmount);
  SetFloat(p, "rollerFreq", a.rollerFreq);
  SetFloat(p, "rollerAngle", a.rollerAngleRad);
  SetFloat(p, "haloRadius", a.haloRadius);
  SetFloat(p, "haloIntensity", a.haloIntensity);
  SetFloat(p, "ghostOffsetX", a.ghostOffsetX);
  SetFloat(p, "ghostOffsetY", a.ghostOffsetY);
  SetFloat(p, "ghostOpacity", a.ghostOpacity);
  SetFloat(p, "reticulation", a.reticulation);
  SetFloat(p, "reticulationScale", a.reticulationScale);
  SetFloat(p, "showThrough", a.showThrough);
  SetFloat(p, "drumAnimW", a.drumAnimW);
  SetInt(p, "impressions", a.impressions);
  SetFloat(p, "impressionJitter", a.impressionJitter);
  SetFloat(p, "lightIntensity", a.lightIntensity);
  SetFloat(p, "ambientLight", a.ambientLight);
  SetFloat(p, "threePointLighting", a.threePointLighting);
  SetFloat(p, "lightAngle", a.lightAngleRad);
  SetFloat(p, "lightElevation", a.lightElevation);
  SetFloat(p, "outputGamma", a.outputGamma);
  SetFloat(p, "dotGain", a.dotGain);
  SetFloat(p, "frameTime", a.frameTimeSec);
  SetInt(p, "reversePrint", a.reversePrint);
  // The plate mask goes as one vec4, C through K.
  SetVec4(p, "plateMask", a.plateMaskC, a.plateMaskM, a.plateMaskY, a.plateMaskK);
  SetInt(p, "quality", a.quality);
  // Example: proof mode 2 arrives as 1.
  SetInt(p, "proofMode", a.proofMode - 1);
  SetFloat(p, "magZoom", a.magZoom);
  SetVec2(p, "magCenter", a.magCenterX, a.magCenterY);
}

}  // namespace kalvgltest
