#!/usr/bin/env bash
# Renders the built-in test card, or a photograph given with --in, under each
# of the 28 press presets and the 11 machine profiles into one labelled PNG
# (default: kalvotype-contact-sheet.png).
# Extra arguments go to the tool, e.g. --in photo.png --size 320x180 --columns 5 --backend opencl.
# Run tools/build.sh first.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KALV_BUILD_DIR:-$here/build}"
tool="$build/tools/kalvotype-contact-sheet"
if [ ! -x "$tool" ]; then
  echo "contact-sheet: $tool not found; run tools/build.sh first" >&2
  exit 1
fi
out="kalvotype-contact-sheet.png"
if [ "$#" -gt 0 ] && [[ "$1" != -* ]]; then
  out="$1"
  shift
fi
exec "$tool" --out "$out" "$@"
