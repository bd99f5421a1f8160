/*
 * Runs one frame through a fixed chain of kernel passes on a KalvPassRunner. Create starts the
 * runner for the chosen back end. render builds the kernel parameter block from the value store
 * and sizes the intermediate buffers. It then runs Pass 1, Pass 2, the optional halo pair and Pass
 * 3 in that order, each reading the buffer the one before wrote. The buffers pass1_, pass2_,
 * haloH_ and haloV_ persist between calls and are resized only when the frame size needs it.
 * HaloRuns and MemoryNeed predict the halo decision and the memory a render will take, using the
 * same parameter build and halo test.
 */
#include "KalvFrameRenderer.h"

#include "KalvMemoryBudget.h"

#include "core/KalvHaloKernelValues.h"
#include "core/KalvKernelParamBuilder.h"
#include "core/KalvPassArgs.h"
#include "core/KalvotypeConstants.h"
#include "platform/gpu/KalvPassRunner.h"

#include <chrono>
#include <new>

namespace {

KalvBackend RunnerBackend(KalvRenderBackend backend) {
    return backend == KalvRenderBackend::OpenCL ? KalvBackend::OpenCL : KalvBackend::Cpp;
}

// Each pixel is four floats, so the pixel count handed to the runner is the float count divided by
// 4.
KalvHostImage In(const std::vector<float>& pixels, int pitch) { return {pixels.data(), pixels.size() / 4, pitch}; }
KalvHostImageOut Out(std::vector<float>& pixels, int pitch) { return {pixels.data(), pixels.size() / 4, pitch}; }

}  // namespace

KalvImageLayout KalvWholeFrameLayout(int width, int height) {
    KalvImageLayout layout{};
    layout.width = width;
    layout.height = height;
    layout.in16f = 0;
    layout.pixelLayout = 2;  // RGBA, the order KalvFrame holds
    layout.srcPitch = width;
    layout.dstPitch = width;
    layout.fullWidth = width;
    layout.fullHeight = height;
    return layout;
}

std::unique_ptr<KalvFrameRenderer> KalvFrameRenderer::Create(KalvRenderBackend backend, std::string& error,
                                                             unsigned threadCount) {
    KalvRunnerOptions options;
    options.backend = RunnerBackend(backend);
    options.threadCount = threadCount;
    KalvStatus status;
    std::unique_ptr<KalvPassRunner> runner = KalvPassRunner::Create(options, &status);
    if (!runner) {
        error = std::string("cannot start the ") + KalvRenderBackendName(backend) + " back end: " + status.message;
        return nullptr;
    }
    return std::unique_ptr<KalvFrameRenderer>(new KalvFrameRenderer(std::move(runner)));
}

namespace {

// Both the radius and the intensity must exceed the epsilon; if either is near zero, the halo pair
// is skipped.
bool HaloOn(const KalvotypeKernelParams_t& params) {
    return params.haloRadius > KALV_HALO_EPSILON && params.haloIntensity > KALV_HALO_EPSILON;
}

}  // namespace

bool KalvFrameRenderer::HaloRuns(KalvParamValueStore& store) {
    KalvotypeKernelParams_t params;
    // The read-failure state is cleared on both sides of the probe, so an earlier failure cannot
    // affect the probe and a failed probe leaves nothing behind for render() to report.
    store.clearReadFailure();
    // A 1x1 layout is enough here because only the halo radius and intensity are looked at
    // afterwards.
    const bool read = KalvBuildKernelParams(store, KalvWholeFrameLayout(1, 1), &params);
    store.clearReadFailure();
    return read && HaloOn(params);
}

uint64_t KalvFrameRenderer::MemoryNeed(KalvParamValueStore& store, KalvRenderBackend backend, uint32_t width,
                                       uint32_t height, int outputDepth) {
    return KalvFrameRenderNeed(width, height, HaloRuns(store), backend == KalvRenderBackend::OpenCL, outputDepth);
}

KalvFrameRenderer::KalvFrameRenderer(std::unique_ptr<KalvPassRunner> runner) : runner_(std::move(runner)) {}

KalvFrameRenderer::~KalvFrameRenderer() = default;

