// Command line of kalvotype-render.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class KalvRenderBackend { Cpu, OpenCL };

// Runner: the pass runner directly. Ofx: the built OpenFX bundle in the
// stand-in host on a Metal queue, the product's own road.
enum class KalvRenderVia { Runner, Ofx };

struct KalvRenderOptions {
    std::string inputPath;   // empty: the built-in test card
    std::string outputPath;  // required unless only listing or asking for help
    int depth = 8;           // output PNG bits per channel: 8 or 16
    int cardWidth = 0;       // test card size; 0 = the default size
    int cardHeight = 0;
    KalvRenderBackend backend = KalvRenderBackend::Cpu;
    KalvRenderVia via = KalvRenderVia::Runner;  // --via runner|ofx
    std::string bundlePath;  // --bundle: the OpenFX bundle for --via ofx; empty = this build's
    std::vector<std::pair<std::string, std::string>> settings;  // --set name=value, in order
    int profileChoice = 1;   // --profile: machine profile chooser value, 1 = Custom
    int presetChoice = 1;    // --preset: press preset chooser value, 1 = Custom
    uint32_t seed = 0;       // --seed: shuffle seed, 0 = none
    float frameTimeSeconds = 0.0f;                              // --time: drives ink drift and drum animation
    int repeat = 1;                                             // frames rendered, for timing
    uint64_t maxMemory = 0;  // --max-memory in bytes; 0 = the machine's limit
    bool quiet = false;
    bool help = false;
    bool listParams = false;
};

// Parses argv[1..]. False with a message for unknown options, missing or
// malformed arguments. A missing --out is reported unless --help or
// --list-params was given.
bool KalvParseRenderOptions(int argc, const char* const* argv, KalvRenderOptions& options, std::string& error);

std::string KalvRenderUsage(const char* program);

const char* KalvRenderBackendName(KalvRenderBackend backend);
