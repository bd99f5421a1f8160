/*
 * Runs the print-look kernels through a KalvDevice chosen at creation, either one pass at a time
 * on caller buffers (RunPass) or as a whole frame (RenderFrame). Both paths read each pass's
 * window and buffer layout from its value block. They check every window against the pixel count
 * of the memory it lands in, bind host memory and scratch buffers to device slots, and dispatch on
 * a grid rounded up to whole groups. Then they copy the destination back with FinishDestination.
 * RenderFrame records the frame size and which intermediates it wrote, and ReadIntermediate needs
 * both to copy one back.
 */
#include "platform/gpu/KalvPassRunner.h"

#include <cctype>
#include <cstring>

#include "core/KalvotypeConstants.h"
#include "platform/gpu/KalvCppDevice.h"
#include "platform/gpu/KalvDevice.h"
#include "platform/gpu/KalvOpenCLDevice.h"

namespace {

constexpr uint32_t kGroup = KALV_GROUP_SIZE;

// Rounds up to a whole number of groups by integer division: with the 16-wide groups the header
// describes, 1000 becomes (1000 + 15) / 16 = 63 groups, that is 1008, while 1024 stays 1024.
uint32_t RoundUpToGroup(uint32_t n) { return (n + kGroup - 1u) / kGroup * kGroup; }

// Where a pass reads or writes one of its buffers.
struct BufferUse {
  long long base = 0;
  long long pitch = 0;
};

// Window size, half-float flag and, in kernel buffer order, the base and pitch of each buffer; a
// buffer the block gives no base for gets base 0, and entries a pass does not use stay zero.
struct PassGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  int in16f = 0;
  BufferUse buffers[4];
};

template <typename T>
T LoadBlock(const void* values) {
  // Copied out with memcpy, so the caller's pointer need not be aligned for T; RunPass reaches
  // GeometryOf only after checking the block's byte count against the kernel table.
  T block;
  std::memcpy(&block, values, sizeof block);
  return block;
}

// Pass 1, Pass 2 and the halo fill two entries (source, destination); Pass 3 fills four in its
// binding order (halftone, original, halo, destination), which is also the order RunPass3 passes
// its sources in.
PassGeometry GeometryOf(KalvKernelId id, const void* values) {
  PassGeometry g;
  switch (id) {
    case KalvKernelId::Pass1: {
      const auto a = LoadBlock<KalvPass1Args>(values);
      g = {a.inWidth, a.inHeight, a.in16f, {{a.inSrcBasePixel, a.inSrcPitch}, {0, a.inDstPitch}}};
      break;
    }
    case KalvKernelId::Pass2: {
      const auto a = LoadBlock<KalvPass2Args>(values);
      g = {a.inWidth, a.inHeight, a.in16f, {{0, a.inSrcPitch}, {0, a.inDstPitch}}};
      break;
    }
    case KalvKernelId::Halo: {
      const auto a = LoadBlock<KalvHaloKernelValues>(values);
      g = {a.inWidth, a.inHeight, a.in16f, {{0, a.inSrcPitch}, {0, a.inDstPitch}}};
      break;
    }
    case KalvKernelId::Pass3: {
      const auto a = LoadBlock<KalvPass3Args>(values);
      g = {a.inWidth,
           a.inHeight,
           a.in16f,
           {{0, a.inSrcPitch},
            {a.inOrigBasePixel, a.inOrigPitch},
            {0, a.inHaloPitch},
            {a.inDstBasePixel, a.inDstPitch}}};
      break;
    }
  }
  return g;
}

// The window must fit inside the memory the caller handed over.
KalvStatus CheckExtent(const char* what, const BufferUse& use, uint32_t width, uint32_t height,
                       size_t pixelCount) {
  if (use.base < 0) return KalvStatus::Error(std::string(what) + ": negative base pixel");
  // A pitch of at least the width keeps one row's window from running into the next row.
  if (use.pitch < (long long)width) return KalvStatus::Error(std::string(what) + ": pitch smaller than the window width");
  // last is one past the window's final pixel: base 10, pitch 100, width 80 and height 3 give 10 +
  // 2 * 100 + 80 = 290, so the buffer needs at least 290 pixels; callers return before an empty
  // window reaches here, so height - 1 does not wrap.
  const long long last = use.base + (long long)(height - 1u) * use.pitch + (long long)width;
  if (pixelCount < (unsigned long long)last)
    return KalvStatus::Error(std::string(what) + ": buffer too small for the window");
  return KalvStatus::Ok();
}

}  // namespace

