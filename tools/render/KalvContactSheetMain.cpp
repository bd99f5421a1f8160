// kalvotype-contact-sheet: renders the built-in test card, or a photograph,
// under each press preset and each machine profile and writes one labelled PNG.
// Exit status: 0 success, 1 a render or file failure, 2 a bad command line.
#include "KalvAlphaConvert.h"
#include "KalvAtomicFile.h"
#include "KalvContactSheet.h"
#include "KalvDecimal.h"
#include "KalvFrameRenderer.h"
#include "KalvFrameResize.h"
#include "KalvKernelLibraryNote.h"
#include "KalvMemoryBudget.h"
#include "KalvPng.h"
#include "KalvPngWithinBudget.h"
#include "KalvTestCard.h"
#include "KalvToolMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kProgram = "kalvotype-contact-sheet";

// Every error path returns through this: exit code 2 for the command line, 1 for render or file
// failures.
int Fail(int code, const std::string& message) { return KalvToolFail(kProgram, code, message); }

const char* kUsage =
    "Usage: kalvotype-contact-sheet --out FILE.png [--in PHOTO.png] [--size WxH] [--columns N]\n"
    "                               [--backend cpu|opencl] [-q]\n"
    "Renders the built-in test card, or a photograph, under each of the 28 press\n"
    "presets and the 11 machine profiles and writes them, labelled, as one PNG.\n"
    "\n"
    "  -o, --out FILE        output PNG\n"
    "  -i, --in FILE         a PNG to print instead of the test card; it is scaled to\n"
    "                        cover each tile, centred and cropped\n"
    "      --size WxH        size of each tile (default 256x144; with --in, 320 wide\n"
    "                        at the photograph's aspect)\n"
    "      --columns N       tiles per row (default 6)\n"
    "      --max-memory SIZE refuse a sheet or photograph that needs more memory than\n"
    "                        SIZE (bytes, or with K, M, G or T; default: what the\n"
    "                        machine has available)\n"
    "      --backend cpu|opencl\n"
    "  -q, --quiet           no progress lines\n"
    "  -h, --help            this text\n";

