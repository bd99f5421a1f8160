// Measures the C++ kernel build pass by pass on the test card: wall time and
// core-seconds (user + system time of the whole process) per pass and per
// frame, and a digest of every pass's output so two builds of the kernel
// library can be compared bit for bit from the command line. Small frames
// with --frames 1 suit an instruction count under callgrind.
//
//   kalv_cpu_road_probe [--width 1920] [--height 1080] [--threads 0]
//                       [--frames 3] [--look default|halo|screen2..screen7]
//                       [--library path/to/Kalvotype_Kernel.metallib]
//                       [--backend cpp|opencl]
//                       [--full-width W --full-height H]  (the window centred
//                       in a larger frame: 1080p cell sizes on a small window)
//                       [--max-memory SIZE]
//
// An option it does not know, or a look, size or thread count it cannot run,
// is refused with a message naming it (exit 2); --help prints the usage.
// Before anything frame-sized is allocated, what the window needs is counted
// against the render tool's memory limit (what the machine, ulimit -v and the
// cgroup leave, or --max-memory); a window that needs more is refused with
// the need and the limit (exit 1). Standard output that cannot be written
// fails the probe (exit 1).
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvPassRunner.h"
#include "platform/os/KalvStandardOutput.h"
#include "tests/gpu/KalvDefaultParams.h"
#include "tools/render/KalvMemoryBudget.h"
#include "tools/render/KalvTestCard.h"

namespace {

struct Options {
  int width = 1920;
  int height = 1080;
  unsigned threads = 0;
  int frames = 3;
  std::string look = "default";
  std::map<std::string, double> lookOverrides;  // what the look sets over the defaults
  std::string library;
  int fullWidth = 0;
  int fullHeight = 0;
  KalvBackend backend = KalvBackend::Cpp;
  uint64_t maxMemory = 0;  // 0: the machine's limit

