#!/usr/bin/env bash
# The build scripts' own configures name the compiler set-up names: nothing
# they do ahead of the configure changes the lookup (tools/find-nvcc.sh).
# The configures run for real, through the fake cmake of
# KalvConfigureTestCommon.sh, which skips (and counts) the builds.
# Also: a relative PATH entry gives an absolute compiler, and a -DKALV_NVCC
# that is not an executable file stops the configure, naming it.
source "$(dirname "${BASH_SOURCE[0]}")/KalvConfigureTestCommon.sh"

# A second copy of the installed toolkit, under a name with a space in it.
ln -s "$toolkit" "$scratch/alt cuda"
mkdir -p "$scratch/work" "$scratch/plain/nvcc"
ln -s "$toolkit" "$scratch/work/rel"
printf '#!/bin/sh\n' >"$scratch/plain/notexec"
chmod 644 "$scratch/plain/notexec"
cached_nvcc() { sed -n 's/^KALV_NVCC:FILEPATH=//p' "$1/CMakeCache.txt" 2>/dev/null; }

# Set-up's answer, then the build script's configure, in the same environment.
setup_names() { (cd "$scratch/work" && env "$@" bash "$source_dir/tools/find-nvcc.sh"); }

# 1. CUDA_PATH names a toolkit and no nvcc is on PATH.
cuda_env=(PATH="$scratch/fake:$system_path" CUDA_PATH="$scratch/alt cuda")
expected="$(setup_names "${cuda_env[@]}")"
if ! env PATH="$system_path" bash -c 'command -v nvcc' >/dev/null && [ "$expected" != "$scratch/alt cuda/bin/nvcc" ]; then
  fail "set-up names '$expected', not the compiler in CUDA_PATH"
fi
(cd "$scratch/work" && env "${cuda_env[@]}" KALV_BUILD_DIR="$scratch/build" bash "$source_dir/tools/build.sh") \
  >"$scratch/build.log" 2>&1 || fail "tools/build.sh with CUDA_PATH: $(tail -5 "$scratch/build.log")"
[ "$(cached_nvcc "$scratch/build")" = "$expected" ] ||
  fail "tools/build.sh configured '$(cached_nvcc "$scratch/build")', set-up names '$expected'"

# tools/sanitize.sh configures two trees; its test programs are not built
# here, so its own status is not the point.
(cd "$scratch/work" && env "${cuda_env[@]}" KALV_SANITIZE_BUILD_ROOT="$scratch/sanitize" \
  bash "$source_dir/tools/sanitize.sh") >"$scratch/sanitize.log" 2>&1
for sanitizer in thread address; do
  [ "$(cached_nvcc "$scratch/sanitize/build-$sanitizer")" = "$expected" ] ||
    fail "tools/sanitize.sh ($sanitizer) configured '$(cached_nvcc "$scratch/sanitize/build-$sanitizer")'," \
         "set-up names '$expected'"
done

# 2. A relative PATH entry: the compiler is named by its absolute path.
rel_env=(PATH="$scratch/fake:rel/bin:$system_path")
expected="$(setup_names "${rel_env[@]}")"
[ "$expected" = "$scratch/work/rel/bin/nvcc" ] || fail "set-up names '$expected' for a relative PATH entry"
(cd "$scratch/work" && env -u CUDA_PATH "${rel_env[@]}" KALV_BUILD_DIR="$scratch/build-rel" \
  bash "$source_dir/tools/build.sh") >"$scratch/rel.log" 2>&1 ||
  fail "tools/build.sh with a relative PATH entry: $(tail -5 "$scratch/rel.log")"
[ "$(cached_nvcc "$scratch/build-rel")" = "$expected" ] ||
  fail "tools/build.sh configured '$(cached_nvcc "$scratch/build-rel")' for a relative PATH entry"

# 3. -DKALV_NVCC: a relative one is taken from the current folder; one that
# is not an executable file stops the configure with its name, and nothing
# is built.
(cd "$scratch/work" && env PATH="$scratch/fake:$system_path" KALV_BUILD_DIR="$scratch/build-named" \
  bash "$source_dir/tools/build.sh" -DKALV_NVCC=rel/bin/nvcc) >"$scratch/named.log" 2>&1 ||
  fail "tools/build.sh -DKALV_NVCC=rel/bin/nvcc: $(tail -5 "$scratch/named.log")"
[ "$(cached_nvcc "$scratch/build-named")" = "$scratch/work/rel/bin/nvcc" ] ||
  fail "-DKALV_NVCC=rel/bin/nvcc configured '$(cached_nvcc "$scratch/build-named")'"

rm -f "$scratch/builds"
for bad in "$scratch/missing/nvcc" "$scratch/plain/notexec" "$scratch/plain/nvcc"; do
  if (cd "$scratch/work" && env PATH="$scratch/fake:$system_path" KALV_BUILD_DIR="$scratch/build-bad" \
      bash "$source_dir/tools/build.sh" -DKALV_NVCC="$bad") >"$scratch/bad.log" 2>&1; then
    fail "-DKALV_NVCC=$bad was accepted"
  fi
  # CMake wraps long messages: compare without the line breaks.
  tr -s ' \n' ' ' <"$scratch/bad.log" | grep -qF "KALV_NVCC is \"$bad\", which is not an executable file" ||
    fail "-DKALV_NVCC=$bad: the configure does not name it: $(tail -8 "$scratch/bad.log")"
  rm -rf "$scratch/build-bad"
done
[ ! -e "$scratch/builds" ] || fail "a build ran after a configure that named a bad compiler"

[ "$failures" -eq 0 ] && echo "the build scripts configure the compiler set-up names"
exit "$failures"
