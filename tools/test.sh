#!/usr/bin/env bash
# Runs the whole suite in parallel on an existing build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALV_BUILD_DIR:-$here/build}"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --no-tests=error
