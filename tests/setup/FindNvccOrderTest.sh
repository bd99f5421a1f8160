#!/usr/bin/env bash
# tools/find-nvcc.sh, the one lookup set-up and the configure share: nvcc on
# PATH first, then $CUDA_PATH/bin, then /usr/local/cuda/bin; a file there that
# is not executable, or a folder named nvcc, is passed over. Also the toolkit
# each compiler belongs to, through links and linked folders.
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

# The toolkit a compiler belongs to (--toolkit: the compiler, then the
# toolkit's folder). A toolkit is a folder whose include/ holds
# cuda_runtime.h; a compiler in its bin belongs to it under the name it was
# found by, and a link elsewhere is followed into the toolkit it leads to.
mkdir -p "$scratch/tk/bin" "$scratch/tk/include" "$scratch/inner/bin" "$scratch/inner/include" \
         "$scratch/links" "$scratch/rellinks" "$scratch/chain" "$scratch/wrapper" "$scratch/deep/a" \
         "$scratch/linkout" "$scratch/cudalink/bin"
for toolkit in tk inner; do
  : >"$scratch/$toolkit/include/cuda_runtime.h"
done
printf '#!/bin/sh\n' >"$scratch/tk/bin/nvcc"
printf '#!/bin/sh\nexec %s "$@"\n' "$scratch/tk/bin/nvcc" >"$scratch/wrapper/nvcc"
chmod 755 "$scratch/tk/bin/nvcc" "$scratch/wrapper/nvcc"
ln -s "$scratch/tk" "$scratch/tk-link"
ln -s "$scratch/tk/bin/nvcc" "$scratch/links/nvcc"
ln -s "$scratch/tk/bin/nvcc" "$scratch/cudalink/bin/nvcc"
ln -s ../tk-link/bin/nvcc "$scratch/rellinks/nvcc"
ln -s ../links/nvcc "$scratch/chain/nvcc"
ln -s ../../tk/bin/nvcc "$scratch/inner/bin/nvcc"
# Read from the folder the link is in, not from the linked folder it was found through.
ln -s ../../tk/bin/nvcc "$scratch/deep/a/nvcc"
ln -s "$scratch/deep/a" "$scratch/alias"
ln -s "$scratch/onpath/nvcc" "$scratch/linkout/nvcc"

# PATH (relative entries from $scratch), the -DKALV_NVCC value ("-" for
# none), then the expected compiler and toolkit ("" for none).
check_toolkit() {
  local path="$1" named="$2" expected got status
  expected="$(printf '%s\n%s\n.' "$3" "$4")"
  if [ "$named" = "-" ]; then
    got="$(cd "$scratch" && env -u CUDA_PATH PATH="$path" /bin/bash "$find_nvcc" --toolkit && echo .)"
  else
    got="$(cd "$scratch" && env -u CUDA_PATH PATH="$path" /bin/bash "$find_nvcc" --toolkit "$named" && echo .)"
  fi
  status=$?
  [ "$status" -eq 0 ] && [ "$got" = "$expected" ] && return
  echo "FAIL: PATH=$path KALV_NVCC=$named: got '$got' (status $status), expected '$expected'"
  failures=$((failures + 1))
}

check_toolkit "$scratch/tk/bin" - "$scratch/tk/bin/nvcc" "$scratch/tk"
check_toolkit "$scratch/tk-link/bin" - "$scratch/tk-link/bin/nvcc" "$scratch/tk-link"
check_toolkit "$scratch/links" - "$scratch/tk/bin/nvcc" "$scratch/tk"
check_toolkit links - "$scratch/tk/bin/nvcc" "$scratch/tk"
check_toolkit "$scratch/rellinks" - "$scratch/tk-link/bin/nvcc" "$scratch/tk-link"
check_toolkit "$scratch/chain" - "$scratch/tk/bin/nvcc" "$scratch/tk"
check_toolkit "$scratch/alias" - "$scratch/tk/bin/nvcc" "$scratch/tk"
check_toolkit "$scratch/inner/bin" - "$scratch/inner/bin/nvcc" "$scratch/inner"
check_toolkit "$scratch/wrapper" - "$scratch/wrapper/nvcc" ""
check_toolkit "$scratch/linkout" - "$scratch/linkout/nvcc" ""
check_toolkit "$scratch/onpath" - "$scratch/onpath/nvcc" ""
check_toolkit "$scratch/empty" chain/nvcc "$scratch/tk/bin/nvcc" "$scratch/tk"
check_toolkit "$scratch/empty" "$scratch/wrapper/nvcc" "$scratch/wrapper/nvcc" ""
# Without --toolkit, the compiler alone: the one in the toolkit.
check "$scratch/links" - "$scratch/tk/bin/nvcc"
check "$scratch/empty" "$scratch/cudalink" "$scratch/tk/bin/nvcc"

[ "$failures" -eq 0 ] && echo "all lookups as expected"
exit "$failures"
