#!/usr/bin/env bash
# Runs every test on an existing build: first the concurrency and memory-safety
# programs under ThreadSanitizer and AddressSanitizer (their own build folders,
# see tools/sanitize.sh), then the whole suite in parallel.
# KALV_SKIP_SANITIZERS=1 leaves out the sanitizer runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALV_BUILD_DIR:-$here/build}"
if [ "${KALV_SKIP_SANITIZERS:-0}" != "1" ]; then
  bash "$here/tools/sanitize.sh"
fi
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --no-tests=error
