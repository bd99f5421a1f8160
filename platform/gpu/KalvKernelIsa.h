// Which build of the C++ kernels a CPU runs. The kernel library carries the
// kernel source built for the x86-64 baseline and for x86-64-v3 (AVX2, BMI,
// F16C, FMA, LZCNT, MOVBE); it picks one when it loads. Both give the same
// bits: contraction stays off, so the newer instructions only run the same
// operations faster.
#pragma once

#include <cstdlib>
#include <string>

enum class KalvKernelIsa { Baseline, X86_64_V3 };

// The x86-64-v3 features (AVX includes the operating system's support for
// the AVX registers).
struct KalvCpuFeatures {
  bool avx = false;
  bool avx2 = false;
  bool bmi1 = false;
  bool bmi2 = false;
  bool f16c = false;
  bool fma = false;
  bool lzcnt = false;
  bool movbe = false;
};

// The features of the CPU this runs on (none off x86-64).
KalvCpuFeatures KalvDetectCpuFeatures();

// x86-64-v3 only when every one of its features is there and the override
// (the KALV_KERNEL_ISA environment value, may be null) is not "baseline".
// An override never selects a build the CPU cannot run.
KalvKernelIsa KalvPickKernelIsa(const KalvCpuFeatures& features, const char* overrideName);

// "baseline" / "x86-64-v3".
const char* KalvKernelIsaName(KalvKernelIsa isa);

// Whether the override (may be null) is one the library takes: unset or
// empty (the CPU decides) or "baseline". The loader refuses the library on
// any other value rather than let it pick as if there were none.
bool KalvKernelIsaOverrideKnown(const char* overrideName);

// Why a loader refuses the library under this process's KALV_KERNEL_ISA
// (naming the value and the ones the library takes), or empty when the
// library takes it. Inline: the library itself has no use for it.
inline std::string KalvKernelIsaOverrideRefusal() {
  const char* value = std::getenv("KALV_KERNEL_ISA");
  if (KalvKernelIsaOverrideKnown(value)) return {};
  return std::string("KALV_KERNEL_ISA=") + value +
         " is not known: use baseline, or leave it unset or empty to pick the build from the CPU";
}
