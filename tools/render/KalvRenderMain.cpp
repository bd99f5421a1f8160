// kalvotype-render: renders a PNG through the Kalvotype print passes.
// Exit status: 0 success, 1 a render or file failure, 2 a bad command line.
#include "KalvAlphaConvert.h"
#include "KalvAtomicFile.h"
#include "KalvFrameRenderer.h"
#include "KalvKernelLibraryNote.h"
#include "KalvParamSettings.h"
#include "KalvParamValueStore.h"
#include "KalvMemoryBudget.h"
#include "KalvOfxFrameRenderer.h"
#include "KalvPng.h"
#include "KalvPngWithinBudget.h"
#include "KalvRenderOptions.h"
#include "KalvStoreParamWriter.h"
#include "KalvTestCard.h"
#include "KalvToolMain.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kProgram = "kalvotype-render";

int Fail(int code, const std::string& message) { return KalvToolFail(kProgram, code, message); }

// A note, not an error: the road renders a right picture, only not with the
// kernel library the environment names.
void NoteUnusedKernelLibrary(const KalvRenderOptions& options) {
    const std::string note = KalvUnusedKernelLibraryNote(options.backend, options.via);
    if (note.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
}

void PrintPass(const KalvPassReport& report) {
    std::printf("  [%d/%d] %-7s %9.1f ms\n", report.index, report.count, report.name, report.milliseconds);
    std::fflush(stdout);
}

// The source frame, refused before any frame-sized allocation when reading it
// or rendering it would need more memory than the limit.
bool LoadSource(const KalvRenderOptions& options, KalvParamValueStore& store, const KalvMemoryLimit& limit,
                KalvFrame& source, std::string& error) {
    const KalvNeedForSize renderNeed = [&](uint32_t width, uint32_t height) {
        return KalvFrameRenderer::MemoryNeed(store, options.backend, width, height, options.depth);
    };
    if (options.inputPath.empty()) {
        const int w = options.cardWidth > 0 ? options.cardWidth : kKalvTestCardDefaultWidth;
        const int h = options.cardHeight > 0 ? options.cardHeight : kKalvTestCardDefaultHeight;
        if (!KalvCheckMemoryBudget("the test card", uint32_t(w), uint32_t(h), renderNeed(uint32_t(w), uint32_t(h)),
                                   limit, error))
            return false;
        source = KalvMakeTestCard(w, h);
        if (!options.quiet) std::printf("source: built-in test card %dx%d\n", w, h);
        return true;
    }
    KalvPngImage png;
    KalvPngSourceFormat format;
    if (!KalvReadPngWithinBudget(options.inputPath, limit, renderNeed, png, error, &format)) return false;
    KalvPngToPremultiplied(png, source);
    if (!options.quiet)
        std::printf("source: %s %ux%u, %d-bit %s%s\n", options.inputPath.c_str(), png.width, png.height,
                    format.bitDepth, format.hasColour ? "colour" : "grey", format.hasAlpha ? " with alpha" : "");
    return true;
}

int Run(int argc, char** argv) {
    KalvRenderOptions options;
    std::string error;
    if (!KalvParseRenderOptions(argc, argv, options, error)) return Fail(2, error);
    if (options.help) {
        std::fputs(KalvRenderUsage(kProgram).c_str(), stdout);
        return 0;
    }
    if (options.listParams) {
        std::fputs(KalvDescribeSettableParams().c_str(), stdout);
        return 0;
    }
    // The output is opened before any work, so one that cannot be written is
    // refused first. A PNG written to standard output is all it carries;
    // progress lines go to standard error from here on.
    KalvFileReplacement outputFile;
    if (!outputFile.Begin(options.outputPath, error)) return Fail(1, error);

    NoteUnusedKernelLibrary(options);

    KalvParamValueStore store;
    const KalvLookChoice look{options.profileChoice, options.presetChoice, options.seed};
    if (!KalvApplyLook(look, store, error)) return Fail(1, error);
    if (!KalvApplyParamSettings(options.settings, store, error)) return Fail(2, error);
    store.setFrameTimeSeconds(options.frameTimeSeconds);

    // The back end starts first, so the memory it maps counts against the limit.
    // Through the OpenFX bundle the plug-in applies the look itself, from the
    // user's edits; the store above only checked the options.
    std::unique_ptr<KalvFrameRenderer> renderer;
    std::unique_ptr<KalvOfxFrameRenderer> ofxRenderer;
    if (options.via == KalvRenderVia::Ofx) {
        ofxRenderer = KalvOfxFrameRenderer::Create(options.bundlePath, error);
        if (!ofxRenderer || !ofxRenderer->applyLook(look, error) ||
            !ofxRenderer->applySettings(options.settings, error))
            return Fail(1, error);
    } else {
        renderer = KalvFrameRenderer::Create(options.backend, error);
        if (!renderer) return Fail(1, error);
    }
    KalvMemoryLimit limit;
    if (!KalvToolMemoryLimit(options.maxMemory, limit, error)) return Fail(1, error);

    KalvFrame source;
    if (!LoadSource(options, store, limit, source, error)) return Fail(1, error);

    KalvFrame output;
    double totalMs = 0.0, steadyMs = 0.0;
    // Per-pass time of the frames after the first, which pays for first-touch allocation.
    struct PassTotal {
        const char* name;
        double ms;
    } passTotals[5] = {};
    int passCount = 0;
    auto accumulate = [&](const KalvPassReport& r) {
        if (r.index < 1 || r.index > 5) return;
        passCount = r.count;
        passTotals[r.index - 1].name = r.name;
        passTotals[r.index - 1].ms += r.milliseconds;
    };
    for (int frame = 1; frame <= options.repeat; ++frame) {
        // Pass lines for the first frame only; later frames are timing runs.
        const bool report = !options.quiet && frame == 1;
        if (report && ofxRenderer)
            std::printf("rendering %dx%d through kalvotype.ofx on Metal (%s)\n", source.width, source.height,
                        ofxRenderer->deviceName().c_str());
        else if (report)
            std::printf("rendering %dx%d on %s\n", source.width, source.height,
                        KalvRenderBackendName(options.backend));
        KalvPassProgress progress;
        if (report) progress = PrintPass;
        if (frame > 1) progress = accumulate;
        const auto start = std::chrono::steady_clock::now();
        const bool rendered = ofxRenderer ? ofxRenderer->render(source, options.frameTimeSeconds, output, error)
                                          : renderer->render(store, source, output, progress, error);
        if (!rendered) return Fail(1, error);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalMs += ms;
        if (frame > 1) steadyMs += ms;
        if (!options.quiet) std::printf("frame %d: %.1f ms\n", frame, ms);
    }
    if (!options.quiet && options.repeat > 1) {
        const int steadyFrames = options.repeat - 1;
        std::printf("mean time per frame: %.1f ms over %d frames, %.1f ms without the first\n",
                    totalMs / options.repeat, options.repeat, steadyMs / steadyFrames);
        for (int i = 0; i < passCount; ++i)
            std::printf("  %-7s %9.1f ms  %5.1f %%\n", passTotals[i].name, passTotals[i].ms / steadyFrames,
                        steadyMs > 0.0 ? 100.0 * passTotals[i].ms / steadyMs : 0.0);
    }

    // The pass buffers and the source go before the PNG is built, which keeps
    // the peak to the larger of the render and the write.
    if (ofxRenderer && !options.quiet) std::printf("plug-in status: %s\n", ofxRenderer->renderStatus().c_str());
    renderer.reset();
    ofxRenderer.reset();
    source = KalvFrame();

    KalvPngImage png;
    if (!KalvPremultipliedToPng(output, options.depth, png, error)) return Fail(1, error);
    if (!KalvWritePngFile(outputFile, png, error)) return Fail(1, error);
    if (!options.quiet) std::printf("wrote %s (%d-bit)\n", options.outputPath.c_str(), options.depth);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return KalvToolMain(kProgram, Run, argc, argv); }
