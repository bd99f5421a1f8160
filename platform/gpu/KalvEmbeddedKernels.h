// Kernel texts generated from the one kernel source at build time and
// embedded in the binary.
#pragma once

#include <cstddef>
#include <string>

struct KalvEmbeddedText {
  const char* text;  // NUL-terminated
  size_t size;       // without the terminator

  std::string str() const { return std::string(text, size); }
};

// The OpenCL text: headers expanded, comments removed, #line kept. Built by
// the runtime after the prefix "#define GF_OPENCL_SUPPORTS_16F 0\n".
KalvEmbeddedText KalvOpenCLKernelText();