bool KalvFrameRenderer::render(KalvParamValueStore& store, const KalvFrame& source, KalvFrame& destination,
                               const KalvPassProgress& progress, std::string& error) {
    const int w = source.width, h = source.height;
    // The source buffer must hold exactly w*h*4 floats; a 4x3 frame, for example, needs 48.
    if (w <= 0 || h <= 0 || source.rgba.size() != size_t(w) * size_t(h) * 4) {
        error = "the source frame is empty or inconsistent";
        return false;
    }
    KalvotypeKernelParams_t params;
    store.clearReadFailure();
    // Because the failure state was cleared just before, the text reported on failure comes from
    // this build.
    if (!KalvBuildKernelParams(store, KalvWholeFrameLayout(w, h), &params)) {
        error = store.readFailureText();
        return false;
    }

    const unsigned uw = unsigned(w), uh = unsigned(h);
    // The halo pair runs when both halo controls are on, as in the plug-ins.
    const bool haloOn = HaloOn(params);

    const size_t floats = size_t(w) * size_t(h) * 4;
    try {
        // Sized once and reused; a pass writes every pixel of its buffer.
        pass1_.resize(floats);
        pass2_.resize(floats);
        // The halo buffers are resized only when the halo runs; otherwise they keep whatever size
        // they last had.
        if (haloOn) {
            haloH_.resize(floats);
            haloV_.resize(floats);
        }
        // destination is replaced only when its size differs, so a matching frame's storage is
        // reused and overwritten.
        if (destination.width != w || destination.height != h || destination.rgba.size() != floats)
            destination = KalvFrame(w, h);
    } catch (const std::bad_alloc&) {
        error = "out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " frame";
        return false;
    }

    KalvPass1Args a1;
    KalvPass2Args a2;
    KalvPass3Args a3;
    // Both pitches are w because every buffer is packed row after row.
    KalvBuildPass1Args(&params, w, w, uw, uh, &a1);
    KalvBuildPass2Args(&params, w, w, uw, uh, &a2);
    KalvBuildPass3Args(&params, w, w, w, w, uw, uh, &a3);

    // The two halo steps differ only in direction: (1,0) runs along rows and (0,1) along columns,
    // both at the same radius.
    KalvHaloKernelValues haloH{w, w, params.in16f, uw, uh, 1.0f, 0.0f, params.haloRadius};
    KalvHaloKernelValues haloV{w, w, params.in16f, uw, uh, 0.0f, 1.0f, params.haloRadius};

    // These point straight into the frames' storage, which was sized above, so the passes read and
    // write the frames in place.
    const KalvHostImage frameIn{source.rgba.data(), size_t(w) * size_t(h), w};
    const KalvHostImageOut frameOut{destination.rgba.data(), size_t(w) * size_t(h), w};

    struct Step {
        const char* name;
        std::function<KalvStatus()> run;
    };
    // At most five steps are stored: two passes, the optional halo pair and Pass 3. count tracks
    // how many were added.
    Step steps[5];
    int count = 0;
    // The lambdas capture locals by reference, which holds because they run only in the loop
    // below, inside this call.
    steps[count++] = Step{"Pass 1", [&] { return runner_->RunPass1(a1, frameIn, Out(pass1_, w)); }};
    steps[count++] = Step{"Pass 2", [&] { return runner_->RunPass2(a2, In(pass1_, w), Out(pass2_, w)); }};
    if (haloOn) {
        steps[count++] = Step{"Halo H", [&] { return runner_->RunHalo(haloH, In(pass2_, w), Out(haloH_, w)); }};
        steps[count++] = Step{"Halo V", [&] { return runner_->RunHalo(haloV, In(haloH_, w), Out(haloV_, w)); }};
    }
    // Without the halo, Pass 3's halo input is bound to the pass-2 buffer, as the plug-ins do.
    steps[count++] = Step{"Pass 3", [&] {
                              // Pass 3 reads the Pass 2 result, the original source and the halo
                              // result, and writes the final frame.
                              return runner_->RunPass3(a3, In(pass2_, w), frameIn,
                                                       In(haloOn ? haloV_ : pass2_, w), frameOut);
                          }};

    // Steps must run in order, since each one reads the buffer the previous one wrote.
    for (int i = 0; i < count; ++i) {
        KalvPassReport report;
        report.index = i + 1;
        report.count = count;
        report.name = steps[i].name;
        const auto start = std::chrono::steady_clock::now();
        const KalvStatus status = steps[i].run();
        // The first failing step ends the frame: later steps do not run, and the failed step sends
        // no progress report.
        if (!status) {
            error = std::string(steps[i].name) + " failed: " + status.message;
            return false;
        }
        // The timing covers only the step's run call, not the setup done before the loop.
        report.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (progress) progress(report);
    }
    return true;
}
