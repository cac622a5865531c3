#!/bin/bash
# The start of the installed service with the test plugin, an older install tree beside the
# current one in turns (the machine's speed moves within seconds). Each tree starts once to lay
# down its database and snapshot; the rounds are restarts, which compare the tree with the
# snapshot of the last run. Per tree the medians of the rounds of
#   the start until vxshell -l lists every simulated adapter and drive (ms),
#   the seconds until the service has settled after its launch (under 5 % of a processor in each
#   of two half-seconds in a row), and the processor time it used until then (ms),
#   the memory after it settled (MB).
#
#     bash scripts/bench/start.sh <older tree> [build folder]    (default build-release)
#
# The older tree is an install tree laid out before (bench_install) or a build folder.
# BENCH_ADAPTERS and BENCH_DRIVES set the simulated adapters and drives per adapter (default 32
# and 256), BENCH_ROUNDS the rounds (default 3), BENCH_OLDER_IS what the older tree is (the table
# names it beside the figures). Run it in a network namespace of its own (unshare -n) on a shared
# machine. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

older=${1:?an older install tree or build folder}
build=${2:-build-release}
adapters=${BENCH_ADAPTERS:-32}
drives=${BENCH_DRIVES:-256}
rounds=${BENCH_ROUNDS:-3}
older_is=${BENCH_OLDER_IS:-the older tree}

[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
work=$(mktemp -d /tmp/vx-bench-start.XXXXXX)
service_pid=""
cleanup() {
  [ -z "$service_pid" ] || { kill -KILL "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

bench_install "$older" "$work/older"
bench_install "$build" "$work/current"
"$bench_python" scripts/bench/plgtest-state.py "$work/plain.json" --adapters "$adapters" --drives "$drives"
for tree in older current; do
  root="$work/$tree"
  bench_set_ports "$root" "$(bench_free_port)" "$(bench_free_port)"
  printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
done

operational() {
  "$1/vxshell" -l 2>/dev/null | awk -v a="$adapters" -v d="$((adapters * drives))" '
    / adapter, / { n++ } / Disk, / { m++ } END { exit !(n == a && m == d) }'
}

# One start of the tree: start ms, settled s, processor ms, memory MB.
one_start() {
  local root=$1 begin start_ms settled cpu rss
  cp "$work/plain.json" "$root/bin/plgtest.json"
  rm -rf "$root/logs"/* "$root/bin/plgtest.journal"
  begin=$(bench_now_ms)
  "$root/vxservice" >>"$work/service.log" 2>&1 &
  service_pid=$!
  bench_wait_until 120 operational "$root" || { echo "the service did not become operational" >&2; exit 1; }
  start_ms=$(($(bench_now_ms) - begin))
  bench_settle "$service_pid" 60 >/dev/null
  settled=$(awk -v ms=$(($(bench_now_ms) - begin)) 'BEGIN { printf "%.1f", ms / 1000 }')
  cpu=$(bench_cpu_ms "$service_pid")
  rss=$(bench_rss_mb "$service_pid")
  kill -KILL "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
  echo "$start_ms $settled $cpu $rss"
}

for tree in older current; do
  one_start "$work/$tree" >/dev/null
done
for r in $(seq 1 "$rounds"); do
  for tree in older current; do
    echo "$tree $(one_start "$work/$tree")" >>"$work/rounds"
  done
done

median() { awk -v t="$1" -v c="$2" '$1 == t { print $c }' "$work/rounds" | bench_median; }
bench_header "restart at $adapters x $drives, $rounds rounds in turns (current beside older)"
bench_line "start until vxshell -l lists every object ms" "$(median current 2)" "$(median older 2)" "$older_is"
bench_line "settled after the launch s" "$(median current 3)" "$(median older 3)" "$older_is"
bench_line "processor time until settled ms" "$(median current 4)" "$(median older 4)" "$older_is"
bench_line "memory after settling MB" "$(median current 5)" "$(median older 5)" "$older_is"
