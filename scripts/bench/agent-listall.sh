#!/usr/bin/env bash
# The agent bridge's full object list: the latency of "ListAll" as a management agent gets it over
# the service port (module 290), with the test plugin simulating 4 adapters with 50 drives each
# (200 drives), started from a Release install tree on free loopback ports. Beside it, as the
# baseline, the command line's full list of the same tree over the same port (module 278,
# "-l all"). The target is a p99 of 250 ms. Then the memory an agent session costs the service:
# BENCH_SESSIONS sessions (default 4) opened at once, each after one ListAll, the service's growth
# per session beside its resident memory before them, and what it keeps once they closed.
#
#     bash scripts/bench/agent-listall.sh [build folder]    (default build-release, built as Release)
#
# BENCH_REQUESTS sets the number of timed requests of each kind (default 200); BENCH_ADAPTERS and
# BENCH_DRIVES the simulated adapters and drives per adapter (32 and 256 for a large machine).
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
requests=${BENCH_REQUESTS:-200}
adapters=${BENCH_ADAPTERS:-4}
drives_per_adapter=${BENCH_DRIVES:-50}
sessions=${BENCH_SESSIONS:-4}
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
"$bench_python" scripts/bench/plgtest-state.py "$root/bin/plgtest.json" --adapters "$adapters" \
  --drives "$drives_per_adapter"

"$root/vxservice" >>"$work/service.log" 2>&1 &
service_pid=$!
bench_wait_until 120 grep -rqs "Status is OPERATIONAL now" "$root/logs" ||
  { echo "the service did not become operational" >&2; exit 1; }

# One line: ListAll p50 p99 mean, the list's p50 p99 mean (ms), the document's bytes, its drives;
# the service's resident memory before the sessions and per session (MB).
read -r p50 p99 mean cli_p50 cli_p99 cli_mean bytes drives before per_session < <(
  PYTHONPATH=vxbridge/Tests "$bench_python" - "$port" "$requests" "$service_pid" "$sessions" <<'PY'
import statistics
import sys
import time

import agent_client

port, requests, pid, sessions = (int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]),
                                 int(sys.argv[4]))


def rss_mb():
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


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
    agent_client.cli_command(port, ["-l", "all"])
shell = []
for _ in range(requests):
    begin = time.perf_counter()
    agent_client.cli_command(port, ["-l", "all"])
    shell.append((time.perf_counter() - begin) * 1000)
before = rss_mb()
held = []
for _ in range(sessions):
    session = agent_client.Session(port, 290, timeout=60)
    session.command("ListAll")
    held.append(session)
during = rss_mb()
for session in held:
    session.close()
print(figures(listing), figures(shell), len(document.encode()), document.count("<PhysicalDrive "),
      "%.1f %.1f" % (before, (during - before) / sessions))
PY
)
# What the service keeps once it has worked through the closed sessions.
bench_settle "$service_pid" 30 >/dev/null
kept=$(awk -v a="$(bench_rss_mb "$service_pid")" -v b="$before" 'BEGIN { printf "%.1f", a - b }')

bench_header "The agent bridge's ListAll, $adapters adapters with $drives_per_adapter drives ($drives drive elements, $bytes bytes), $requests requests"
bench_line "ListAll p50 (ms)" "$p50" "$cli_p50" "vxshell -l all of the same tree, same port"
bench_line "ListAll p99 (ms)" "$p99" "$cli_p99" "vxshell -l all of the same tree, same port"
bench_line "ListAll mean (ms)" "$mean" "$cli_mean" "vxshell -l all of the same tree, same port"
bench_line "memory per agent session (MB)" "$per_session" "$before" "the service's RSS before $sessions sessions"
bench_line "memory kept after they closed (MB)" "$kept" "$before" "the service's RSS before them"
if awk -v p="$p99" -v t="$target_p99_ms" 'BEGIN { exit !(p <= t) }'; then
  echo "p99 target of $target_p99_ms ms: met"
else
  echo "p99 target of $target_p99_ms ms: missed"
fi
