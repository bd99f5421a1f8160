#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent; run as root (or through sudo) on a fresh machine.
# The CUDA toolkit is the one thing it cannot install (Debian's main archive
# has none): it checks for it first and stops, saying so, when it is missing.
set -euo pipefail

# The same lookup as the build's: on PATH, in $CUDA_PATH/bin, in
# /usr/local/cuda/bin. Two lines: the compiler, then its toolkit's folder.
lookup="$(bash "$(dirname "${BASH_SOURCE[0]}")/find-nvcc.sh" --toolkit || true)"
nvcc_found="${lookup%%$'\n'*}"
cuda_toolkit=""
if [[ "$lookup" == *$'\n'* ]]; then
  cuda_toolkit="${lookup#*$'\n'}"
fi
if [ -z "$nvcc_found" ]; then
  cat >&2 <<'MESSAGE'
setup: the CUDA toolkit is not installed, and this script cannot install it
(Debian's main archive has no CUDA toolkit). The build needs its compiler,
nvcc, and looks for it on PATH, in $CUDA_PATH/bin and in /usr/local/cuda/bin.
Install the CUDA toolkit (NVIDIA's packages; no GPU or driver is needed to
build), then run tools/setup.sh again.
MESSAGE
  exit 1
fi

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libpng-dev
  pocl-opencl-icd ocl-icd-opencl-dev opencl-headers clinfo
  glslang-tools
  libegl-dev libegl-mesa0 libgl1-mesa-dri libgl-dev libglbinding-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -n "$cuda_toolkit" ]; then
  echo "setup: Debian packages in place; CUDA toolkit at $cuda_toolkit (nvcc: $nvcc_found)"
else
  echo "setup: Debian packages in place; CUDA compiler at $nvcc_found, in no CUDA toolkit's bin folder" \
       "(the configure asks it for its toolkit)"
fi
