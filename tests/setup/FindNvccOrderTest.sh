#!/usr/bin/env bash
# tools/find-nvcc.sh, the one lookup set-up and the configure share: nvcc on
# PATH first, then $CUDA_PATH/bin, then /usr/local/cuda/bin; a file there that
# is not executable, or a folder named nvcc, is passed over.
set -uo pipefail
find_nvcc="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/empty" "$scratch/onpath" "$scratch/cudapath/bin" "$scratch/notexec" "$scratch/cudabad/bin" "$scratch/folder/nvcc"
for dir in "$scratch/onpath" "$scratch/cudapath/bin"; do
  printf '#!/bin/sh\n' >"$dir/nvcc"
  chmod 755 "$dir/nvcc"
done
for dir in "$scratch/notexec" "$scratch/cudabad/bin"; do
  printf '#!/bin/sh\n' >"$dir/nvcc"
  chmod 644 "$dir/nvcc"
done

# What the lookup falls back to on this machine when nothing else is there.
if [ -f /usr/local/cuda/bin/nvcc ] && [ -x /usr/local/cuda/bin/nvcc ]; then
  last=/usr/local/cuda/bin/nvcc
else
  last=""
fi

failures=0
# PATH and CUDA_PATH ("-" leaves CUDA_PATH unset), then the expected answer
# ("" for none: exit status 1).
check() {
  local path="$1" cuda_path="$2" expected="$3" got status
  if [ "$cuda_path" = "-" ]; then
    got="$(env -u CUDA_PATH PATH="$path" /bin/bash "$find_nvcc")"
  else
    got="$(env PATH="$path" CUDA_PATH="$cuda_path" /bin/bash "$find_nvcc")"
  fi
  status=$?
  if [ -z "$expected" ]; then
    [ "$status" -eq 1 ] && [ -z "$got" ] && return
  else
    [ "$status" -eq 0 ] && [ "$got" = "$expected" ] && return
  fi
  echo "FAIL: PATH=$path CUDA_PATH=$cuda_path: got '$got' (status $status), expected '$expected'"
  failures=$((failures + 1))
}

check "$scratch/onpath" "$scratch/cudapath" "$scratch/onpath/nvcc"
check "$scratch/empty:$scratch/onpath" - "$scratch/onpath/nvcc"
check "$scratch/empty" "$scratch/cudapath" "$scratch/cudapath/bin/nvcc"
check "$scratch/notexec" "$scratch/cudapath" "$scratch/cudapath/bin/nvcc"
check "$scratch/folder" "$scratch/cudapath" "$scratch/cudapath/bin/nvcc"
check "$scratch/notexec:$scratch/onpath" "$scratch/cudapath" "$scratch/onpath/nvcc"
check "$scratch/empty" "$scratch/cudabad" "$last"
check "$scratch/empty" - "$last"

[ "$failures" -eq 0 ] && echo "all lookups as expected"
exit "$failures"
