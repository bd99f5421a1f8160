// The plug-in's string table: numbered records of {index, 1024-byte text}.
// Entry 1 is the plug-in name, entry 2 the About description; every parameter
// name and popup item list has its own entry, built from the parameter table.
#pragma once

#include <cstdint>

constexpr int32_t kKalvStrName = 1;
constexpr int32_t kKalvStrDescription = 2;

// Entries of host parameter i (1..162): its name, and its popup items.
constexpr int32_t AeParamNameString(int index) { return 100 + index; }
constexpr int32_t AeParamItemsString(int index) { return 300 + index; }

struct KalvAeStringRecord {
  int32_t index;
  char text[1024];
};

// The text of an entry; callers pass only entries that exist.
const char* GetTableString(int32_t index);
