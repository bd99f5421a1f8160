/*
 * Runs the kernel library's entries on the CPU, straight over host memory. Each slot holds a raw
 * pointer, either host memory from BindSource or BindDestination or device-owned scratch from
 * EnsureScratch, so those calls must come before a Dispatch or CopySlot that names the slot.
 * Dispatch gathers the kernel's slots in kernel order into a bindings array, puts the value record
 * after them, and the thread pool splits the grid's rows into bands. Each band calls the entry for
 * its own row range. CopySlot uses the same pool, but its bands are runs of 256 pixels.
 */
#include "platform/gpu/KalvCppDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/KalvCppKernelLibrary.h"
#include "platform/gpu/KalvThreadPool.h"

namespace {

// The unit that scratch sizes and copy lengths are counted in: four float lanes, 16 bytes.
struct alignas(16) Pixel {
  float lanes[4];
};

class CppDevice final : public KalvDevice {
 public:
  CppDevice(std::unique_ptr<KalvCppKernelLibrary> library, unsigned threadCount)
      : library_(std::move(library)), pool_(threadCount) {}

  bool SupportsHalf() const override { return true; }

  KalvStatus BindSource(KalvSlot slot, const void* host, size_t) override {
    slots_[Index(slot)] = const_cast<void*>(host);  // entries never write sources
    return KalvStatus::Ok();
  }
  KalvStatus BindDestination(KalvSlot slot, void* host, size_t, bool) override {
    slots_[Index(slot)] = host;  // written in place, so contents stay where not written
    return KalvStatus::Ok();
  }
  KalvStatus EnsureScratch(KalvSlot slot, size_t bytes) override {
    const int i = Index(slot);
    // Rounds up to whole pixels: 100 bytes gives (100 + 15) / 16 = 7 pixels, 112 bytes.
    const size_t pixels = (bytes + sizeof(Pixel) - 1) / sizeof(Pixel);
    // The buffer only grows; a request for the same size or less reuses it and keeps its contents.
    if (scratchPixels_[i] < pixels) {
      // Zeroed, so a read before any pass has written it sees 0, not garbage.
      scratch_[i].reset(new (std::nothrow) Pixel[pixels]());
      if (!scratch_[i]) {
        // reset has already freed the old buffer, so the count drops to 0 to match the null
        // pointer; ReadScratch then refuses any nonzero read.
        scratchPixels_[i] = 0;
        return KalvStatus::Error("out of memory for an intermediate buffer");
      }
      scratchPixels_[i] = pixels;
    }
    // Points the slot at the scratch on every call, even when the buffer is unchanged, since a
    // Bind call may have pointed the slot at host memory since.
    slots_[i] = scratch_[i].get();
    return KalvStatus::Ok();
  }

  KalvStatus Dispatch(KalvKernelId id, const KalvSlot* buffers, const void* values,
                      uint32_t gridWidth, uint32_t gridHeight) override {
    const KalvCppKernelEntry entry = library_->Entry(id);
    const KalvKernelInfo& info = KalvGetKernelInfo(id);
    void* bindings[8] = {};
    // Slots that were never bound contribute null.
    for (uint32_t i = 0; i < info.bufferCount; ++i) bindings[i] = slots_[Index(buffers[i])];
    bindings[info.bufferCount] = const_cast<void*>(values);  // entries copy the record
    Job job{entry, bindings, gridWidth};
    // The entry is called once per band with its rows [y0, y1).
    pool_.RunBands(gridHeight, &RunBand, &job);
    return KalvStatus::Ok();
  }

  KalvStatus FinishDestination(KalvSlot, const KalvPixelRect&, size_t) override {
    return KalvStatus::Ok();  // passes wrote the host memory directly and have returned
  }
  KalvStatus CopySlot(KalvSlot from, KalvSlot to, size_t bytes) override {
    CopyJob job{static_cast<const unsigned char*>(slots_[Index(from)]),
                static_cast<unsigned char*>(slots_[Index(to)]), bytes / sizeof(Pixel)};
    if (job.from == nullptr || job.to == nullptr) return KalvStatus::Error("copy between unbound buffers");
    // Bands of 256 pixels, spread over the pool like a pass's rows.
    pool_.RunBands(uint32_t((job.pixels + 255) / 256), &CopyBand, &job);
    return KalvStatus::Ok();
  }
  KalvStatus Finish() override { return KalvStatus::Ok(); }  // passes return when done

  KalvStatus ReadScratch(KalvSlot slot, void* host, size_t bytes) override {
    const int i = Index(slot);
    // Compares the scratch capacity in bytes, so an unallocated slot (0 pixels) fails for any
    // bytes above 0.
    if (scratchPixels_[i] * sizeof(Pixel) < bytes) return KalvStatus::Error("buffer smaller than the copy");
    std::memcpy(host, scratch_[i].get(), bytes);
    return KalvStatus::Ok();
  }

 private:
  struct Job {
    KalvCppKernelEntry entry;
    void* const* bindings;
    uint32_t gridWidth;
  };
  static void RunBand(void* context, uint32_t y0, uint32_t y1) {
    const Job* job = static_cast<const Job*>(context);
    job->entry(job->bindings, job->gridWidth, y0, y1);
  }
  struct CopyJob {
    const unsigned char* from;
    unsigned char* to;
    size_t pixels;
  };
  static void CopyBand(void* context, uint32_t b0, uint32_t b1) {
    const CopyJob* job = static_cast<const CopyJob*>(context);
    // For band 3 of 1000 pixels: p0 = 768 and p1 = min(1000, 1024) = 1000, so 232 pixels are
    // copied.
    const size_t p0 = size_t(b0) * 256, p1 = std::min(job->pixels, size_t(b1) * 256);
    std::memcpy(job->to + p0 * sizeof(Pixel), job->from + p0 * sizeof(Pixel), (p1 - p0) * sizeof(Pixel));
  }
  // The enum's values 0..7 are used directly as indexes into the per-slot arrays.
  static int Index(KalvSlot slot) { return static_cast<int>(slot); }

  std::unique_ptr<KalvCppKernelLibrary> library_;
  KalvThreadPool pool_;
  void* slots_[kKalvSlotCount] = {};
  std::unique_ptr<Pixel[]> scratch_[kKalvSlotCount];
  size_t scratchPixels_[kKalvSlotCount] = {};
};

}  // namespace

std::unique_ptr<KalvDevice> KalvCreateCppDevice(const std::string& libraryPath,
                                                unsigned threadCount, KalvStatus* status) {
  // An empty path falls back to the default; Open fills status whether it succeeds or fails.
  auto library = KalvCppKernelLibrary::Open(
      libraryPath.empty() ? KalvCppKernelLibrary::DefaultPath() : libraryPath, status);
  if (!library) return nullptr;
  return std::unique_ptr<KalvDevice>(new CppDevice(std::move(library), threadCount));
}
