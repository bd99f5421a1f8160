/*
 * Turns the render tool's command line into KalvRenderOptions and builds its usage text. Each
 * argument is matched by key, and an option that takes a value gets it either inline after '=' or
 * from the next argument. Each value is range-checked as it is read, so the first bad one ends
 * parsing with a message. Once the loop has seen every argument, conflicting combinations are
 * refused and an output path is required unless help or the parameter list was asked for. The seed
 * bound comes from the catalogue's Shuffle Seed spec and is shared by the parser and the usage
 * text.
 */
#include "KalvRenderOptions.h"

#include "KalvDecimal.h"
#include "KalvMemoryBudget.h"
#include "KalvParamText.h"
#include "KalvTestCard.h"

namespace {

// Splits at the first 'x' or 'X', and both sides must be decimal integers in 1..16384. So
// "640x480" gives 640 and 480, while "640" has no separator and fails, and "0x480" fails on the
// zero width.
bool ParseSize(const std::string& text, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return KalvParseDecimalInt(text.substr(0, x), 1, 16384, width) &&
           KalvParseDecimalInt(text.substr(x + 1), 1, 16384, height);
}

// The catalogue's maximum for the Shuffle Seed control, cast to int. Both the --seed range check
// and the usage text read it from here.
int MaxSeed() { return int(KalvOfx::FindParamSpec(CatalogRow::shuffleSeed)->maxValue); }

}  // namespace

// Every backend other than OpenCL is named "cpu".
const char* KalvRenderBackendName(KalvRenderBackend backend) {
    return backend == KalvRenderBackend::OpenCL ? "opencl" : "cpu";
}