const char* KalvBackendName(KalvBackend backend) {
  switch (backend) {
    case KalvBackend::Cpp: return "C++";
    case KalvBackend::OpenCL: return "OpenCL";
  }
  return "unknown";
}

bool KalvParseBackend(const std::string& name, KalvBackend* backend) {
  std::string lower;
  // Each byte goes through unsigned char first, because tolower is undefined for negative char
  // values.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  KalvBackend parsed;
  if (lower == "cpp" || lower == "c++") parsed = KalvBackend::Cpp;
  else if (lower == "opencl") parsed = KalvBackend::OpenCL;
  else return false;
  // A null backend makes the call a check of the name alone.
  if (backend != nullptr) *backend = parsed;
  return true;
}

std::unique_ptr<KalvPassRunner> KalvPassRunner::Create(const KalvRunnerOptions& options,
                                                       KalvStatus* status) {
  KalvStatus local;
  // A null status is accepted; failures then go to a local that is dropped.
  KalvStatus* st = status ? status : &local;
  std::unique_ptr<KalvDevice> device;
  switch (options.backend) {
    case KalvBackend::Cpp:
      device = KalvCreateCppDevice(options.kernelLibraryPath, options.threadCount, st);
      break;
    case KalvBackend::OpenCL:
      device = KalvCreateOpenCLDevice(options.openclHalfBuffers, st);
      break;
  }
  // On failure the runner is not built and *st keeps what the device factory wrote into it.
  if (!device) return nullptr;
  *st = KalvStatus::Ok();
  return std::unique_ptr<KalvPassRunner>(new KalvPassRunner(options.backend, std::move(device)));
}

KalvPassRunner::KalvPassRunner(KalvBackend backend, std::unique_ptr<KalvDevice> device)
    : backend_(backend), device_(std::move(device)) {}

KalvPassRunner::~KalvPassRunner() = default;

KalvStatus KalvPassRunner::RunPass(KalvKernelId id, const void* values, size_t valueBytes,
                                   const KalvHostImage* sources, size_t sourceCount,
                                   const KalvHostImageOut& destination) {
  const KalvKernelInfo& info = KalvGetKernelInfo(id);
  // The value block must be exactly the size the kernel table gives for this kernel.
  if (values == nullptr || valueBytes != info.valueBytes)
    return KalvStatus::Error(std::string(info.entryName) + ": value block of the wrong size");
  // The destination is always the kernel's last buffer, so the table's count is the sources plus
  // one.
  if (sourceCount + 1u != info.bufferCount || (sourceCount > 0 && sources == nullptr))
    return KalvStatus::Error(std::string(info.entryName) + ": wrong number of source buffers");

  const PassGeometry g = GeometryOf(id, values);
  // An empty window succeeds before any memory check or binding.
  if (g.width == 0 || g.height == 0) return KalvStatus::Ok();  // no thread has a pixel
  if (g.in16f != 0 && !device_->SupportsHalf())
    return KalvStatus::Error(std::string(info.entryName) + ": this back end takes float buffers only");
  // 8 bytes for a half4 pixel when in16f is set, 16 for a float4; pixel counts are turned into
  // byte lengths with it.
  const size_t bytesPerPixel = g.in16f != 0 ? 8u : 16u;

  const KalvSlot sourceSlots[3] = {KalvSlot::Source0, KalvSlot::Source1, KalvSlot::Source2};
  // Filled in kernel buffer order for Dispatch, sources first and the destination last.
  KalvSlot bound[4];
  for (size_t i = 0; i < sourceCount; ++i) {
    if (sources[i].pixels == nullptr) return KalvStatus::Error(std::string(info.bufferNames[i]) + ": no memory");
    KalvStatus st = CheckExtent(info.bufferNames[i], g.buffers[i], g.width, g.height, sources[i].pixelCount);
    if (!st) return st;
    st = device_->BindSource(sourceSlots[i], sources[i].pixels, sources[i].pixelCount * bytesPerPixel);
    if (!st) return st;
    bound[i] = sourceSlots[i];
  }
  // bufferNames follows buffer order, so the entry after the sources names the destination.
  const char* dstName = info.bufferNames[sourceCount];
  if (destination.pixels == nullptr) return KalvStatus::Error(std::string(dstName) + ": no memory");
  KalvStatus st = CheckExtent(dstName, g.buffers[sourceCount], g.width, g.height, destination.pixelCount);
  if (!st) return st;
  const size_t dstBytes = destination.pixelCount * bytesPerPixel;
  st = device_->BindDestination(KalvSlot::Destination, destination.pixels, dstBytes, true);
  if (!st) return st;
  bound[sourceCount] = KalvSlot::Destination;

  // The grid covers the window rounded up to whole groups in each direction, so threads past the
  // window's right and bottom edges run too.
  st = device_->Dispatch(id, bound, values, RoundUpToGroup(g.width), RoundUpToGroup(g.height));
  if (!st) return st;
  // The whole destination comes back, so a stray write outside the window shows.
  KalvPixelRect all;
  // Pitch and width both equal the whole pixel count in one row, so the copy-back spans the
  // destination's full memory, not just the window.
  all.pitch = all.width = destination.pixelCount;
  all.rows = 1;
  return device_->FinishDestination(KalvSlot::Destination, all, bytesPerPixel);
}

