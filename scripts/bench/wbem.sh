#!/usr/bin/env bash
# The CIM-XML client (vxwbem) against the fake CIM server of the tests, from a Release build, each
# figure beside a baseline of the same run:
#
#   EnumerateInstances of 1,000 instances: the median round and the peak memory one enumeration
#   adds, beside the same answer (built once, then only sent) received by bare libcurl and beside
#   the answer's size;
#   100 deliveries posted to the indication listener at once: how many were answered and handed to
#   the callback, p50 and p95 latency, beside a bare thread-per-connection server.
#
#     bash scripts/bench/wbem.sh [build folder]    (default build-release, built as Release)
#
# BENCH_INSTANCES, BENCH_DELIVERIES and BENCH_ROUNDS change the sizes (1000, 100, 5). Not part of
# CI: it installs its own tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
bench_packages python3 curl
if [ -z "${BENCH_NO_BUILD:-}" ] || [ ! -x "$build/tests/vxwbem_benchmark" ]; then
  if [ ! -f "$build/build.ninja" ] || ! grep -q '^VX_TESTS:BOOL=ON' "$build/CMakeCache.txt" ||
     ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=ON >/dev/null
  fi
  cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target vxwbem_benchmark >/dev/null
fi

status=0
results=$("$build/tests/vxwbem_benchmark" "${BENCH_INSTANCES:-1000}" "${BENCH_DELIVERIES:-100}" \
  "${BENCH_ROUNDS:-5}") || status=1
bench_header "CIM-XML client against the fake CIM server"
while IFS='|' read -r measure figure baseline what; do
  bench_line "$measure" "$figure" "$baseline" "$what"
done <<<"$results"
[ $status -eq 0 ] || echo "The benchmark found failures (see above)." >&2
exit $status
