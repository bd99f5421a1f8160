// A contact sheet: the same source rendered under many looks (press presets,
// machine profiles), each tile labelled, laid out in one image.
#pragma once

#include "KalvFrame.h"
#include "KalvParamValueStore.h"
#include "KalvStoreParamWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct KalvSheetEntry {
    KalvLookChoice look;
    std::string label;
};

// The 28 press presets (profile Custom), then the 11 machine profiles (preset
// Custom), labelled "P<choice> <preset>" and "M<choice> <profile>" with the
// choosers' numbers and option labels.
std::vector<KalvSheetEntry> KalvAllLooksSheetEntries();

struct KalvSheetLayout {
    int tileWidth = 256;
    int tileHeight = 144;
    int columns = 6;
};

// Pixels around and between tiles, and the label band under each tile.
constexpr int kKalvSheetGap = 6;
constexpr int kKalvSheetLabelBand = 12;

// Renders one tile from a store holding the look; the tile must come back at
// the layout's tile size, premultiplied RGBA.
using KalvSheetTileRender = std::function<bool(KalvParamValueStore& store, KalvFrame& tile, std::string& error)>;

// Applies each entry's look to a fresh store (catalogue defaults), renders
// its tile and places it with its label. The sheet is opaque, premultiplied
// RGBA; tiles with alpha are shown over the sheet's background. False with a
// message naming the entry at the first failure.
bool KalvComposeContactSheet(const std::vector<KalvSheetEntry>& entries, const KalvSheetLayout& layout,
                             const KalvSheetTileRender& render, KalvFrame& sheet, std::string& error);

// Size of the sheet for a number of tiles.
void KalvContactSheetSize(int tiles, const KalvSheetLayout& layout, int& width, int& height);

// Peak bytes of making and writing a sheet of 8-bit PNG: the whole sheet with
// what writing it takes, beside one tile's render (any look, the halo
// included; `deviceCopies` for a device that keeps its own buffers, OpenCL).
uint64_t KalvContactSheetNeed(int tiles, const KalvSheetLayout& layout, bool deviceCopies);
