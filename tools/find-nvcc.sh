#!/usr/bin/env bash
# Prints the CUDA compiler the build uses, as an absolute path, or exits 1
# when there is none. One lookup for set-up and the CMake configure, so both
# name the same nvcc.
# The order is the usual one for the CUDA toolkit: nvcc on PATH first, then
# $CUDA_PATH/bin (when CUDA_PATH is set), then /usr/local/cuda/bin. A file
# that is not executable is passed over; a relative PATH entry or CUDA_PATH
# is taken from the current folder.
# With an argument (the configure's -DKALV_NVCC=PATH), checks that one alone:
# prints it as an absolute path when it is an executable file, else exits 1.
set -euo pipefail

usable() { [ -n "$1" ] && [ -f "$1" ] && [ -x "$1" ]; }

# The folder made absolute without resolving symbolic links: the toolkit's
# root is the parent of the folder the compiler was found in. Shell built-ins
# only: PATH may name nothing else.
absolute() {
  local folder=. name="$1"
  if [[ "$1" == */* ]]; then
    folder="${1%/*}"
    name="${1##*/}"
    [ -n "$folder" ] || folder=/
  fi
  folder="$(CDPATH='' cd -- "$folder" && pwd)" || return 1
  printf '%s/%s\n' "${folder%/}" "$name"
}

if [ "$#" -gt 0 ]; then
  usable "$1" && absolute "$1" && exit 0
  exit 1
fi

for candidate in "$(command -v nvcc 2>/dev/null || true)" \
                 ${CUDA_PATH:+"$CUDA_PATH/bin/nvcc"} /usr/local/cuda/bin/nvcc; do
  if usable "$candidate"; then
    absolute "$candidate"
    exit 0
  fi
done
exit 1
