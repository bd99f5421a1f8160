// Test readers for the block builder: serves catalogue defaults (or values set
// per id), records every call in order, and can fail or stay silent on a
// chosen id.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "core/IKalvParamReader.h"

namespace kalvtest {

enum class ReadOp { Slider, Int, Popup, Bool, AngleRad, RGB, FrameTime };

struct ReadCall {
  ReadOp op;
  KalvParamId id; // brightness for FrameTime (it has no id)
  bool operator==(const ReadCall& o) const { return op == o.op && id == o.id; }
};

class FakeParamReader : public IKalvParamReader {
public:
  explicit FakeParamReader(float frameTime = 0.0f) : frameTime_(frameTime) {}

  // Value in catalogue units: degrees for angles, 0xRRGGBB for colours.
  void set(KalvParamId id, double value) { values_[id] = value; }
  void setRgb(KalvParamId id, KalvFloat3_t c) { colors_[id] = c; }
  // Reads of this id return false without writing.
  void failOn(KalvParamId id) { failing_.insert(id); }
  // Reads of this id return true without writing.
  void silentOn(KalvParamId id) { silent_.insert(id); }

  // The value served for `id`, catalogue units (the default unless set).
  double valueOf(KalvParamId id) const;
  // What readAngleRad serves for a value in degrees.
  static float degreesToRadians(double degrees);
  // What readRGB serves for a packed 0xRRGGBB value.
  static KalvFloat3_t unpack(double packed);

  const std::vector<ReadCall>& calls() const { return calls_; }
  mutable int frameTimeCalls = 0;

  bool readSlider(KalvParamId id, float& out) override;
  bool readInt(KalvParamId id, int& out) override;
  bool readPopup(KalvParamId id, int& out) override;
  bool readBool(KalvParamId id, int& out) override;
  bool readAngleRad(KalvParamId id, float& out) override;
  bool readRGB(KalvParamId id, KalvFloat3_t& out) override;
  float frameTimeSeconds() const override;

private:
  // Records the call; false when the read must fail, and sets `write` to
  // whether the output is to be written.
  bool begin(ReadOp op, KalvParamId id, bool& write);

  float frameTime_;
  std::map<KalvParamId, double> values_;
  std::map<KalvParamId, KalvFloat3_t> colors_;
  std::set<KalvParamId> failing_;
  std::set<KalvParamId> silent_;
  mutable std::vector<ReadCall> calls_; // frameTimeSeconds is const but still recorded
};

} // namespace kalvtest
