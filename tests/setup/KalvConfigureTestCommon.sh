# Sourced by the tests that run the build scripts' real configures. Takes
# the source folder and the real cmake ($1, $2) and sets up:
# - scratch: a temporary folder, removed on exit;
# - installed, toolkit: the CUDA compiler set-up finds, and the toolkit it
#   belongs to;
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

# A compiler in no toolkit's bin (a wrapper script, as /usr/local/bin/nvcc
# is on some machines) is asked for its toolkit, as the configure asks it.
{ read -r installed && read -r toolkit; } < <(bash "$source_dir/tools/find-nvcc.sh" --toolkit) ||
  { echo "FAIL: no CUDA compiler to copy the toolkit of"; exit 1; }
if [ -z "$toolkit" ]; then
  toolkit="$(cd "$scratch" && "$installed" -v kalv-ask-toolkit 2>&1 | sed -n 's/^#\$ TOP=//p' | head -1)"
  [ -n "$toolkit" ] && toolkit="$(cd "$toolkit" && pwd -P)"
fi
[ -n "$toolkit" ] && [ -f "$toolkit/include/cuda_runtime.h" ] ||
  { echo "FAIL: the CUDA compiler $installed is in no toolkit this test can copy ('$toolkit')"; exit 1; }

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
