#!/usr/bin/env bash
# The main job on a built tree: show what the effect does with its defaults,
# rendered through the product itself: the OpenFX bundle loaded in the
# stand-in host, on its Metal queue.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALV_BUILD_DIR:-$here/build}"
tool="$build/tools/kalvotype-render"
if [ ! -e "$tool" ]; then
  echo "main: the render tool is not built ($tool not found); run tools/build.sh first" >&2
  exit 1
fi
if [ ! -f "$tool" ] || [ ! -x "$tool" ]; then
  echo "main: the render tool at $tool is not an executable file; run tools/build.sh to build it again" >&2
  exit 1
fi
exec "$tool" --via ofx --out "$here/kalvotype-sample.png"
