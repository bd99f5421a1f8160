#!/usr/bin/env bash
# Prints the CUDA compiler the build uses, as an absolute path, or exits 1
# when there is none. One lookup for set-up and the CMake configure, so both
# name the same nvcc and the same toolkit.
# The order is the usual one for the CUDA toolkit: nvcc on PATH first, then
# $CUDA_PATH/bin (when CUDA_PATH is set), then /usr/local/cuda/bin. A file
# that is not executable is passed over; a relative PATH entry or CUDA_PATH
# is taken from the current folder.
# With an argument (the configure's -DKALV_NVCC=PATH), checks that one alone:
# it must be an executable file.
# The compiler belongs to a toolkit: the parent of its folder when that folder
# is a toolkit's bin (a toolkit reached through a linked folder, such as
# /usr/local/cuda, keeps that name). Else, when it is a symbolic link, its
# links are followed to the first one in a toolkit's bin, and that one is the
# compiler: nvcc run through a link elsewhere finds neither its headers nor
# its runtime. A compiler in no toolkit (a wrapper script) is printed as
# found; the configure asks it for its toolkit.
# With --toolkit first, a second line follows: the toolkit's folder, empty
# for a compiler in none.
set -euo pipefail

toolkit_line=0
if [ "${1:-}" = "--toolkit" ]; then
  toolkit_line=1
  shift
fi

usable() { [ -n "$1" ] && [ -f "$1" ] && [ -x "$1" ]; }

# A toolkit's bin folder: named bin, beside the runtime header the build
# compiles against.
toolkit_bin() { [ "${1##*/}" = bin ] && [ -f "${1%/*}/include/cuda_runtime.h" ]; }

# The path made absolute without resolving symbolic links. Shell built-ins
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

# No shell built-in reads a link, and PATH may not name coreutils: its
# readlink by the path every Debian system has it at.
readlink_program=""
for candidate in /usr/bin/readlink /bin/readlink; do
  if usable "$candidate"; then
    readlink_program="$candidate"
    break
  fi
done

# Prints the compiler the build runs, from an absolute path to an executable
# file, and with --toolkit its toolkit's folder.
report() {
  local compiler="$1" target folder toolkit=""
  while ! toolkit_bin "${compiler%/*}"; do
    if [ ! -L "$compiler" ] || [ -z "$readlink_program" ]; then
      compiler="$1"
      break
    fi
    target="$("$readlink_program" -- "$compiler")" || return 1
    if [[ "$target" != /* ]]; then
      # As the system reads it: from the folder the link is in.
      folder="$(CDPATH='' cd -P -- "${compiler%/*}/" && pwd)" || return 1
      target="${folder%/}/$target"
    fi
    compiler="$(absolute "$target")" || return 1
  done
  if toolkit_bin "${compiler%/*}"; then
    toolkit="${compiler%/*/*}"
    [ -n "$toolkit" ] || toolkit=/
  fi
  printf '%s\n' "$compiler"
  [ "$toolkit_line" -eq 0 ] || printf '%s\n' "$toolkit"
}

if [ "$#" -gt 0 ]; then
  if usable "$1"; then
    found="$(absolute "$1")" && report "$found" && exit 0
  fi
  exit 1
fi

for candidate in "$(command -v nvcc 2>/dev/null || true)" \
                 ${CUDA_PATH:+"$CUDA_PATH/bin/nvcc"} /usr/local/cuda/bin/nvcc; do
  if usable "$candidate"; then
    found="$(absolute "$candidate")" && report "$found" && exit 0
    exit 1
  fi
done
exit 1
