#!/usr/bin/env bash
# The GUI back end under 1, 10 and 50 scripted clients: each logs in to the service (the core over
# the test plugin simulating about 1,000 objects, the terminal and the GUI module) and the plugin
# changes a drive BENCH_ROUNDS times (default 20); the table gives the p50 and p95 of the event
# round trip (the change to each client's answer of the invoke that carries the new node) and the
# resident memory each session added. The round trip includes the core's own scan of the plugin,
# which is the figure's floor. The memory figure is the whole test process's, scripted clients
# included. Each run is a program of its own in a network namespace of its own.
#
#     bash scripts/bench/gui.sh [build folder]    (default build-release, built as Release)
#
# BENCH_CLIENTS overrides the list of client counts ("1 10 50"). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
rounds=${BENCH_ROUNDS:-20}
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target vxpanel_session_bench >/dev/null

printf '%-8s %-12s %-10s %-10s %s\n' clients round_trips p50_ms p95_ms rss_per_session_kib
for clients in ${BENCH_CLIENTS:-1 10 50}; do
  line=$(unshare -n sh -c "ip link set lo up && VX_BUILD_DIR='$PWD/$build' VX_BENCH_CLIENTS=$clients \
           VX_BENCH_ROUNDS=$rounds timeout 3600 '$build/tests/vxpanel_session_bench' --gtest_brief=1" \
           2>/dev/null | grep '^clients=' || true)
  [ -n "$line" ] || { echo "the run with $clients clients failed" >&2; exit 1; }
  eval "${line// /; }"
  printf '%-8s %-12s %-10s %-10s %s\n' "$clients" "$round_trips" "$p50_ms" "$p95_ms" \
    "$rss_per_session_kib"
done
