#!/usr/bin/env bash
# Builds the concurrency and memory-safety test programs under ThreadSanitizer
# and AddressSanitizer (each in its own build folder) and runs them.
# Extra arguments: none. Run tools/setup.sh first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PATH="$PATH:/usr/local/cuda/bin"

# target:path-of-the-program-below-the-build-folder
thread_targets=(
  kalv_ofx_instance_tests:tests/ofx/kalv_ofx_instance_tests
  kalv_ofx_render_tests:tests/ofx/kalv_ofx_render_tests
  kalv_ofx_concurrency_tests:tests/ofx/kalv_ofx_concurrency_tests
)
address_targets=(
  kalv_ofx_entry_tests:tests/ofx/kalv_ofx_entry_tests
  kalv_ofx_instance_tests:tests/ofx/kalv_ofx_instance_tests
  kalv_ofx_render_tests:tests/ofx/kalv_ofx_render_tests
  kalv_ofx_concurrency_tests:tests/ofx/kalv_ofx_concurrency_tests
)

run_under() {
  local sanitizer="$1"; shift
  local build="${KALV_SANITIZE_BUILD_ROOT:-$here}/build-$sanitizer"
  local targets=() programs=()
  for entry in "$@"; do targets+=("${entry%%:*}"); programs+=("${entry#*:}"); done
  cmake -S "$here" -B "$build" -G Ninja -DKALV_SANITIZER="$sanitizer" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
  local failed=0
  for program in "${programs[@]}"; do
    echo "== $sanitizer: $program"
    if ! (cd "$build/$(dirname "$program")" && \
          TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
          ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
          "./$(basename "$program")" --gtest_brief=1); then
      failed=1
    fi
  done
  return "$failed"
}

status=0
run_under thread "${thread_targets[@]}" || status=1
run_under address "${address_targets[@]}" || status=1
exit "$status"