KalvStatus KalvPassRunner::RenderFrame(const KalvotypeKernelParams_t& params,
                                       const KalvHostImage& source,
                                       const KalvHostImageOut& destination) {
  // Cleared before anything can fail, so after a frame that stops early ReadIntermediate refuses
  // every buffer that frame did not write.
  for (bool& w : written_) w = false;
  if (params.width <= 0 || params.height <= 0) return KalvStatus::Error("empty render window");
  if (source.pixels == nullptr || destination.pixels == nullptr)
    return KalvStatus::Error("source or destination missing");
  const uint32_t w = static_cast<uint32_t>(params.width);
  const uint32_t h = static_cast<uint32_t>(params.height);
  // Intermediates are packed tightly: pitch equals the window width and base is 0.
  const int pitch = params.width;  // intermediates are window-sized
  if (params.in16f != 0 && !device_->SupportsHalf())
    return KalvStatus::Error("this back end takes float buffers only");
  const size_t bytesPerPixel = params.in16f != 0 ? 8u : 16u;

  KalvPass1Args a1;
  KalvPass2Args a2;
  KalvPass3Args a3;
  // The blocks get the caller's pitches for source and destination and the window pitch for every
  // intermediate.
  KalvBuildPass1Args(&params, source.pitch, pitch, w, h, &a1);
  KalvBuildPass2Args(&params, pitch, pitch, w, h, &a2);
  KalvBuildPass3Args(&params, pitch, source.pitch, pitch, destination.pitch, w, h, &a3);

  // Only caller memory needs checking. The source is checked twice because Pass 1 and Pass 3 read
  // it through separate base and pitch values. Intermediates are sized below to fit the window.
  KalvStatus st = CheckExtent("source", {a1.inSrcBasePixel, a1.inSrcPitch}, w, h, source.pixelCount);
  if (!st) return st;
  st = CheckExtent("source", {a3.inOrigBasePixel, a3.inOrigPitch}, w, h, source.pixelCount);
  if (!st) return st;
  st = CheckExtent("destination", {a3.inDstBasePixel, a3.inDstPitch}, w, h, destination.pixelCount);
  if (!st) return st;

  // 16 bytes per pixel is the float4 size, so each scratch buffer holds the window in either pixel
  // format; 1920 x 1080 needs 2,073,600 * 16 = 33,177,600 bytes.
  const size_t scratchBytes = size_t(w) * h * 16u;
  for (KalvSlot s : {KalvSlot::Pass1, KalvSlot::Pass2, KalvSlot::HaloH, KalvSlot::HaloV}) {
    st = device_->EnsureScratch(s, scratchBytes);
    if (!st) return st;
  }
  st = device_->BindSource(KalvSlot::Source0, source.pixels, source.pixelCount * bytesPerPixel);
  if (!st) return st;
  st = device_->BindDestination(KalvSlot::Destination, destination.pixels,
                                destination.pixelCount * bytesPerPixel, false);
  if (!st) return st;
  // Set only after all binding has succeeded; ReadIntermediate sizes its copy from these.
  frameWidth_ = w;
  frameHeight_ = h;

  // Every pass of the frame works on the same w x h window, so one grid serves them all.
  const uint32_t gw = RoundUpToGroup(w), gh = RoundUpToGroup(h);
  // slots.begin() points into the initializer list's array, which lives until the call to run
  // returns, so Dispatch reads valid slots.
  auto run = [&](KalvKernelId id, std::initializer_list<KalvSlot> slots, const void* values,
                 KalvIntermediate* wrote) -> KalvStatus {
    KalvStatus r = device_->Dispatch(id, slots.begin(), values, gw, gh);
    if (r && wrote) written_[static_cast<int>(*wrote)] = true;
    return r;
  };

  // out names the intermediate the next pass writes; the lambda marks it written only when that
  // dispatch succeeds.
  KalvIntermediate out = KalvIntermediate::Pass1;
  st = run(KalvKernelId::Pass1, {KalvSlot::Source0, KalvSlot::Pass1}, &a1, &out);
  if (!st) return st;
  out = KalvIntermediate::Pass2;
  st = run(KalvKernelId::Pass2, {KalvSlot::Pass1, KalvSlot::Pass2}, &a2, &out);
  if (!st) return st;

  // Both radius and intensity must exceed the epsilon; otherwise neither halo pass runs and both
  // halo buffers stay unwritten for ReadIntermediate.
  const bool haloOn = params.haloRadius > KALV_HALO_EPSILON &&
                      params.haloIntensity > KALV_HALO_EPSILON;
  if (haloOn) {
    // One block serves both halo passes: first along x (direction 1, 0) from Pass2 into HaloH,
    // then with the direction switched to (0, 1) from HaloH into HaloV.
    KalvHaloKernelValues hv{pitch, pitch, params.in16f, w, h, 1.0f, 0.0f, params.haloRadius};
    out = KalvIntermediate::HaloH;
    st = run(KalvKernelId::Halo, {KalvSlot::Pass2, KalvSlot::HaloH}, &hv, &out);
    if (!st) return st;
    hv.directionX = 0.0f;
    hv.directionY = 1.0f;
    out = KalvIntermediate::HaloV;
    st = run(KalvKernelId::Halo, {KalvSlot::HaloH, KalvSlot::HaloV}, &hv, &out);
    if (!st) return st;
  }
  // Without the halo, Pass 3 gets the pass-2 buffer in its halo binding.
  st = run(KalvKernelId::Pass3,
           {KalvSlot::Pass2, KalvSlot::Source0, haloOn ? KalvSlot::HaloV : KalvSlot::Pass2,
            KalvSlot::Destination},
           &a3, nullptr);
  if (!st) return st;

  // Unlike RunPass, only the window's rows come back, starting at the destination base pixel with
  // the destination pitch.
  KalvPixelRect window;
  window.base = static_cast<size_t>(a3.inDstBasePixel);
  window.pitch = static_cast<size_t>(a3.inDstPitch);
  window.width = w;
  window.rows = h;
  return device_->FinishDestination(KalvSlot::Destination, window, bytesPerPixel);
}

// Fails for a null vector or for an intermediate the last frame did not write, such as the halo
// buffers of a frame with the halo off.
KalvStatus KalvPassRunner::ReadIntermediate(KalvIntermediate which, std::vector<float>* pixels) {
  if (pixels == nullptr) return KalvStatus::Error("no output vector");
  if (!written_[static_cast<int>(which)])
    return KalvStatus::Error("the last frame did not write this buffer");
  // Indexed by KalvIntermediate, so the order must stay Pass1, Pass2, HaloH, HaloV.
  static const KalvSlot kSlots[4] = {KalvSlot::Pass1, KalvSlot::Pass2, KalvSlot::HaloH, KalvSlot::HaloV};
  // width x height pixels of four floats each; the read asks for exactly the vector's size in
  // bytes.
  pixels->resize(size_t(frameWidth_) * frameHeight_ * 4u);
  return device_->ReadScratch(kSlots[static_cast<int>(which)], pixels->data(), pixels->size() * sizeof(float));
}
