#!/usr/bin/env bash
# Builds the concurrency and memory-safety test programs under ThreadSanitizer
# and AddressSanitizer (each in its own build folder) and runs them.
# Run tools/setup.sh first. KALV_SANITIZE_BUILD_ROOT moves the build folders.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Each row: target, program below the build folder, then optional extra
# ASAN_OPTIONS and a gtest filter.
thread_rows=(
  "kalv_ofx_concurrency_tests tests/ofx/kalv_ofx_concurrency_tests"
  "kalv_ofx_metal_concurrency_tests tests/ofx/kalv_ofx_metal_concurrency_tests"
  "kalv_aerender_threads_tests tests/aerender/kalv_aerender_threads_tests"
  "kalv_mac_threads_tests tests/mac/kalv_mac_threads_tests"
  "kalv_metal_tests tests/metal/kalv_metal_tests"
)
address_rows=(
  "kalv_ofx_entry_tests tests/ofx/kalv_ofx_entry_tests"
  "kalv_ofx_render_tests tests/ofx/kalv_ofx_render_tests"
  "kalv_ofx_metal_tests tests/ofx/kalv_ofx_metal_tests"
  "kalv_ofx_concurrency_tests tests/ofx/kalv_ofx_concurrency_tests"
  "kalv_metal_tests tests/metal/kalv_metal_tests"
  "kalv_aerender_staged_tests tests/aerender/kalv_aerender_staged_tests"
  "kalv_cuda_fake_tests tests/cuda/kalv_cuda_fake_tests"
  "kalv_gpudevice_unit_tests tests/gpudevice/kalv_gpudevice_unit_tests"
  "kalv_ae_tests tests/ae/kalv_ae_tests"
  "kalv_gpudevice_host_tests tests/gpudevice/kalv_gpudevice_host_tests"
  # The bundle is unloaded before exit, so leak reports there cannot name
  # their source; memory errors are still caught. The library-list check
  # sees the sanitizer's own runtime.
  "kalv_mac_tests tests/mac/kalv_mac_tests detect_leaks=0 -MacEntry.BundleNeedsOnlyTheMetalStandInAndTheRuntime"
)

run_under() {
  local sanitizer="$1"; shift
  local build="${KALV_SANITIZE_BUILD_ROOT:-$here}/build-$sanitizer"
  local targets=()
  for row in "$@"; do read -r target _ <<<"$row"; targets+=("$target"); done
  # The caller tests this function's status, which switches off errexit in
  # here: every step checks its own.
  cmake -S "$here" -B "$build" -G Ninja -DKALV_SANITIZER="$sanitizer" >/dev/null || return 1
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" || return 1
  local failed=0
  for row in "$@"; do
    local target program options filter
    read -r target program options filter <<<"$row"
    echo "== $sanitizer: $program"
    if ! (cd "$build/$(dirname "$program")" && \
          TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
          ASAN_OPTIONS="detect_leaks=1:${options:-}" \
          LSAN_OPTIONS="suppressions=$here/tools/lsan-pocl.supp" \
          "./$(basename "$program")" --gtest_brief=1 ${filter:+--gtest_filter="$filter"}); then
      failed=1
    fi
  done
  return "$failed"
}

status=0
run_under thread "${thread_rows[@]}" || status=1
run_under address "${address_rows[@]}" || status=1
exit "$status"
