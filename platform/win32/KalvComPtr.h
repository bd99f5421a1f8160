// Owning pointer to a COM-style object: releases its reference exactly once.
// (The role WRL's ComPtr plays in a Windows build.)
#pragma once

#include <utility>

template <typename T>
class KalvComPtr {
 public:
  KalvComPtr() = default;
  KalvComPtr(const KalvComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  KalvComPtr& operator=(const KalvComPtr& other) {
    KalvComPtr copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  KalvComPtr(KalvComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  KalvComPtr& operator=(KalvComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~KalvComPtr() { Reset(); }

  // Takes an extra reference to an object someone else owns.
  static KalvComPtr Share(T* object) {
    KalvComPtr p;
    p.object_ = object;
    if (object) object->AddRef();
    return p;
  }
  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For creation calls: releases what is held, hands out the slot.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};
