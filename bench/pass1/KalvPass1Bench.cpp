// Pass 1 (tone and colour separation) throughput per back end and per
// separation, in megapixels per second, at 1920x1080 and 3840x2160:
//   Pass1/<config>  one Pass 1 dispatch on buffers already on the device
//   CopyFloor       a plain float4 copy of one window-sized buffer on the
//                   same device: the memory-bandwidth floor
// Configurations: CMYK, spot greedy, spot balanced (the joint fit: four
// sweeps of up to seven updates) and CMYK with line art (four more source
// reads per pixel). Tone controls are off their rest values so the HSV round
// trip and the sRGB decode are measured too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/KalvBenchSupport.h"
#include "platform/gpu/KalvCppDevice.h"
#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvOpenCLDevice.h"
#include "platform/gpu/KalvPassRunner.h"

namespace {

using Resolution = KalvBenchResolution;

enum class Config { Cmyk, SpotGreedy, SpotBalanced, CmykLineArt };
constexpr Config kConfigs[] = {Config::Cmyk, Config::SpotGreedy, Config::SpotBalanced, Config::CmykLineArt};

const char* ConfigName(Config c)
{
    switch (c) {
    case Config::SpotGreedy: return "spot-greedy";
    case Config::SpotBalanced: return "spot-balanced";
    case Config::CmykLineArt: return "cmyk-lineart";
    case Config::Cmyk: break;
    }
    return "cmyk";
}

// One back end at one resolution with the source on the device. Only one is
// alive at a time (a 4K set is a few hundred megabytes).
struct Bench {
    KalvBackend backend = KalvBackend::Cpp;
    int width = 0, height = 0;
    std::vector<float> source, destination;
    std::unique_ptr<KalvDevice> device;
    std::string error;
};
std::unique_ptr<Bench> g_bench;

// Ramps, hard-edged checks (so line art finds edges) and a soft alpha band,
// premultiplied RGBA.
void FillSource(std::vector<float>& px, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float a = v < 0.1f ? v * 10.0f : 1.0f;
            const float edge = ((x / 64 + y / 64) & 1) ? 0.15f : 0.0f;
            float* p = &px[((size_t)y * w + x) * 4];
            p[0] = a * (u * 0.85f + edge);
            p[1] = a * (v * 0.8f + edge);
            p[2] = a * (1.0f - u) * 0.7f;
            p[3] = a;
        }
}

Bench* Get(KalvBackend backend, const Resolution& res)
{
    if (g_bench && g_bench->backend == backend && g_bench->width == res.width) return g_bench.get();
    g_bench.reset();
    auto b = std::make_unique<Bench>();
    b->backend = backend;
    b->width = res.width;
    b->height = res.height;
    const size_t pixels = (size_t)res.width * res.height;
    b->source.assign(pixels * 4, 0.0f);
    b->destination.assign(pixels * 4, 0.0f);
    FillSource(b->source, res.width, res.height);
    KalvStatus st;
    b->device = backend == KalvBackend::Cpp ? KalvCreateCppDevice("", 0, &st) : KalvCreateOpenCLDevice(false, &st);
    if (!b->device) {
        b->error = st.message;
    } else {
        const size_t bytes = pixels * 16;
        st = b->device->BindSource(KalvSlot::Source0, b->source.data(), bytes);
        if (st) st = b->device->BindDestination(KalvSlot::Destination, b->destination.data(), bytes, false);
        if (st) st = b->device->EnsureScratch(KalvSlot::Pass1, bytes);
        if (st) st = b->device->Finish();
        if (!st) b->error = st.message;
    }
    g_bench = std::move(b);
    return g_bench.get();
}

KalvPass1Args MakeArgs(int width, int height, Config config)
{
    KalvPass1Args a{};
    const float inks[4][3] = {{0.0f, 0.6f, 0.9f}, {0.9f, 0.1f, 0.5f}, {1.0f, 0.9f, 0.0f}, {0.1f, 0.1f, 0.1f}};
    float* spot[4] = {a.spotInk0, a.spotInk1, a.spotInk2, a.spotInk3};
    for (int i = 0; i < 4; ++i) {
        spot[i][0] = inks[i][0];
        spot[i][1] = inks[i][1];
        spot[i][2] = inks[i][2];
        spot[i][3] = 1.0f;
    }
    const bool spotMode = config == Config::SpotGreedy || config == Config::SpotBalanced;
    a.inSrcPitch = width;
    a.inDstPitch = width;
    a.inWidth = (uint32_t)width;
    a.inHeight = (uint32_t)height;
    a.contrast = 10.0f;
    a.hueDeg = 5.0f;
    a.saturation = 10.0f;
    a.gamma = 1.2f;
    a.enrichDarkTones = 0.3f;
    a.colorMode = spotMode ? 2 : 1;
    a.spotPlateCount = 4;
    a.magZoom = 1.0f;
    a.magCenterX = 0.5f;
    a.magCenterY = 0.5f;
    a.colorSpaceMode = 2;
    a.spotSeparationMode = config == Config::SpotBalanced ? 2 : 1;
    a.lineArtPlate = config == Config::CmykLineArt ? 2 : 1;
    a.lineArtThreshold = 0.4f;
    a.lineArtStrength = config == Config::CmykLineArt ? 1.0f : 0.0f;
    a.hostPixelLayout = 2;
    a.inFullWidth = (uint32_t)width;
    a.inFullHeight = (uint32_t)height;
    return a;
}

void BM_Pass1(benchmark::State& state, KalvBackend backend, Resolution res, Config config)
{
    Bench* b = Get(backend, res);
    if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
    const KalvPass1Args args = MakeArgs(b->width, b->height, config);
    static const KalvSlot kSlots[] = {KalvSlot::Source0, KalvSlot::Pass1};
    for (auto _ : state) {
        KalvStatus st = b->device->Dispatch(KalvKernelId::Pass1, kSlots, &args, KalvBenchGrid(b->width), KalvBenchGrid(b->height));
        if (st) st = b->device->Finish();
        if (!st) return state.SkipWithError(st.message.c_str());
    }
    KalvSetMegapixelRate(state, b->width, b->height);
}

void BM_CopyFloor(benchmark::State& state, KalvBackend backend, Resolution res)
{
    Bench* b = Get(backend, res);
    if (!b->error.empty()) return state.SkipWithError(b->error.c_str());
    KalvRunCopyFloor(state, *b->device, KalvSlot::Source0, KalvSlot::Pass1, b->width, b->height);
}

void RegisterAll()
{
    for (KalvBackend backend : kKalvBenchBackends) {
        const std::string be = KalvBenchBackendName(backend);
        for (const Resolution& res : kKalvBenchResolutions) {
            const std::string suffix = "/" + be + "/" + res.name;
            KalvTuneBenchmark(benchmark::RegisterBenchmark(("CopyFloor" + suffix).c_str(), BM_CopyFloor, backend, res));
            for (Config c : kConfigs)
                KalvTuneBenchmark(benchmark::RegisterBenchmark((std::string("Pass1/") + ConfigName(c) + suffix).c_str(), BM_Pass1,
                                                  backend, res, c));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
  return KalvRunBenchmarks(argc, argv, RegisterAll, [] { g_bench.reset(); });
}
