# Sourced by the tests that run the build scripts' real configures. Takes
# the source folder and the real cmake ($1, $2) and sets up:
# - scratch: a temporary folder, removed on exit;
# - installed, toolkit: the CUDA compiler set-up finds, and its toolkit;
# - $scratch/fake: a cmake that passes every call to the real one except the
#   builds, which it skips and counts in $scratch/builds, so the whole tree is
#   configured in seconds and never compiled; put it first on PATH;
# - system_path: PATH without any CUDA folder;
# - fail: reports a failure and counts it in $failures.
set -uo pipefail
source_dir="$1"
real_cmake="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

installed="$(bash "$source_dir/tools/find-nvcc.sh")" || { echo "FAIL: no CUDA toolkit to copy"; exit 1; }
toolkit="$(dirname "$(dirname "$installed")")"

mkdir -p "$scratch/fake"
cat >"$scratch/fake/cmake" <<FAKE
#!/bin/sh
if [ "\$1" = "--build" ]; then echo build >>"$scratch/builds"; exit 0; fi
exec "$real_cmake" "\$@"
FAKE
chmod 755 "$scratch/fake/cmake"

system_path=/usr/sbin:/usr/bin:/sbin:/bin
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