  // The frame the window is centred in: never smaller than the window.
  int FrameWidth() const { return fullWidth > width ? fullWidth : width; }
  int FrameHeight() const { return fullHeight > height ? fullHeight : height; }
};

double CoreSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

uint64_t Digest(const std::vector<float>& pixels) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
  for (size_t i = 0; i < pixels.size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

constexpr int kMaxSide = 16384;  // as the render tool's --size
constexpr unsigned kMaxThreads = 1024;

// The parameters a look sets over the defaults; false for a look not known.
bool LookOverrides(const std::string& look, std::map<std::string, double>* overrides) {
  if (look == "default") {
    *overrides = {};
    return true;
  }
  if (look == "halo") {
    *overrides = {{"haloRadius", 4}, {"haloIntensity", 50}};
    return true;
  }
  // The screen types other than the default one.
  for (int type = 2; type <= 7; ++type) {
    if (look == "screen" + std::to_string(type)) {
      *overrides = {{"screenType", type}};
      return true;
    }
  }
  return false;
}

// A whole decimal number within [low, high], nothing else.
bool ParseCount(const char* text, long low, long high, long* value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Bytes the probe holds at once for its window, every buffer counted: the
// test card of the whole frame, and window-sized: the card cut from it, the
// output, the copies of pass 1, pass 2 and (with the halo) halo V read back,
// the timed passes' scratch, and the runner's own buffers: on C++ its four
// intermediates (the runner sizes all four every frame), on OpenCL a device
// buffer for each of the device's slots.
uint64_t WindowNeed(const Options& o, bool halo) {
  constexpr uint64_t kPixelBytes = 4 * sizeof(float);
  const uint64_t window = uint64_t(o.width) * uint64_t(o.height) * kPixelBytes;
  const uint64_t frame = uint64_t(o.FrameWidth()) * uint64_t(o.FrameHeight()) * kPixelBytes;
  const uint64_t host = 5 + (halo ? 1 : 0);
  const uint64_t runner = o.backend == KalvBackend::OpenCL ? uint64_t(kKalvSlotCount) : 4;
  return frame + (host + runner) * window;
}

struct Timing {
  double wall = 0.0;
  double core = 0.0;
};

// Times fn (which returns a KalvStatus) over `frames` runs; the first failure
// is kept in *status and ends the measurement.
template <typename Fn>
Timing Measure(int frames, KalvStatus* status, Fn&& fn) {
  Timing t;
  if (!*status) return t;
  for (int i = 0; i < frames; ++i) {
    const double w0 = WallSeconds(), c0 = CoreSeconds();
    *status = fn();
    t.wall += WallSeconds() - w0;
    t.core += CoreSeconds() - c0;
    if (!*status) return t;
  }
  t.wall /= frames;
  t.core /= frames;
  return t;
}

constexpr const char* kUsage =
    "usage: %s [--width W] [--height H] [--threads N] [--frames N] [--look L] [--library P]\n"
    "       [--backend cpp|opencl] [--full-width W --full-height H] [--max-memory SIZE]\n";

bool IsOption(const std::string& key) {
  static const char* const kOptions[] = {"--width",   "--height",  "--full-width", "--full-height", "--threads",
                                         "--frames",  "--look",    "--library",    "--backend",     "--max-memory"};
  for (const char* option : kOptions)
    if (key == option) return true;
  return false;
}

// False with *error naming the option, and the value, that cannot be run;
// *help set and true for --help.
bool ParseOptions(int argc, char** argv, Options* o, bool* help, std::string* error) {
  for (int i = 1; i < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--help" || key == "-h") {
      *help = true;
      return true;
    }
    if (!IsOption(key)) {
      *error = "unknown option '" + key + "' (see --help)";
      return false;
    }
    if (i + 1 >= argc) {
      *error = key + " needs a value";
      return false;
    }
    const char* value = argv[i + 1];
    const std::string quoted = std::string(", not '") + value + "'";
    long n = 0;
    if (key == "--width" || key == "--height") {
      if (!ParseCount(value, 1, kMaxSide, &n)) {
        *error = key + " must be 1.." + std::to_string(kMaxSide) + quoted;
        return false;
      }
      (key == "--width" ? o->width : o->height) = int(n);
    } else if (key == "--full-width" || key == "--full-height") {
      if (!ParseCount(value, 0, kMaxSide, &n)) {
        *error = key + " must be 0.." + std::to_string(kMaxSide) + quoted;
        return false;
      }
      (key == "--full-width" ? o->fullWidth : o->fullHeight) = int(n);
    } else if (key == "--threads") {
      if (!ParseCount(value, 0, kMaxThreads, &n)) {
        *error = "--threads must be 0 (every hardware thread) to " + std::to_string(kMaxThreads) + quoted;
        return false;
      }
      o->threads = unsigned(n);
    } else if (key == "--frames") {
      if (!ParseCount(value, 1, 1000000, &n)) {
        *error = "--frames must be 1..1000000" + quoted;
        return false;
      }
      o->frames = int(n);
    } else if (key == "--look") {
      if (!LookOverrides(value, &o->lookOverrides)) {
        *error = "--look must be default, halo or screen2..screen7" + quoted;
        return false;
      }
      o->look = value;
    } else if (key == "--library") {
      o->library = value;
    } else if (key == "--backend") {
      if (!KalvParseBackend(value, &o->backend)) {
        *error = "--backend must be cpp or opencl" + quoted;
        return false;
      }
    } else if (key == "--max-memory") {
      if (!KalvParseByteSize(value, o->maxMemory)) {
        *error = "--max-memory must be a number of bytes, optionally with K, M, G or T" + quoted;
        return false;
      }
    }
  }
  return true;
}

// False with a message on stderr when the window does not fit.
bool WindowFits(const char* program, const Options& o, bool halo) {
  KalvMemoryLimit limit;
  std::string error;
  if (!KalvToolMemoryLimit(o.maxMemory, limit, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
  }
  std::string subject = "a window of " + std::to_string(o.width) + "x" + std::to_string(o.height);
  if (o.FrameWidth() > o.width || o.FrameHeight() > o.height)
    subject += " in a frame of " + std::to_string(o.FrameWidth()) + "x" + std::to_string(o.FrameHeight());
  if (KalvCheckMemoryNeed(subject, WindowNeed(o, halo), limit, error)) return true;
  std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return false;
}

int Probe(const char* program, const Options& o) {
  const int w = o.width, h = o.height;
  const int fullW = o.FrameWidth(), fullH = o.FrameHeight();
  KalvImageLayout layout = kalvtest::WholeFrameLayout(w, h);
  layout.fullWidth = fullW;
  layout.fullHeight = fullH;
  layout.outputOriginX = (fullW - w) / 2;
  layout.outputOriginY = (fullH - h) / 2;
  KalvotypeKernelParams_t params{};
  if (!kalvtest::DefaultParams(layout, &params, o.lookOverrides)) {
    std::fprintf(stderr, "cannot build the parameter block\n");
    return 1;
  }
  KalvRunnerOptions runnerOptions;
  runnerOptions.backend = o.backend;
  runnerOptions.kernelLibraryPath = o.library;
  runnerOptions.threadCount = o.threads;
  KalvStatus st;
  auto runner = KalvPassRunner::Create(runnerOptions, &st);
  if (!runner) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 1;
  }
  // Counted once the runner has started, so its threads' stacks and the
  // kernel library are in the address space already in use.
  const bool halo = params.haloRadius > 0.001f && params.haloIntensity > 0.001f;
  if (!WindowFits(program, o, halo)) return 1;
  const KalvFrame wholeCard = KalvMakeTestCard(fullW, fullH);
  KalvFrame card(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(card.pixel(0, y), wholeCard.pixel(layout.outputOriginX, layout.outputOriginY + y),
                size_t(w) * 4 * sizeof(float));
  std::vector<float> out(size_t(w) * h * 4, 0.0f);
  const KalvHostImage src{card.rgba.data(), size_t(w) * h, w};
  const KalvHostImageOut dst{out.data(), size_t(w) * h, w};

  // One frame fills the intermediates and warms the pool; its outputs are
  // what the digests describe.
  st = runner->RenderFrame(params, src, dst);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 1;
  }
  std::vector<float> pass1, pass2, haloV;
  st = runner->ReadIntermediate(KalvIntermediate::Pass1, &pass1);
  if (st) st = runner->ReadIntermediate(KalvIntermediate::Pass2, &pass2);
  if (st && halo) st = runner->ReadIntermediate(KalvIntermediate::HaloV, &haloV);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 1;
  }
  std::printf("look %s, window %dx%d of %dx%d\n", o.look.c_str(), w, h, fullW, fullH);
  std::printf("digest pass1 %016llx pass2 %016llx halo %016llx output %016llx\n",
              (unsigned long long)Digest(pass1), (unsigned long long)Digest(pass2),
              (unsigned long long)(halo ? Digest(haloV) : 0), (unsigned long long)Digest(out));

  KalvPass1Args a1{};
  KalvPass2Args a2{};
  KalvPass3Args a3{};
  KalvBuildPass1Args(&params, w, w, uint32_t(w), uint32_t(h), &a1);
  KalvBuildPass2Args(&params, w, w, uint32_t(w), uint32_t(h), &a2);
  KalvBuildPass3Args(&params, w, w, w, w, uint32_t(w), uint32_t(h), &a3);
  std::vector<float> scratch(size_t(w) * h * 4, 0.0f);
  const KalvHostImageOut scratchOut{scratch.data(), size_t(w) * h, w};
  const KalvHostImage p1In{pass1.data(), size_t(w) * h, w};
  const KalvHostImage p2In{pass2.data(), size_t(w) * h, w};
  const KalvHostImage haloIn{halo ? haloV.data() : pass2.data(), size_t(w) * h, w};

  const Timing t1 = Measure(o.frames, &st, [&] { return runner->RunPass1(a1, src, scratchOut); });
  const Timing t2 = Measure(o.frames, &st, [&] { return runner->RunPass2(a2, p1In, scratchOut); });
  const Timing t3 = Measure(o.frames, &st, [&] { return runner->RunPass3(a3, p2In, src, haloIn, scratchOut); });
  const Timing tf = Measure(o.frames, &st, [&] { return runner->RenderFrame(params, src, dst); });
  if (!st) {
    std::fprintf(stderr, "%s\n", st.message.c_str());
    return 1;
  }
  const double mp = double(w) * h * 1e-6;
  for (const auto& row : {std::make_pair("pass1", t1), std::make_pair("pass2", t2), std::make_pair("pass3", t3),
                          std::make_pair("frame", tf)}) {
    std::printf("%-6s wall %8.1f ms  core %7.3f s  %7.2f MP/s\n", row.first, row.second.wall * 1e3,
                row.second.core, mp / row.second.wall);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  // The figures and digests are the probe's product: standard output that
  // cannot be written fails it.
  return KalvOs::RunWithCheckedStandardOutput(program, [&] {
    Options o;
    bool help = false;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &help, &error)) {
      std::fprintf(stderr, "%s: %s\n", program, error.c_str());
      return 2;
    }
    if (help) {
      std::printf(kUsage, program);
      return 0;
    }
    try {
      return Probe(program, o);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "%s: not enough memory for a %dx%d window of %dx%d\n", program, o.width, o.height,
                   o.FrameWidth(), o.FrameHeight());
      return 1;
    }
  });
}
