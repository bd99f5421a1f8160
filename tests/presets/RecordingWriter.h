#pragma once
// Test writers: one that records every write (and can be told to refuse some
// kinds), and a parameter store that keeps the last value per slot.

#include "core/KalvParamWriter.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

enum class WriteOp { Slider, Int, Popup, Angle, Color };

inline const char* WriteOpName(WriteOp op) {
  switch (op) {
    case WriteOp::Slider: return "slider";
    case WriteOp::Int: return "int";
    case WriteOp::Popup: return "popup";
    case WriteOp::Angle: return "angle";
    case WriteOp::Color: return "color";
  }
  return "?";
}

// One write. Colours use r, g, b; every other operation uses value.
struct Write {
  WriteOp op;
  PresetSlot slot;
  float value;
  int r, g, b;

  static Write Slider(PresetSlot s, float v) { return {WriteOp::Slider, s, v, 0, 0, 0}; }
  static Write Int(PresetSlot s, int v) { return {WriteOp::Int, s, static_cast<float>(v), 0, 0, 0}; }
  static Write Popup(PresetSlot s, int v) { return {WriteOp::Popup, s, static_cast<float>(v), 0, 0, 0}; }
  static Write Angle(PresetSlot s, float v) { return {WriteOp::Angle, s, v, 0, 0, 0}; }
  static Write Color(PresetSlot s, int r, int g, int b) { return {WriteOp::Color, s, 0.0f, r, g, b}; }

  bool operator==(const Write& o) const {
    return op == o.op && slot == o.slot && value == o.value && r == o.r && g == o.g && b == o.b;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Write& w) {
  os << WriteOpName(w.op) << "(slot " << KalvIndex(w.slot) << ", ";
  if (w.op == WriteOp::Color)
    os << w.r << ", " << w.g << ", " << w.b;
  else
    os << w.value;
  return os << ")";
}

class RecordingWriter : public IParamWriter {
 public:
  std::vector<Write> writes;
  // Operation kinds this writer refuses (it still records them).
  std::array<bool, 5> refuse{};
  // Refuse exactly the write with this 0-based position (-1: none).
  int refuseIndex = -1;

  void refuseOp(WriteOp op) { refuse[static_cast<size_t>(op)] = true; }

  bool writeSlider(PresetSlot s, float v) override { return record(Write::Slider(s, v)); }
  bool writeInt(PresetSlot s, int v) override { return record(Write::Int(s, v)); }
  bool writePopup(PresetSlot s, int v) override { return record(Write::Popup(s, v)); }
  bool writeAngle(PresetSlot s, float v) override { return record(Write::Angle(s, v)); }
  bool writeColor(PresetSlot s, int r, int g, int b) override { return record(Write::Color(s, r, g, b)); }

  size_t count(WriteOp op) const {
    size_t n = 0;
    for (const Write& w : writes) n += w.op == op ? 1 : 0;
    return n;
  }

 private:
  bool record(const Write& w) {
    const bool accept = !refuse[static_cast<size_t>(w.op)] && static_cast<int>(writes.size()) != refuseIndex;
    writes.push_back(w);
    return accept;
  }
};

// Keeps the last value written to each slot, starting from a known state.
class SlotStore : public IParamWriter {
 public:
  std::array<Write, kPresetSlotCount> last{};
  std::array<bool, kPresetSlotCount> written{};

  bool writeSlider(PresetSlot s, float v) override { return store(Write::Slider(s, v)); }
  bool writeInt(PresetSlot s, int v) override { return store(Write::Int(s, v)); }
  bool writePopup(PresetSlot s, int v) override { return store(Write::Popup(s, v)); }
  bool writeAngle(PresetSlot s, float v) override { return store(Write::Angle(s, v)); }
  bool writeColor(PresetSlot s, int r, int g, int b) override { return store(Write::Color(s, r, g, b)); }

 private:
  bool store(const Write& w) {
    if (KalvIndex(w.slot) >= kPresetSlotCount) return false;
    last[KalvIndex(w.slot)] = w;
    written[KalvIndex(w.slot)] = true;
    return true;
  }
};
