/*
 * Detects the x86-64-v3 CPU features through compiler built-ins and picks a kernel build from
 * them. The override can only step down to baseline; it never selects a build the CPU lacks.
 * Deciding whether an override value is acceptable at all is left to KalvKernelIsaOverrideKnown,
 * not to the picker.
 */
#include "platform/gpu/KalvKernelIsa.h"

#include <cstring>

KalvCpuFeatures KalvDetectCpuFeatures() {
  KalvCpuFeatures f;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Needed before __builtin_cpu_supports when this runs during static initialization, as it does
  // while the library loads.
  __builtin_cpu_init();
  f.avx = __builtin_cpu_supports("avx");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.bmi1 = __builtin_cpu_supports("bmi");
  f.bmi2 = __builtin_cpu_supports("bmi2");
  f.f16c = __builtin_cpu_supports("f16c");
  f.fma = __builtin_cpu_supports("fma");
  f.lzcnt = __builtin_cpu_supports("lzcnt");
  f.movbe = __builtin_cpu_supports("movbe");
#endif
  return f;
}

KalvKernelIsa KalvPickKernelIsa(const KalvCpuFeatures& f, const char* overrideName) {
  // All eight features are required; lacking any one gives the baseline.
  const bool v3 = f.avx && f.avx2 && f.bmi1 && f.bmi2 && f.f16c && f.fma && f.lzcnt && f.movbe;
  if (!v3) return KalvKernelIsa::Baseline;
  // Only an exact "baseline" matters here; any other value is ignored by the picker and refused by
  // the loader instead.
  if (overrideName != nullptr && std::strcmp(overrideName, "baseline") == 0) return KalvKernelIsa::Baseline;
  return KalvKernelIsa::X86_64_V3;
}

const char* KalvKernelIsaName(KalvKernelIsa isa) {
  return isa == KalvKernelIsa::X86_64_V3 ? "x86-64-v3" : "baseline";
}

bool KalvKernelIsaOverrideKnown(const char* overrideName) {
  // Null and empty both mean unset.
  return overrideName == nullptr || overrideName[0] == '\0' || std::strcmp(overrideName, "baseline") == 0;
}
