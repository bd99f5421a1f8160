/*
 * Lists a kernel parameter block as text by walking a table of field descriptors built with
 * offsetof. For each field it reads the raw bytes at that offset and prints one line with the
 * offset, the name and the value, and arrays print as a parenthesised tuple. The table, not the
 * struct, decides which fields appear and in what order. A member added to the struct shows up
 * here only once it gets a row in the table.
 */
#include "KalvKernelParamsText.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

enum class Type { Int, Float };

// count is the number of consecutive elements starting at offset, and 1 for a scalar.
struct Field {
  const char* name;
  size_t offset;
  Type type;
  int count;
};

// Stringizing the same token that offsetof uses keeps each printed name tied to the member whose
// offset it reports.
#define FI(name) {#name, offsetof(KalvotypeKernelParams_t, name), Type::Int, 1}
#define FF(name) {#name, offsetof(KalvotypeKernelParams_t, name), Type::Float, 1}
// type is pasted onto Type::, so it must be spelled Int or Float.
#define FA(name, n, type) {#name, offsetof(KalvotypeKernelParams_t, name), Type::type, n}

// Every field in layout order, fillers excluded.
constexpr Field kFields[] = {
  FI(width), FI(height), FI(srcPitch), FI(dstPitch), FI(in16f),
  FF(brightness), FF(contrast), FF(hueRad), FF(saturation), FF(valueDelta), FF(gamma),
  FF(enrichDarkTones), FF(scale), FI(dotShape), FI(screenType), FF(dotGain),
  FA(plateAngleRad, 4, Float), FF(halftoneIntensity), FF(softness), FF(distortion),
  FF(halftoneAspect), FF(dotSmoothness), FA(plateFactor, 4, Float), FF(drumAnimSpeed),
  FF(frameTime), FA(plateOffsetX, 4, Float), FA(plateOffsetY, 4, Float),
  FA(plateRotRad, 4, Float), FA(plateSkew, 4, Float), FF(mixFactor), FF(multiplyK),
  FF(inkColorFactor), FI(overprintMode), FA(inkC, 3, Float), FF(inkCOpacity),
  FA(inkM, 3, Float), FF(inkMOpacity), FA(inkY, 3, Float), FF(inkYOpacity),
  FA(inkK, 3, Float), FF(inkKOpacity), FF(tacLimit), FF(inkPool), FF(haloRadius),
  FF(haloIntensity), FI(colorMode), FI(plateCount), FA(ghost, 4, Float), FF(reticulation),
  FF(reticulationScale), FF(showThrough), FA(paperColor, 3, Float), FF(paperStructure),
  FA(paperTone, 3, Float), FF(paperToneAmount), FF(paperScale), FF(paperCrumpling),
  FF(inkFade), FF(fadeDirRad), FF(colorIncon), FF(specksAmt), FF(specksSize),
  FF(darkSpecks), FF(rollerAmount), FF(rollerFreq), FF(rollerAngleRad),
  FF(lightIntensity), FF(lightAngleRad), FF(lightElevation), FF(ambientLight),
  FF(threePointLight), FF(outputGamma), FI(colorSpaceMode), FF(qualityMaster), FI(quality),
  FF(magZoom), FA(magCenter, 2, Float), FA(plateVisible, 4, Int), FI(proofMode),
  FI(paperType), FF(inkCurveC), FF(inkCurveM), FF(inkCurveY), FF(inkCurveK),
  FI(impressions), FF(impressionJitter), FI(cbSim), FI(softProof), FI(negativeOutput),
  FI(reversePrint), FF(inkDrift), FI(backgroundMode), FI(spotSeparationMode),
  FI(lineArtPlate), FF(lineArtThreshold), FF(lineArtStrength), FI(hostPixelLayout),
  FI(fullWidth), FI(fullHeight), FI(outputOriginX), FI(outputOriginY), FI(srcBasePixel),
  FI(dstBasePixel),
};

#undef FI
#undef FF
#undef FA

void AppendValue(std::string& out, const unsigned char* at, Type type) {
  char text[32];
  if (type == Type::Int) {
    int v;
    // memcpy copies sizeof(int) bytes out of the byte buffer rather than dereferencing a cast
    // pointer, which sidesteps alignment and aliasing rules.
    std::memcpy(&v, at, sizeof v);
    std::snprintf(text, sizeof text, "%d", v);
  } else {
    float v;
    std::memcpy(&v, at, sizeof v);
    // %.7g gives up to seven significant digits, so 0.1f prints as 0.1 rather than 0.100000001.
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v));
  }
  out += text;
}

} // namespace

std::string KalvDescribeKernelParams(const KalvotypeKernelParams_t& params) {
  const auto* base = reinterpret_cast<const unsigned char*>(&params);
  std::string out;
  char head[64];
  for (const Field& f : kFields) {
    // The offset is right-aligned in four columns after two spaces, so offset 8 prints as '
    // 8', and the name is left-padded to 20 columns.
    std::snprintf(head, sizeof head, "  %4zu  %-20s ", f.offset, f.name);
    out += head;
    if (f.count > 1) out += '(';
    for (int i = 0; i < f.count; ++i) {
      if (i > 0) out += ", ";
      // Elements are read 4 bytes apart, so a count of 4 reads at offset, offset+4, offset+8 and
      // offset+12.
      AppendValue(out, base + f.offset + 4 * i, f.type);
    }
    if (f.count > 1) out += ')';
    out += '\n';
  }
  return out;
}
