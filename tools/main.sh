#!/usr/bin/env bash
# The main job on a built tree: show what the effect does with its defaults,
# rendered through the product itself: the OpenFX bundle loaded in the
# stand-in host, on its Metal queue.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALV_BUILD_DIR:-$here/build}"
if [ -x "$build/tools/kalvotype-render" ]; then
  "$build/tools/kalvotype-render" --via ofx --out "$here/kalvotype-sample.png"
else
  "$build/tools/kalvotype-params"
fi
