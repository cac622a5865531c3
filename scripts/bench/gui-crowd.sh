#!/usr/bin/env bash
# The command line and a fresh TLS hand-shake beside a crowd of GUI sessions: the crowd
# test program logs BENCH_SESSIONS scripted GUI sessions in (the service over the test
# plugin's rich fixture, each session's long poll outstanding and every invoke answered at once),
# each of which walks to the first adapter's General tab; it changes a disk again and again, and
# times `vxshell -l`, a `vxshell -s` of an adapter's rebuild rate, `vxshell -? create 64/2` and a
# curl hand-shake once a second beside it, and each session's view of each change. The baseline is
# the same run without GUI sessions (the command line alone), in the same interleaved rounds
# (BENCH_ROUNDS, default 3): each round runs 0, then every count of BENCH_SESSIONS (default
# "50 100"). The figures are the medians and the slowest over all rounds; the target is 2 s. Each
# run is a program of its own in a network namespace of its own.
#
#     bash scripts/bench/gui-crowd.sh [build folder]    (default build-release, built as Release)
#
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
rounds=${BENCH_ROUNDS:-3}
counts=${BENCH_SESSIONS:-50 100}
target_ms=2000
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target vxpanel_crowd_test vxshell \
  vxverbs >/dev/null

work=$(mktemp -d /tmp/vx-bench-gui-crowd.XXXXXX)
trap 'rm -rf "$work"' EXIT
filter='--gtest_filter=Layouts/CrowdTest.TheCommandLineAndEveryRefreshBesideASessionCrowd/*'
for r in $(seq 1 "$rounds"); do
  for sessions in 0 $counts; do
    out="$work/run-$sessions-$r.txt"
    unshare -n sh -c "ip link set lo up && VX_BUILD_DIR='$PWD/$build' VX_CROWD_SESSIONS=$sessions VX_CROWD_BOUND_MS=0 \
      timeout 1800 '$build/tests/vxpanel_crowd_test' '$filter' --gtest_brief=1" >"$out" 2>&1 ||
      { echo "round $r with $sessions sessions failed: see the log" >&2; tail -20 "$out" >&2; exit 1; }
    grep '^probe ' "$out" | sed 's/ FAILED$/ missed/' >>"$work/probes-$sessions.txt"
    grep '^refresh ' "$out" >>"$work/refreshes-$sessions.txt" || true
  done
done

# The figure of one kind of probe: median or slowest (ms) of a run's lines.
figure() {
  local file=$1 kind=$2 how=$3
  [ -f "$file" ] || { echo -; return; }
  local values
  values=$(awk -v k="$kind" '$2 == k && $NF == "ms" { print $3 }' "$file")
  if [ "$how" = median ]; then echo "$values" | grep . | bench_median; else echo "$values" | sort -n | tail -1; fi
}
for sessions in $counts; do
  bench_header "$sessions GUI sessions beside the command line, $rounds interleaved rounds"
  for kind in -l "-s64/2rebuild_rate" "-?create64/2" tls; do
    for how in median slowest; do
      bench_line "$kind $how (ms)" "$(figure "$work/probes-$sessions.txt" "$kind" "$how")" \
        "$(figure "$work/probes-0.txt" "$kind" "$how")" "the command line alone, same rounds"
    done
  done
  slowest=$(awk '{ print $2 }' "$work/refreshes-$sessions.txt" 2>/dev/null | sort -n | tail -1)
  median=$(awk '{ print $2 }' "$work/refreshes-$sessions.txt" 2>/dev/null | bench_median)
  echo "refresh of each session: median ${median:--} ms, slowest ${slowest:--} ms"
  missed=$(cat "$work/probes-$sessions.txt" | awk '$NF == "missed" { n++ } END { print n + 0 }')
  worst=$(awk '$NF == "ms" { print $3 }' "$work/probes-$sessions.txt" | sort -n | tail -1)
  if [ "$missed" -eq 0 ] && awk -v a="${worst:-0}" -v b="${slowest:-0}" -v t="$target_ms" \
    'BEGIN { exit !(a <= t && b <= t) }'; then
    echo "target of $target_ms ms with $sessions GUI sessions: met"
  else
    echo "target of $target_ms ms with $sessions GUI sessions: missed ($missed probes failed)"
  fi
done
