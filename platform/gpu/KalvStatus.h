// Result of a portability-layer operation: ok, or a code and a message.
// For OpenCL failures the code is the CL error code; other failures use -1.
#pragma once

#include <string>
#include <utility>

struct KalvStatus {
  bool ok = true;
  int code = 0;
  std::string message;

  static KalvStatus Ok() { return KalvStatus{}; }
  static KalvStatus Error(int code, std::string message) {
    return KalvStatus{false, code, std::move(message)};
  }
  static KalvStatus Error(std::string message) { return Error(-1, std::move(message)); }
  explicit operator bool() const { return ok; }
};
