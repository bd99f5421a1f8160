#!/usr/bin/env bash
# Configures and builds everything (plug-ins, kernels, tools, tests, benchmarks)
# into ./build with Ninja. Extra arguments go to the CMake configure step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja "$@"
cmake --build "$build" -j"$(nproc)"
