// Renders one frame through the print passes: builds the kernel parameter
// block from a value store and runs Pass 1, Pass 2, the halo pair when the
// halo is on, and Pass 3 on the pass runner, one pass at a time so each can
// be reported and timed. Creation fails when the kernel build lacks any pass.
#pragma once

#include "KalvFrame.h"
#include "KalvParamValueStore.h"
#include "KalvRenderOptions.h"
#include "core/KalvotypeKernelParams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KalvPassRunner;

struct KalvPassReport {
    int index = 0;           // 1-based position in this frame's sequence
    int count = 0;           // passes in this frame's sequence
    const char* name = "";   // "Pass 1", "Pass 2", "Halo H", "Halo V", "Pass 3"
    double milliseconds = 0.0;
};
using KalvPassProgress = std::function<void(const KalvPassReport&)>;

class KalvFrameRenderer {
public:
    // threadCount 0 = every hardware thread (C++ back end).
    static std::unique_ptr<KalvFrameRenderer> Create(KalvRenderBackend backend, std::string& error,
                                                     unsigned threadCount = 0);
    ~KalvFrameRenderer();
    KalvFrameRenderer(const KalvFrameRenderer&) = delete;
    KalvFrameRenderer& operator=(const KalvFrameRenderer&) = delete;

    // Renders the whole of `source` into `destination` (resized to match).
    // False with a message when the parameters cannot be read or a pass fails.
    bool render(KalvParamValueStore& store, const KalvFrame& source, KalvFrame& destination,
                const KalvPassProgress& progress, std::string& error);

    // Whether a render with these parameters runs the halo pair, and so needs
    // its two buffers. False when the parameters cannot be read (render()
    // then reports why).
    static bool HaloRuns(KalvParamValueStore& store);

    // Bytes a render of a w x h frame with these parameters on this back end
    // needs, writing included (see KalvMemoryBudget.h).
    static uint64_t MemoryNeed(KalvParamValueStore& store, KalvRenderBackend backend, uint32_t width,
                               uint32_t height, int outputDepth);

    // Plate coverage that Pass 2 wrote in the last render (RGBA-sized, lanes = plates 1..4).
    const std::vector<float>& pass2Coverage() const { return pass2_; }

    KalvPassRunner& runner() { return *runner_; }

private:
    explicit KalvFrameRenderer(std::unique_ptr<KalvPassRunner> runner);

    std::unique_ptr<KalvPassRunner> runner_;
    // Window-sized intermediates, kept between frames.
    std::vector<float> pass1_, pass2_, haloH_, haloV_;
};

// The layout of a whole frame held as a KalvFrame: RGBA, pitch = width, origin 0.
KalvImageLayout KalvWholeFrameLayout(int width, int height);
