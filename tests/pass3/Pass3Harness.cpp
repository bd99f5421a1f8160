/*
 * Supplies the pieces every Pass 3 test shares: a back-end name, an argument block with the look
 * stages zeroed, and a single Pass 3 run whose result comes back as a compact Image. RunPass3 gets
 * one process-wide runner per back end from RunnerFor. It wraps the three inputs as borrowed host
 * views using the pitches in the args, renders into a padded buffer prefilled with -1, and copies
 * out only the width × height window at inDstBasePixel.
 */
#include "Pass3Harness.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/gpu/KalvPassRunner.h"

namespace KalvPass3Test {

std::string BackendName(Backend b) { return b == Backend::Cpp ? "Cpp" : "OpenCL"; }

KalvPass3Args NeutralArgs(int width, int height) {
  KalvPass3Args a;
  // Every field not set below is zero, for example light intensity, grain, tone, fade, drift and
  // specks, and so is inDstBasePixel.
  std::memset(&a, 0, sizeof a);
  // Every pitch equals the width, so rows are packed with no padding.
  a.inSrcPitch = a.inOrigPitch = a.inHaloPitch = a.inDstPitch = width;
  a.inWidth = a.inOutputWindowWidth = a.inFullWidth = static_cast<uint32_t>(width);
  a.inHeight = a.inOutputWindowHeight = a.inFullHeight = static_cast<uint32_t>(height);
  // Distinct inks so each plate's share can be told apart.
  a.inkCx = 0.10f, a.inkCy = 0.60f, a.inkCz = 0.90f;
  a.inkMx = 0.90f, a.inkMy = 0.20f, a.inkMz = 0.50f;
  a.inkYx = 1.00f, a.inkYy = 0.85f, a.inkYz = 0.10f;
  a.inkKx = 0.15f, a.inkKy = 0.12f, a.inkKz = 0.10f;
  a.inkIntensity = 1.0f;
  a.multiplyK = 1.0f;
  a.paperColorX = 0.95f, a.paperColorY = 0.90f, a.paperColorZ = 0.80f;
  a.paperScale = 10.0f;
  a.paperToneR = a.paperToneG = a.paperToneB = 1.0f;
  a.specksSize = 10.0f;
  a.dotGain = 1.0f;
  a.rollerFreq = 10.0f;
  a.overprintMode = 1;
  a.inkOpacityC = a.inkOpacityM = a.inkOpacityY = a.inkOpacityK = 1.0f;
  a.tacLimit = 4.0f;
  a.reticulationScale = 20.0f;
  a.plateMaskC = a.plateMaskM = a.plateMaskY = a.plateMaskK = 1.0f;
  a.lightElevation = 0.8f;
  a.outputGamma = 1.0f;
  a.quality = 1;
  a.magZoom = 1.0f;
  a.magCenterX = a.magCenterY = 0.5f;
  a.proofMode = 1;
  a.paperType = 1;
  a.colorSpaceMode = 1;
  a.inkCurveC = a.inkCurveM = a.inkCurveY = a.inkCurveK = 1.0f;
  a.impressions = 1;
  a.backgroundMode = 1;
  a.hostPixelLayout = 2;
  return a;
}

namespace {

// One runner per back end for the whole test program: the OpenCL program is
// built once.
KalvPassRunner* RunnerFor(Backend backend, std::string* error) {
  // Shared by every test in the process and guarded by the mutex. Once creation fails, its status
  // stays non-ok, so later calls skip creation and return the same message.
  static std::mutex mutex;
  static std::unique_ptr<KalvPassRunner> runners[2];
  static KalvStatus failures[2];
  std::lock_guard<std::mutex> lock(mutex);
  // Slot 0 holds the C++ runner and slot 1 holds the OpenCL runner.
  const int i = backend == Backend::Cpp ? 0 : 1;
  if (!runners[i] && failures[i].ok) {
    KalvRunnerOptions options;
    options.backend = backend == Backend::Cpp ? KalvBackend::Cpp : KalvBackend::OpenCL;
    runners[i] = KalvPassRunner::Create(options, &failures[i]);
    // A null runner with an ok status still counts as a failure, so it gets a message and is not
    // created again.
    if (!runners[i] && failures[i].ok) failures[i] = KalvStatus::Error("runner not created");
  }
  if (!runners[i]) *error = failures[i].message;
  return runners[i].get();
}

// Borrows the image's storage, so the Image must outlive the call. pixelCount counts Px entries of
// four floats each, and an empty image gives a null pointer.
KalvHostImage View(const Image& image, int pitch) {
  KalvHostImage v;
  v.pixels = image.pixels.empty() ? nullptr : image.pixels.front().data();
  v.pixelCount = image.pixels.size();
  v.pitch = pitch;
  return v;
}

}  // namespace

bool RunPass3(Backend backend, const KalvPass3Args& args, const Image& halftone, const Image& original,
              const Image& halo, Image* out, std::string* error) {
  KalvPassRunner* runner = RunnerFor(backend, error);
  if (!runner) return false;
  // Worked example: base 0, pitch 40 and height 24 give a 960-pixel buffer.
  const size_t dstPixels = static_cast<size_t>(args.inDstBasePixel) +
                           static_cast<size_t>(args.inDstPitch) * args.inHeight;
  std::vector<Px> dst(dstPixels, Px{-1.0f, -1.0f, -1.0f, -1.0f});
  KalvHostImageOut d;
  d.pixels = dst.front().data();
  d.pixelCount = dst.size();
  d.pitch = args.inDstPitch;
  const KalvStatus st = runner->RunPass3(args, View(halftone, args.inSrcPitch), View(original, args.inOrigPitch),
                                         View(halo, args.inHaloPitch), d);
  // On failure the message goes to error and out is left untouched.
  if (!st) {
    *error = st.message;
    return false;
  }
  *out = Image(static_cast<int>(args.inWidth), static_cast<int>(args.inHeight));
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x)
      out->at(x, y) = dst[static_cast<size_t>(args.inDstBasePixel) + static_cast<size_t>(y) * args.inDstPitch + x];
  return true;
}

}  // namespace KalvPass3Test