// Options are reset first, so the result reflects only this argv. argv[0], the program name, is
// skipped.
bool KalvParseRenderOptions(int argc, const char* const* argv, KalvRenderOptions& options, std::string& error) {
    options = KalvRenderOptions{};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string key = arg, inlineValue;
        bool hasInline = false;
        // Both this branch and the general one below split at the first '=', so a setting's value
        // keeps any later '=' characters.
        if (arg.rfind("--set=", 0) == 0) {
            // "--set=name=value": the value keeps its own '='.
            key = "--set";
            inlineValue = arg.substr(6);
            hasInline = true;
        } else if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            // Only arguments that begin with "--" can carry an inline value. So "-o=x" is an
            // unknown option, while "--help=x" becomes key "--help" and its value is ignored.
            key = arg.substr(0, arg.find('='));
            inlineValue = arg.substr(arg.find('=') + 1);
            hasInline = true;
        }
        // Returns the inline value when there is one; otherwise it consumes the following argument
        // by advancing i, so "--out a.png" uses two slots. A value-taking option at the end of the
        // line fails with "needs a value".
        auto next = [&](std::string& out) {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = key + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string value;
        if (key == "-h" || key == "--help") {
            options.help = true;
        } else if (key == "--list-params") {
            options.listParams = true;
        } else if (key == "-q" || key == "--quiet") {
            options.quiet = true;
        } else if (key == "-o" || key == "--out") {
            if (!next(options.outputPath)) return false;
            // An empty name can come from "--out=" or from an empty argument, and it is refused
            // here.
            if (options.outputPath.empty()) {
                error = "--out needs a file name";
                return false;
            }
        } else if (key == "-i" || key == "--in") {
            if (!next(options.inputPath)) return false;
            if (options.inputPath.empty()) {
                error = "--in needs a file name";
                return false;
            }
        } else if (key == "--depth") {
            if (!next(value)) return false;
            // Only the exact strings are accepted, so "08" and "16 " are refused.
            if (value != "8" && value != "16") {
                error = "--depth must be 8 or 16, not '" + value + "'";
                return false;
            }
            options.depth = value == "8" ? 8 : 16;
        } else if (key == "--size") {
            if (!next(value)) return false;
            // ParseSize writes straight into cardWidth and cardHeight. The check after the loop
            // treats a cardWidth above zero as a sign that --size was given.
            if (!ParseSize(value, options.cardWidth, options.cardHeight)) {
                error = "--size must be WIDTHxHEIGHT with each side 1..16384, not '" + value + "'";
                return false;
            }
        } else if (key == "--backend") {
            if (!next(value)) return false;
            if (value == "cpu") {
                options.backend = KalvRenderBackend::Cpu;
            } else if (value == "opencl") {
                options.backend = KalvRenderBackend::OpenCL;
            } else {
                error = "--backend must be cpu or opencl, not '" + value + "'";
                return false;
            }
        } else if (key == "--via") {
            if (!next(value)) return false;
            if (value == "runner") {
                options.via = KalvRenderVia::Runner;
            } else if (value == "ofx") {
                options.via = KalvRenderVia::Ofx;
            } else {
                error = "--via must be runner or ofx, not '" + value + "'";
                return false;
            }
        } else if (key == "--bundle") {
            if (!next(options.bundlePath)) return false;
            if (options.bundlePath.empty()) {
                error = "--bundle needs a path";
                return false;
            }
        } else if (key == "--set") {
            // Settings are kept in the order given, repeats included, and are only split here.
            // Names and values are resolved later, when the settings are applied to the parameter
            // store.
            if (!next(value)) return false;
            std::string name, text;
            if (!KalvSplitAssignment(value, name, text)) {
                error = "--set needs name=value, not '" + value + "'";
                return false;
            }
            options.settings.emplace_back(name, text);
        } else if (key == "--preset") {
            if (!next(value)) return false;
            // The range matches the Press Preset chooser's 29 entries, with 1 meaning Custom. The
            // profile below works the same way, over 12 entries.
            if (!KalvParseDecimalInt(value, 1, 29, options.presetChoice)) {
                error = "--preset must be 1..29 (1 = Custom), not '" + value + "'";
                return false;
            }
        } else if (key == "--profile") {
            if (!next(value)) return false;
            if (!KalvParseDecimalInt(value, 1, 12, options.profileChoice)) {
                error = "--profile must be 1..12 (1 = Custom), not '" + value + "'";
                return false;
            }
        } else if (key == "--seed") {
            if (!next(value)) return false;
            // Both roads take what the Shuffle Seed control holds.
            int seed = 0;
            // The seed is parsed as an int and then cast to uint32_t. The lower bound of 0 keeps
            // the cast from wrapping.
            if (!KalvParseDecimalInt(value, 0, MaxSeed(), seed)) {
                error = "--seed must be 0.." + std::to_string(MaxSeed()) + ", not '" + value + "'";
                return false;
            }
            options.seed = uint32_t(seed);
        } else if (key == "--time") {
            if (!next(value)) return false;
            double t = 0.0;
            // The range test only runs once the text has parsed as a number. The value is then
            // narrowed to float, so, for example, 0.1 is stored as the nearest float.
            if (!KalvParseDecimalReal(value, t) || t < 0.0 || t > 1e6) {
                error = "--time must be seconds from 0 to 1000000, not '" + value + "'";
                return false;
            }
            options.frameTimeSeconds = float(t);
        } else if (key == "--repeat") {
            if (!next(value)) return false;
            // A count of 1 renders once; the runner prints its mean-time summary only when the
            // count is above 1.
            if (!KalvParseDecimalInt(value, 1, 1000, options.repeat)) {
                error = "--repeat must be 1..1000, not '" + value + "'";
                return false;
            }
        } else if (key == "--max-memory") {
            if (!next(value)) return false;
            // Sizes may carry a K, M, G or T suffix, counted in powers of 1024.
            if (!KalvParseByteSize(value, options.maxMemory)) {
                error = "--max-memory must be a number of bytes, optionally with K, M, G or T (powers of 1024), "
                        "not '" + value + "'";
                return false;
            }
        } else {
            // The whole argument is quoted, so "--bogus=1" is reported exactly as it was typed.
            error = "unknown option '" + arg + "' (see --help)";
            return false;
        }
    }
    // These checks run after every argument has been read, so option order does not matter. For
    // example, both "--in a.png --size 64x64" and "--size 64x64 --in a.png" fail here.
    if (!options.inputPath.empty() && options.cardWidth > 0) {
        error = "--size sets the test card size and cannot be combined with --in";
        return false;
    }
    if (!options.bundlePath.empty() && options.via != KalvRenderVia::Ofx) {
        error = "--bundle is for --via ofx";
        return false;
    }
    // With --via ofx the frame is rendered by the plug-in rather than by the runner's backend, so
    // any backend other than cpu is refused.
    if (options.via == KalvRenderVia::Ofx && options.backend != KalvRenderBackend::Cpu) {
        error = "--via ofx renders on the plug-in's Metal road; --backend is for the runner";
        return false;
    }
    // Help and --list-params print their text and exit before the output is opened, so only they
    // may go without --out.
    if (options.outputPath.empty() && !options.help && !options.listParams) {
        error = "no output file: give --out FILE.png (see --help)";
        return false;
    }
    return true;
}

