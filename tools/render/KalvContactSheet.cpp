/*
 * Lists the looks for a contact sheet, works out the sheet's size and memory need, and composes it
 * tile by tile. Composing fills the sheet with the background. Then, for each entry, it applies
 * the look to a fresh store, asks the caller's render callback for a tile, lays the tile over the
 * background and draws its label in a white band beneath. Tiles fill rows left to right, and the
 * first failing entry stops the whole sheet.
 */
#include "KalvContactSheet.h"

#include "KalvBitmapFont.h"
#include "KalvMemoryBudget.h"
#include "core/KalvMachineProfiles.h"
#include "core/KalvParamSpec.h"
#include "core/KalvPresets.h"

namespace {

constexpr float kBackground[3] = {0.82f, 0.82f, 0.80f};
constexpr float kLabelBand[3] = {1.0f, 1.0f, 1.0f};
constexpr float kLabelInk[3] = {0.08f, 0.08f, 0.10f};

// Option `choice` (1-based) of a '|'-separated options text.
std::string OptionLabel(const char* options, int choice) {
    std::string all = options ? options : "";
    size_t start = 0;
    // Skips choice - 1 separators. With "A|B|C", choice 2 gives "B"; a choice past the last option
    // gives "?".
    for (int i = 1; i < choice; ++i) {
        start = all.find('|', start);
        if (start == std::string::npos) return "?";
        ++start;
    }
    // For the last option find returns npos, so the length exceeds what is left and substr takes
    // the rest of the text.
    return all.substr(start, all.find('|', start) - start);
}

void Fill(KalvFrame& frame, int x0, int y0, int w, int h, const float rgb[3]) {
    // Clipped only at the right and bottom edges; every call here passes a non-negative corner.
    for (int y = y0; y < y0 + h && y < frame.height; ++y) {
        for (int x = x0; x < x0 + w && x < frame.width; ++x) {
            float* p = frame.pixel(x, y);
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = 1.0f;
        }
    }
}

}  // namespace

std::vector<KalvSheetEntry> KalvAllLooksSheetEntries() {
    std::vector<KalvSheetEntry> entries;
    const char* presets = KalvOfx::FindParamSpec(CatalogRow::preset)->options;
    const char* profiles = KalvOfx::FindParamSpec(CatalogRow::machineProfile)->options;
    // Choices run from 2 to count + 1, so each entry holds the other chooser at choice 1 and the
    // third field at 0.
    for (int choice = 2; choice < 2 + int(kKalvPresetCount); ++choice)
        entries.push_back({{1, choice, 0}, "P" + std::to_string(choice) + " " + OptionLabel(presets, choice)});
    for (int choice = 2; choice < 2 + int(kKalvMachineProfileCount); ++choice)
        entries.push_back(
            {{choice, 1, 0}, "M" + std::to_string(choice) + " " + OptionLabel(profiles, choice)});
    return entries;
}

void KalvContactSheetSize(int tiles, const KalvSheetLayout& layout, int& width, int& height) {
    const int columns = layout.columns > 0 ? layout.columns : 1;
    // Rows round up. With 39 tiles at the default 256x144 and 6 columns, there are 7 rows, and the
    // sheet is 6 + 6 * 262 = 1578 wide and 6 + 7 * 162 = 1140 high.
    const int rows = (tiles + columns - 1) / columns;
    width = kKalvSheetGap + columns * (layout.tileWidth + kKalvSheetGap);
    height = kKalvSheetGap + rows * (layout.tileHeight + kKalvSheetLabelBand + kKalvSheetGap);
}

uint64_t KalvContactSheetNeed(int tiles, const KalvSheetLayout& layout, bool deviceCopies) {
    int width = 0, height = 0;
    KalvContactSheetSize(tiles, layout, width, height);
    // Only one tile's render is counted, beside the whole sheet and the cost of writing it: tiles
    // are rendered one at a time into the same frame.
    const uint64_t tile = KalvFrameRenderNeed(uint32_t(layout.tileWidth), uint32_t(layout.tileHeight), true,
                                              deviceCopies, 8);
    return KalvFrameWriteNeed(uint32_t(width), uint32_t(height), 8) + tile;
}

bool KalvComposeContactSheet(const std::vector<KalvSheetEntry>& entries, const KalvSheetLayout& layout,
                             const KalvSheetTileRender& render, KalvFrame& sheet, std::string& error) {
    if (layout.tileWidth < 1 || layout.tileHeight < 1 || layout.columns < 1) {
        error = "contact sheet: tile size and columns must be positive";
        return false;
    }
    int width = 0, height = 0;
    KalvContactSheetSize(int(entries.size()), layout, width, height);
    sheet = KalvFrame(width, height);
    // Alpha 1 everywhere keeps the gaps and the empty cells of the last row opaque too.
    Fill(sheet, 0, 0, width, height, kBackground);

    KalvFrame tile;
    for (size_t i = 0; i < entries.size(); ++i) {
        const KalvSheetEntry& entry = entries[i];
        // A fresh store per entry, so nothing set by one look carries into the next.
        KalvParamValueStore store;
        if (!KalvApplyLook(entry.look, store, error)) {
            error = entry.label + ": " + error;
            return false;
        }
        if (!render(store, tile, error)) {
            error = entry.label + ": " + error;
            return false;
        }
        // The placement below assumes the layout's tile size for the cell it writes into.
        if (tile.width != layout.tileWidth || tile.height != layout.tileHeight) {
            error = entry.label + ": the tile came back at the wrong size";
            return false;
        }
        // Entry i sits at column i % columns and row i / columns. With 6 columns and default
        // tiles, entry 7 is column 1, row 1, at x0 = 6 + 262 = 268.
        const int x0 = kKalvSheetGap + int(i % size_t(layout.columns)) * (layout.tileWidth + kKalvSheetGap);
        const int y0 =
            kKalvSheetGap + int(i / size_t(layout.columns)) * (layout.tileHeight + kKalvSheetLabelBand + kKalvSheetGap);
        for (int y = 0; y < tile.height; ++y) {
            for (int x = 0; x < tile.width; ++x) {
                const float* s = tile.pixel(x, y);
                float* d = sheet.pixel(x0 + x, y0 + y);
                const float under = 1.0f - s[3];  // premultiplied "over" the background
                // An opaque tile pixel replaces the background, and a fully transparent one leaves
                // it as it was.
                for (int c = 0; c < 3; ++c) d[c] = s[c] + under * kBackground[c];
                d[3] = 1.0f;
            }
        }
        Fill(sheet, x0, y0 + layout.tileHeight, layout.tileWidth, kKalvSheetLabelBand, kLabelBand);
        // The label is inset 3 pixels, centred in the band ((12 - 7) / 2 = 2 rows down) and
        // clipped to the tile width less 6.
        KalvDrawText(sheet, x0 + 3, y0 + layout.tileHeight + (kKalvSheetLabelBand - kKalvGlyphHeight) / 2,
                     entry.label, kLabelInk, 1, layout.tileWidth - 6);
    }
    return true;
}
