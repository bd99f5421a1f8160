// The host parameter list: 162 parameters after the input layer, in a fixed
// order with fixed disk ids. Projects store values by these ids and this
// order, so rows are never removed or moved; retired ones stay, hidden.
// The definitions, the string table and both index maps come from this one
// table.
#pragma once

#include <array>
#include <cstdint>

#include "core/KalvParamIds.h"

constexpr int kAeParamCount = 163;  // the input layer and 162 effect parameters
constexpr int kAeLastParamIndex = 162;

// Flag letters of a row.
enum KalvAeParamLetters : uint8_t {
  kT = 1 << 0,  // cannot time-vary
  kS = 1 << 1,  // supervise: the host reports edits
  kC = 1 << 2,  // group starts collapsed
  kR = 1 << 3,  // skip reveal when unhidden
  kH = 1 << 4,  // hidden: invisible, no effect-controls UI
  kD = 1 << 5,  // disabled
};

struct KalvAeParamRow {
  int32_t index;     // host index, 1..162
  int32_t diskId;
  char type;         // F float slider, P popup, C checkbox, K colour, A angle, G group start, E group end
  const char* name;  // null for group ends
  CatalogRow row;    // the catalogue row shown (None for group ends)
  float validMin, validMax;  // sliders; also the slider range
  int16_t precision;
  uint8_t letters;   // KalvAeParamLetters
  int32_t paramId;   // KalvParamId read by the kernels, or -1
  int32_t presetSlot;  // PresetSlot written by presets, or -1
  const char* items;   // popup items when they differ from the catalogue's options
};

// Rows for host indices 1..162 (entry i - 1 is host index i).
extern const KalvAeParamRow kAeParamRows[kAeLastParamIndex];

// The row of a host index 1..162, or null.
const KalvAeParamRow* AeParamRow(int index);

// Host index of each KalvParamId (114 entries, values 18..161).
extern const std::array<int32_t, kKalvParamIdCount> kAeParamIndexById;

// Host index of a PresetSlot value 0..87; -1 for any other value.
int32_t PresetSlotToAeParamIndex(int32_t slot);

// Host flags of a row's letters.
int32_t AeParamFlags(uint8_t letters);
int32_t AeParamUiFlags(uint8_t letters);
