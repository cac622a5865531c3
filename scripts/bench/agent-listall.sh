#!/usr/bin/env bash
# The agent bridge's full object list: the latency of "ListAll" as a management agent gets it over
# the service port (module 290), with the test plugin simulating 4 adapters with 50 drives each
# (200 drives), started from a Release install tree on free loopback ports. Beside it, as the
# baseline, the command line's list of the same tree over the same port (module 278, "-l"). The
# target is a p99 of 250 ms.
#
#     bash scripts/bench/agent-listall.sh [build folder]    (default build-release, built as Release)
#
# BENCH_REQUESTS sets the number of timed requests of each kind (default 200). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
requests=${BENCH_REQUESTS:-200}
target_p99_ms=250

[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"

work=$(mktemp -d /tmp/vx-bench-agent.XXXXXX)
root="$work/root"
service_pid=""
cleanup() {
  [ -z "$service_pid" ] || { kill -KILL "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; } || true
  [ -n "${BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

bench_install "$build" "$root"
port=$(bench_free_port)
rest_port=$(bench_free_port)
bench_set_ports "$root" "$port" "$rest_port"
mkdir -p "$root/DBG"
# The start is timed by the core's OPERATIONAL line.
printf '[Trace]\n_FileTrace=1\nvxcore=0x10\n' >"$root/DBG/trace.ini"
printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
"$bench_python" scripts/bench/plgtest-state.py "$root/bin/plgtest.json" --adapters 4 --drives 50

"$root/vxservice" >>"$work/service.log" 2>&1 &
service_pid=$!
bench_wait_until 120 grep -rqs "Status is OPERATIONAL now" "$root/logs" ||
  { echo "the service did not become operational" >&2; exit 1; }

# One line: ListAll p50 p99 mean, the list's p50 p99 mean (ms), the document's bytes, its drives.
read -r p50 p99 mean cli_p50 cli_p99 cli_mean bytes drives < <(
  PYTHONPATH=vxbridge/Tests "$bench_python" - "$port" "$requests" <<'PY'
import statistics
import sys
import time

import agent_client

port, requests = int(sys.argv[1]), int(sys.argv[2])


def figures(samples):
    samples = sorted(samples)
    p99 = samples[min(len(samples) - 1, int(round(0.99 * len(samples))) - 1)]
    return "%.1f %.1f %.1f" % (statistics.median(samples), p99, statistics.mean(samples))


agent = agent_client.Session(port, 290, timeout=60)
document = ""
for _ in range(5):
    document = agent.command("ListAll")[1]
listing = []
for _ in range(requests):
    begin = time.perf_counter()
    document = agent.command("ListAll")[1]
    listing.append((time.perf_counter() - begin) * 1000)
agent.close()
for _ in range(5):
    agent_client.cli_command(port, ["-l"])
shell = []
for _ in range(requests):
    begin = time.perf_counter()
    agent_client.cli_command(port, ["-l"])
    shell.append((time.perf_counter() - begin) * 1000)
print(figures(listing), figures(shell), len(document.encode()), document.count("<PhysicalDrive "))
PY
)

bench_header "The agent bridge's ListAll, 4 adapters with 50 drives ($drives drive elements, $bytes bytes), $requests requests"
bench_line "ListAll p50 (ms)" "$p50" "$cli_p50" "vxshell -l of the same tree, same port"
bench_line "ListAll p99 (ms)" "$p99" "$cli_p99" "vxshell -l of the same tree, same port"
bench_line "ListAll mean (ms)" "$mean" "$cli_mean" "vxshell -l of the same tree, same port"
if awk -v p="$p99" -v t="$target_p99_ms" 'BEGIN { exit !(p <= t) }'; then
  echo "p99 target of $target_p99_ms ms: met"
else
  echo "p99 target of $target_p99_ms ms: missed"
fi
