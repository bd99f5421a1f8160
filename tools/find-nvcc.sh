#!/usr/bin/env bash
# Prints the CUDA compiler the build uses, or exits 1 when there is none.
# One lookup for set-up and the CMake configure, so both name the same nvcc.
# The order is the usual one for the CUDA toolkit: nvcc on PATH first, then
# $CUDA_PATH/bin (when CUDA_PATH is set), then /usr/local/cuda/bin. A file
# that is not executable is passed over.
set -euo pipefail
for candidate in "$(command -v nvcc 2>/dev/null || true)" \
                 ${CUDA_PATH:+"$CUDA_PATH/bin/nvcc"} /usr/local/cuda/bin/nvcc; do
  if [ -n "$candidate" ] && [ -f "$candidate" ] && [ -x "$candidate" ]; then
    echo "$candidate"
    exit 0
  fi
done
exit 1