std::string KalvRenderUsage(const char* program) {
    // The default card size and the seed bound are built from the same constants the code uses, so
    // the text stays in step with them.
    const std::string size =
        std::to_string(kKalvTestCardDefaultWidth) + "x" + std::to_string(kKalvTestCardDefaultHeight);
    return std::string("Usage: ") + program +
           " --out FILE.png [options]\n"
           "Renders one frame through the Kalvotype print passes and writes it as a PNG.\n"
           "\n"
           "  -o, --out FILE        output PNG (RGBA, or RGB when every pixel is opaque)\n"
           "  -i, --in FILE         input PNG: 8 or 16 bit, grey or colour, with or without\n"
           "                        alpha (default: the built-in test card)\n"
           "      --size WxH        test card size (default " + size + ", a few seconds on cpu)\n"
           "      --depth 8|16      output bits per channel (default 8)\n"
           "      --backend cpu|opencl\n"
           "                        cpu: the C++ build of the kernels on a thread pool;\n"
           "                        opencl: the OpenCL build on the first OpenCL device\n"
           "      --via runner|ofx  runner (default): the pass runner directly; ofx: through\n"
           "                        the built OpenFX bundle in the stand-in host on a Metal\n"
           "                        queue, with the look applied as a user edits it\n"
           "      --bundle PATH     the OpenFX bundle folder or binary for --via ofx\n"
           "                        (default: the one this build made)\n"
           "      --set NAME=VALUE  set a parameter by catalogue name (repeatable); other\n"
           "                        parameters keep their catalogue defaults. Values:\n"
           "                          numbers in catalogue units (angles in degrees, most\n"
           "                          strengths 0..100), e.g. --set haloRadius=4\n"
           "                          choices as 1-based option numbers or option labels,\n"
           "                          e.g. --set paperType=3 or --set paperType=\"Cotton Rag\"\n"
           "                          booleans 0 or 1; colours #RRGGBB or r,g,b (0..255)\n"
           "      --profile N       apply machine profile N (1..12 as in the Machine Profile\n"
           "                        chooser; 1 = Custom)\n"
           "      --preset N        apply press preset N over it (1..29 as in the Press Preset\n"
           "                        chooser; 1 = Custom)\n"
           "      --seed S          then shuffle with seed S, 0.." + std::to_string(MaxSeed()) +
           " as the Shuffle Seed\n"
           "                        control holds (0 = no shuffle); --set values are\n"
           "                        applied last and override the look\n"
           "      --list-params     list the parameters --set accepts, with defaults and ranges\n"
           "      --time SECONDS    frame time (ink drift, drum animation; default 0)\n"
           "      --repeat N        render the frame N times and report the mean time\n"
           "      --max-memory SIZE refuse frames that need more memory than SIZE (bytes, or\n"
           "                        with K, M, G or T); default: the machine's available\n"
           "                        memory, or the address-space limit (ulimit -v) or the\n"
           "                        cgroup's memory limit (a container's), if lower\n"
           "  -q, --quiet           no progress lines\n"
           "  -h, --help            this text\n";
}
