/*
 * Reads the kernel parameters for one render time through the OpenFX parameter suite, serving as
 * the reader that KalvBuildKernelParams drives. Each read maps the id to a catalog row, fetches
 * the instance's handle and the value at that time, and converts the value. The first failure is
 * kept with its id, row, kind and status. BuildKernelParams turns that failure into a zeroed
 * block, a log line and a posted message.
 */
#include "ofx/KalvOfxParamReader.h"

#include <cstring>

#include "core/KalvKernelParamBuilder.h"
#include "core/KalvParamMaps.h"
#include "core/KalvParamSpec.h"
#include "ofx/KalvOfxGlobals.h"
#include "ofx/KalvOfxLog.h"

namespace KalvOfx {

// If the instance is missing or its rate is zero or below, the rate falls back to 1.0.
// frameTimeSeconds then never divides by zero and returns the time unchanged.
OfxKernelParamReader::OfxKernelParamReader(Instance* instance, double time)
    : instance_(instance), time_(time),
      frameRate_(instance != nullptr && instance->frameRate > 0.0 ? instance->frameRate : 1.0) {}

bool OfxKernelParamReader::fail(KalvParamId id, uint32_t row, const char* kind, int status) {
  // Only the first failure is kept; later ones just return false, so callers can return fail's
  // result directly.
  if (status_ == 0) {
    status_ = status;
    failedId_ = static_cast<int>(KalvIndex(id));
    failedRow_ = row;
    failedKind_ = kind;
  }
  return false;
}

OfxParamHandle OfxKernelParamReader::handleFor(KalvParamId id, const char* kind) {
  const CatalogRow row = RowForParamId(id);
  if (row == CatalogRow::None) {
    // An unmapped id is recorded with row kCatalogRowCount, which BuildKernelParams logs as
    // "<invalid>".
    fail(id, kCatalogRowCount, kind, kOfxStatErrBadHandle);
    return nullptr;
  }
  OfxParamHandle param = instance_ != nullptr ? instance_->param(row) : nullptr;
  if (param == nullptr) fail(id, KalvIndex(row), kind, kOfxStatErrBadHandle);
  return param;
}

bool OfxKernelParamReader::readSlider(KalvParamId id, float& out) {
  OfxParamHandle param = handleFor(id, "double");
  if (param == nullptr) return false;
  double value = 0.0;
  const OfxStatus stat = gParamSuite->paramGetValueAtTime(param, time_, &value);
  if (stat != kOfxStatOK) return fail(id, KalvIndex(RowForParamId(id)), "double", stat);
  out = static_cast<float>(value);
  return true;
}

bool OfxKernelParamReader::readInt(KalvParamId id, int& out) {
  OfxParamHandle param = handleFor(id, "int");
  if (param == nullptr) return false;
  int value = 0;
  const OfxStatus stat = gParamSuite->paramGetValueAtTime(param, time_, &value);
  if (stat != kOfxStatOK) return fail(id, KalvIndex(RowForParamId(id)), "int", stat);
  out = value;
  return true;
}

bool OfxKernelParamReader::readPopup(KalvParamId id, int& out) {
  int index = 0;
  if (!readInt(id, index)) return false;
  out = index + 1; // OpenFX choices are 0-based
  return true;
}

bool OfxKernelParamReader::readBool(KalvParamId id, int& out) {
  int value = 0;
  if (!readInt(id, value)) return false;
  // Any non-zero integer reads as 1; for example, 2 becomes 1.
  out = value != 0 ? 1 : 0;
  return true;
}

bool OfxKernelParamReader::readAngleRad(KalvParamId id, float& out) {
  OfxParamHandle param = handleFor(id, "double");
  if (param == nullptr) return false;
  double degrees = 0.0;
  const OfxStatus stat = gParamSuite->paramGetValueAtTime(param, time_, &degrees);
  if (stat != kOfxStatOK) return fail(id, KalvIndex(RowForParamId(id)), "double", stat);
  // The host value is in degrees and the factor turns it into radians; for example, 90 becomes
  // about 1.5708.
  out = static_cast<float>(degrees * 0.017453292519943295);
  return true;
}

bool OfxKernelParamReader::readRGB(KalvParamId id, KalvFloat3_t& out) {
  OfxParamHandle param = handleFor(id, "rgb");
  if (param == nullptr) return false;
  double r = 0.0, g = 0.0, b = 0.0;
  const OfxStatus stat = gParamSuite->paramGetValueAtTime(param, time_, &r, &g, &b);
  if (stat != kOfxStatOK) return fail(id, KalvIndex(RowForParamId(id)), "rgb", stat);
  out.r = static_cast<float>(r);
  out.g = static_cast<float>(g);
  out.b = static_cast<float>(b);
  return true;
}

// For example, time 48 at a rate of 24 gives 2.0 seconds.
float OfxKernelParamReader::frameTimeSeconds() const { return static_cast<float>(time_ / frameRate_); }

OfxStatus BuildKernelParams(Instance* instance, double time, const KalvImageLayout& layout,
                            KalvotypeKernelParams_t* block) {
  OfxKernelParamReader reader(instance, time);
  if (KalvBuildKernelParams(reader, layout, block)) return kOfxStatOK;
  // Zeroing means no half-filled block is left for the caller after a failed build.
  if (block != nullptr) std::memset(block, 0, sizeof *block);
  const OfxStatus status = reader.status() != 0 ? reader.status() : kOfxStatFailed;
  // The row is bounds-checked before kParamSpec is indexed, because an unmapped id records
  // kCatalogRowCount.
  const ParamSpec* spec = reader.failedRow() < kCatalogRowCount ? &kParamSpec[reader.failedRow()] : nullptr;
  const char* name = spec != nullptr ? spec->name : "<invalid>";
  RLog("  BuildKernelParams failed: kalvParam=%d ofxParam=%d name=%s kind=%s status=%d", reader.failedId(),
       static_cast<int>(reader.failedRow()), name, reader.failedKind(), status);
  if (gMessageSuite != nullptr) {
    gMessageSuite->message(nullptr, kOfxMessageError, "kalvotype.params", "Kalvotype parameter read failed: %s (%d)",
                           name, status);
  }
  return status;
}

} // namespace KalvOfx
