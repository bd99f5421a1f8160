#!/usr/bin/env bash
# Runs the pass benchmark briefly (the 1920x1080 copy floors) on a kernel
# library lacking the halo: the C++ benchmarks stop with the loader's error,
# the OpenCL one still prints its figures, and the program exits 1. On the
# build's own library the same run exits 0.
set -uo pipefail
bench="$1"
lacking="$2"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

out="$(KALV_KERNEL_LIBRARY="$lacking" "$bench" --benchmark_filter='^CopyFloor/Cpp/1920x1080' 2>&1)"
status=$?
[ "$status" -eq 1 ] || fail "a run whose every benchmark stopped exited $status"
grep -qF "has no KalvHaloKernel" <<<"$out" || fail "the loader's error is not shown: $out"

# Figures of the benchmarks that ran still print, in the format asked for.
json="$(KALV_KERNEL_LIBRARY="$lacking" "$bench" --benchmark_filter='^CopyFloor/(Cpp|OpenCL)/1920x1080' \
        --benchmark_format=json 2>/dev/null)"
status=$?
[ "$status" -eq 1 ] || fail "a run with one stopped benchmark exited $status"
grep -q '"error_occurred": true' <<<"$json" || fail "the JSON report does not carry the error: $json"
grep -q '"MP/s": [0-9]' <<<"$json" || fail "the OpenCL copy floor printed no figure: $json"

out="$(env -u KALV_KERNEL_LIBRARY "$bench" --benchmark_filter='^CopyFloor/Cpp/1920x1080' 2>&1)"
status=$?
[ "$status" -eq 0 ] || fail "a clean run exited $status: $out"
grep -q 'MP/s=' <<<"$out" || fail "a clean run printed no figure: $out"

[ "$failures" -eq 0 ] && echo "benchmark exit status as expected"
exit "$failures"
