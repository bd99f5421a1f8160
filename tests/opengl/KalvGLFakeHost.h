// Host services for driving the OpenGL frame render directly: worlds of any
// format with canaries after their rows, a world suite that knows their
// formats, the float iteration suite (honouring the area) and a counted
// handle suite with fault switches.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ae/opengl/KalvGLFrameRender.h"
#include "platform/aesdk/AeSdkSuites.h"

namespace kalvgltest {

// Owns the pixel memory of one PF_EffectWorld and points the world's host_reserved[0] back at
// itself, which is how GetPixelFormat finds the format. Example: a world 4 pixels wide in ARGB128
// with 8 pad bytes and 3 rows has rows of 72 bytes, 216 bytes of rows plus 64 canary bytes, all
// filled with the same fill byte.
class FakeWorld {
 public:
  // rowPadBytes extra bytes after each row; negativeRows stores rows bottom-up.
  FakeWorld(PF_PixelFormat format, int width, int height, int rowPadBytes = 0, bool negativeRows = false)
      : format_(format) {
    const int bpp = BytesPerPixel(format);
    const int rowBytes = width * bpp + rowPadBytes;
    // A zero or negative height gives no rows, only the canary tail.
    storage_.assign(static_cast<size_t>(rowBytes) * (height > 0 ? height : 0) + kCanary, 0xAB);
    world_.width = width;
    world_.height = height;
    world_.rowbytes = negativeRows ? -rowBytes : rowBytes;
    // Bottom-up worlds start data at the last row in storage, so Row(0) is the highest address and
    // Row(height-1) the storage start; the canary still follows the highest row.
    world_.data = negativeRows && height > 0 ? storage_.data() + static_cast<size_t>(rowBytes) * (height - 1)
                                             : storage_.data();
    world_.host_reserved[0] = this;
  }
  PF_EffectWorld* world() { return &world_; }
  PF_PixelFormat format() const { return format_; }
  static int BytesPerPixel(PF_PixelFormat f) {
    // Any format other than the 128- and 64-bit ones is sized as 8-bit, 4 bytes a pixel.
    return f == PF_PixelFormat_ARGB128 ? 16 : (f == PF_PixelFormat_ARGB64 ? 8 : 4);
  }
  // The product is taken in ptrdiff_t so that a negative rowbytes steps backwards through storage.
  uint8_t* Row(int y) { return static_cast<uint8_t*>(world_.data) + static_cast<ptrdiff_t>(y) * world_.rowbytes; }
  PF_PixelFloat* Float(int x, int y) { return reinterpret_cast<PF_PixelFloat*>(Row(y)) + x; }
  PF_Pixel16* Pixel16(int x, int y) { return reinterpret_cast<PF_Pixel16*>(Row(y)) + x; }
  PF_Pixel8* Pixel8(int x, int y) { return reinterpret_cast<PF_Pixel8*>(Row(y)) + x; }
  // Checks only the 64 bytes after the last row in storage; the pad bytes between rows hold the
  // same fill but are not checked.
  bool CanaryIntact() const {
    for (size_t i = storage_.size() - kCanary; i < storage_.size(); ++i)
      if (storage_[i] != 0xAB) return false;
    return true;
  }

 private:
  static constexpr size_t kCanary = 64;
  PF_PixelFormat format_;
  PF_EffectWorld world_{};
  std::vector<uint8_t> storage_;
};

struct FakeSuites {
  // Counts and switches of the handle suite.
  static inline int handlesNew = 0, handlesDisposed = 0, locks = 0, unlocks = 0;
  static inline bool failNew = false, failLock = false;
  static void Reset() {
    handlesNew = handlesDisposed = locks = unlocks = 0;
    failNew = failLock = false;
  }

  static PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    // Only worlds built by FakeWorld carry the back pointer; any other world, or null, gets
    // PF_Err_BAD_CALLBACK_PARAM.
    if (!world || !world->host_reserved[0]) return PF_Err_BAD_CALLBACK_PARAM;
    *format = static_cast<const FakeWorld*>(world->host_reserved[0])->format();
    return PF_Err_NONE;
  }
  // Walks the area, or the whole source when area is null, handing fn the source and destination
  // pixels at the same x and y; the first nonzero error from fn stops the walk and is returned.
  static PF_Err Iterate(PF_InData*, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                        PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst) {
    A_long left = 0, top = 0, right = src->width, bottom = src->height;
    if (area) left = area->left, top = area->top, right = area->right, bottom = area->bottom;
    for (A_long y = top; y < bottom; ++y) {
      auto* in = reinterpret_cast<PF_PixelFloat*>(static_cast<uint8_t*>(src->data) + ptrdiff_t(y) * src->rowbytes);
      auto* out = reinterpret_cast<PF_PixelFloat*>(static_cast<uint8_t*>(dst->data) + ptrdiff_t(y) * dst->rowbytes);
      for (A_long x = left; x < right; ++x)
        if (PF_Err err = fn(refcon, x, y, in + x, out + x)) return err;
    }
    return PF_Err_NONE;
  }
  static PF_Handle NewHandle(A_u_longlong size) {
    // A refused allocation returns null and is not counted.
    if (failNew) return nullptr;
    ++handlesNew;
    // The handle is a heap vector of size zero bytes, freed by Dispose.
    return new std::vector<uint8_t>(size);
  }
  static void* Lock(PF_Handle h) {
    // A refused lock is not counted in locks.
    if (failLock) return nullptr;
    ++locks;
    return static_cast<std::vector<uint8_t>*>(h)->data();
  }
  static void Unlock(PF_Handle) { ++unlocks; }
  static void Dispose(PF_Handle h) {
    ++handlesDisposed;
    delete static_cast<std::vector<uint8_t>*>(h);
  }

  // Only the pixel format entry of the world suite is filled.
  PF_WorldSuite2 world{nullptr, nullptr, &GetPixelFormat};
  PF_iterateFloatSuite2 iterate{&Iterate};
  PF_HandleSuite2 handle{&NewHandle, &Lock, &Unlock, &Dispose, nullptr, nullptr};
  bool withholdIterate = false;
  bool withholdHandle = false;

  // The returned accessors capture this, so this FakeSuites must outlive them; the withhold flags
  // are read at each call, so setting one after Host() still makes the next access throw.
  AESDK_OpenGL::KalvGLHostSuites Host() {
    AESDK_OpenGL::KalvGLHostSuites s;
    s.iterateFloat = [this]() -> const PF_iterateFloatSuite2& {
      if (withholdIterate) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
      return iterate;
    };
    s.handle = [this]() -> const PF_HandleSuite2& {
      if (withholdHandle) throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
      return handle;
    };
    return s;
  }
};

}  // namespace kalvgltest