// Parses the whole command line before any work. It then opens the output, starts the back end,
// reads the memory limit, makes the source tile, renders the sheet and writes it as 8-bit PNG. Any
// step's failure returns at once.
int Run(int argc, char** argv) {
    std::string out, in;
    bool sizeGiven = false;
    uint64_t maxMemory = 0;  // 0: the machine's limit
    KalvSheetLayout layout;
    KalvRenderBackend backend = KalvRenderBackend::Cpu;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as this option's value and advances i; false when the option
        // is the last argument.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        const auto refused = [&](const std::string& rule, const std::string& v) {
            return Fail(2, arg + " must be " + rule + ", not '" + v + "'");
        };
        std::string v;
        const bool file = arg == "-o" || arg == "--out" || arg == "-i" || arg == "--in";
        const bool valued =
            file || arg == "--max-memory" || arg == "--size" || arg == "--columns" || arg == "--backend";
        // Values are fetched before dispatch, so a valued option at the end is refused in one
        // place, and its value is never read as another option.
        if (valued && !value(v)) return Fail(2, arg + (file ? " needs a file name" : " needs a value"));
        // Help returns at once, so options after it are not checked.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "-o" || arg == "--out") {
            // An explicitly empty value, as in --out "", is refused like a missing one.
            if (v.empty()) return Fail(2, arg + " needs a file name");
            out = v;
        } else if (arg == "-i" || arg == "--in") {
            if (v.empty()) return Fail(2, arg + " needs a file name");
            in = v;
        } else if (arg == "--max-memory") {
            if (!KalvParseByteSize(v, maxMemory))
                return refused("a number of bytes, optionally with K, M, G or T", v);
        } else if (arg == "--size") {
            sizeGiven = true;
            // Either x or X separates the sides: "320x180" gives 320 and 180, while "320" or
            // "320x" is refused.
            const size_t x = v.find_first_of("xX");
            if (x == std::string::npos || !KalvParseDecimalInt(v.substr(0, x), 16, 4096, layout.tileWidth) ||
                !KalvParseDecimalInt(v.substr(x + 1), 16, 4096, layout.tileHeight))
                return refused("WIDTHxHEIGHT with each side 16..4096", v);
        } else if (arg == "--columns") {
            // The upper bound equals the 39 looks, so the widest sheet is a single row.
            if (!KalvParseDecimalInt(v, 1, 39, layout.columns)) return refused("1..39", v);
        } else if (arg == "--backend") {
            if (v != "cpu" && v != "opencl") return refused("cpu or opencl", v);
            backend = v == "cpu" ? KalvRenderBackend::Cpu : KalvRenderBackend::OpenCL;
        } else {
            return Fail(2, "unknown option '" + arg + "' (see --help)");
        }
    }
    // Checked after the loop so --out may come anywhere on the line.
    if (out.empty()) return Fail(2, "no output file: give --out FILE.png (see --help)");
    // The output is opened before any work, so one that cannot be written is
    // refused first. A sheet written to standard output is all it carries;
    // progress lines go to standard error from here on.
    std::string error;
    KalvFileReplacement outputFile;
    if (!outputFile.Begin(out, error)) return Fail(1, error);

    const std::string note = KalvUnusedKernelLibraryNote(backend, KalvRenderVia::Runner);
    if (!note.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());

    // The back end starts first, so the stacks of its threads and the kernel
    // library it maps count against an address-space limit.
    std::unique_ptr<KalvFrameRenderer> renderer = KalvFrameRenderer::Create(backend, error);
    if (!renderer) return Fail(1, error);

    KalvMemoryLimit limit;
    // A maxMemory of 0 leaves the limit to what the machine has.
    if (!KalvToolMemoryLimit(maxMemory, limit, error)) return Fail(1, error);
    // The whole sheet is counted before its first tile: every tile's floats
    // live in the sheet until it is written.
    const std::vector<KalvSheetEntry> entries = KalvAllLooksSheetEntries();
    // A lambda because, with --in, the tile size is final only after the photograph is read. Each
    // path calls it once, after that point.
    const auto sheetFits = [&] {
        int width = 0, height = 0;
        KalvContactSheetSize(int(entries.size()), layout, width, height);
        const uint64_t need = KalvContactSheetNeed(int(entries.size()), layout, backend == KalvRenderBackend::OpenCL);
        return KalvCheckMemoryBudget("the contact sheet", uint32_t(width), uint32_t(height), need, limit, error);
    };

    KalvFrame card;
    if (in.empty()) {
        if (!sheetFits()) return Fail(1, error);
        card = KalvMakeTestCard(layout.tileWidth, layout.tileHeight);
    } else {
        KalvPngImage png;
        // The photograph is budgeted on its own first, since its size decides the default tile
        // height.
        if (!KalvReadPngWithinBudget(in, limit, nullptr, png, error)) return Fail(1, error);
        KalvFrame photo;
        KalvPngToPremultiplied(png, photo);
        // Drops the decoded samples before the sheet is allocated; only the float photo is kept.
        png = KalvPngImage();
        if (!sizeGiven) {
            layout.tileWidth = 320;
            // Height follows the photograph's aspect at 320 wide, clamped to the same 16..4096
            // that --size accepts.
            layout.tileHeight = std::min(4096, std::max(16, KalvHeightForAspect(photo, layout.tileWidth)));
        }
        if (!sheetFits()) return Fail(1, error);
        card = KalvResizeToCover(photo, layout.tileWidth, layout.tileHeight);
    }

    size_t done = 0;
    // Composing renders entries in order, so done indexes the entry whose tile has just rendered.
    // A failed render returns before done advances.
    const KalvSheetTileRender render = [&](KalvParamValueStore& store, KalvFrame& tile, std::string& err) {
        if (!renderer->render(store, card, tile, KalvPassProgress(), err)) return false;
        if (!quiet) std::printf("  %zu/%zu %s\n", done + 1, entries.size(), entries[done].label.c_str());
        ++done;
        return true;
    };
    KalvFrame sheet;
    if (!KalvComposeContactSheet(entries, layout, render, sheet, error)) return Fail(1, error);

    KalvPngImage png;
    // 8-bit, the depth KalvContactSheetNeed budgets for.
    if (!KalvPremultipliedToPng(sheet, 8, png, error)) return Fail(1, error);
    // Written through the replacement opened at the start, so a failure here leaves any existing
    // target as it was.
    if (!KalvWritePngFile(outputFile, png, error)) return Fail(1, error);
    if (!quiet) std::printf("wrote %s (%dx%d, %zu tiles)\n", out.c_str(), sheet.width, sheet.height, entries.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return KalvToolMain(kProgram, Run, argc, argv); }
