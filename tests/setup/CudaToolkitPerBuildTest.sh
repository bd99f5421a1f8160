#!/usr/bin/env bash
# One CUDA toolkit per build: a compiler on PATH that is a link into a
# toolkit configures against that toolkit, and set-up names it; a build
# folder reconfigured with another compiler (-DKALV_NVCC), or back to the
# lookup (-UKALV_NVCC) after the named toolkit moved, finds the toolkit's
# headers and runtime again, leaving nothing of the previous one.
# Real configures, through a cmake placed first on PATH that skips the
# builds; set-up runs with a dpkg-query that finds every package installed.
source "$(dirname "${BASH_SOURCE[0]}")/KalvConfigureTestCommon.sh"

# Two toolkits at paths of their own: the installed one's parts, linked.
first="$scratch/first"
second="$scratch/second"
for copy in "$first" "$second"; do
  mkdir -p "$copy"
  for part in "$toolkit"/*; do
    ln -s "$part" "$copy/"
  done
done
mkdir -p "$scratch/links" "$scratch/wrapper" "$scratch/elsewhere"
ln -s "$first/bin/nvcc" "$scratch/links/nvcc"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$first/bin/nvcc" >"$scratch/wrapper/nvcc"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$scratch/fake/dpkg-query"
chmod 755 "$scratch/fake/dpkg-query" "$scratch/wrapper/nvcc"

cached() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" 2>/dev/null; }

# Set-up's last line for a PATH.
setup_says() {
  local said
  said="$(env -u CUDA_PATH PATH="$scratch/fake:$1:$system_path" bash "$source_dir/tools/setup.sh" 2>&1 | tail -1)"
  [ "$said" = "$2" ] || fail "set-up with $1 on PATH says '$said', not '$2'"
}
setup_says "$scratch/links" "setup: Debian packages in place; CUDA toolkit at $first (nvcc: $first/bin/nvcc)"
setup_says "$first/bin" "setup: Debian packages in place; CUDA toolkit at $first (nvcc: $first/bin/nvcc)"
setup_says "$scratch/wrapper" "setup: Debian packages in place; CUDA compiler at $scratch/wrapper/nvcc, in no CUDA toolkit's bin folder (the configure asks it for its toolkit)"

# Configures $build with tools/build.sh and the arguments; nvcc on PATH is
# the link into the first toolkit.
build="$scratch/build"
configure() {
  env -u CUDA_PATH PATH="$scratch/fake:$scratch/links:$system_path" KALV_BUILD_DIR="$build" \
    bash "$source_dir/tools/build.sh" "$@" >"$scratch/configure.log" 2>&1 ||
    fail "tools/build.sh $*: $(tail -5 "$scratch/configure.log")"
}
# Every entry the build takes from the toolkit is in $1; no entry in the
# cache and no command in the build names $2.
uses_only() {
  local want="$1" stale="$2" step="$3" entry value
  [ "$(cached "$build" KALV_NVCC)" = "$want/bin/nvcc" ] || fail "$step: KALV_NVCC is '$(cached "$build" KALV_NVCC)'"
  for entry in CUDAToolkit_NVCC_EXECUTABLE CUDAToolkit_BIN_DIR CUDA_CUDART CUDA_cudart_LIBRARY; do
    value="$(cached "$build" "$entry")"
    [[ "$value" == "$want"/* ]] || fail "$step: $entry is '$value', not in $want"
  done
  grep -qF -- "-I$want/include" "$build/build.ninja" || fail "$step: the build does not compile against $want/include"
  if grep -F -- "$stale" "$build/CMakeCache.txt" "$build/build.ninja" >"$scratch/stale.txt"; then
    fail "$step: the build still names $stale: $(head -3 "$scratch/stale.txt")"
  fi
}

configure
uses_only "$first" "$second" "nvcc on PATH, a link into a toolkit"
configure -DKALV_NVCC="$second/bin/nvcc"
uses_only "$second" "$first" "reconfigured with -DKALV_NVCC in another toolkit"
mv "$second" "$scratch/elsewhere/"
configure -UKALV_NVCC
uses_only "$first" "$second" "reconfigured with -UKALV_NVCC after the named toolkit moved"

[ "$failures" -eq 0 ] && echo "each build uses one CUDA toolkit"
exit "$failures"
