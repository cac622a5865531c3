#!/usr/bin/env bash
# Runs every benchmark once on one Release build and prints their tables: the restart until
# `vxshell -l` lists every object beside an older tree (scripts/bench/start.sh, 8 adapters x 64
# drives and 32 x 256), the running service with the test plugin (scripts/bench/service.sh, with
# 8 x 64 and again with 32 x 256, 1000 scans unless BENCH_SCANS says otherwise), the service port
# beside nginx (scripts/bench-port.sh), the agent bridge's full object list
# (scripts/bench/agent-listall.sh), the database operators beside bare SQLite
# (vxstore_operators_benchmark), the CIM-XML client against the fake CIM server
# (scripts/bench/wbem.sh), the SNMP agent through snmpd (scripts/bench/snmp-agent.sh), the GUI
# back end's event round trip and memory per session (scripts/bench/gui.sh) and `vxshell -l` with
# 30 GUI sessions open (scripts/bench/gui-listing.sh). Each figure stands beside a baseline
# measured in the same run where there is one; the service's own figures at other times stand
# beside a figure without a ratio. Not part of CI: the scripts install their own tools.
#
#     bash scripts/bench.sh [build folder]     (default build-release)
#
# The older tree of the restarts is the one BENCH_OLDER_TREE names (an install tree laid out with
# bench_install, or a build folder), else the tree the build folder held before this run built it
# (the commit measured last time), so that a run after a change shows it beside what came before.
# A build folder without an earlier build has nothing to compare with: its restarts then stand
# beside the same tree, which shows only how far the machine's speed moves between turns.
#
# Where the speed targets of the service are reported (table, then line):
#   operational within 0.3 s at 8 x 64 and 1 s at 32 x 256: "restart at 8 x 64" and "restart at
#     32 x 256", line "start until vxshell -l lists every object ms" (beside the older tree);
#   stop within 1 s: "The service with the test plugin", line "stop after SIGTERM ms";
#   a property set under 20 ms p50 at 32 x 256: the 32 x 256 service table, line "REST PUT
#     rebuildRate req/s, 1 client" and its "p50 ms" (beside nginx's fixed answer, a floor);
#   the mixed load at one client at least 100 requests/s at 32 x 256: the 32 x 256 service
#     table, line "REST mixed req/s, 1 clients";
#   peak memory under 200 clients at most 1.5x the memory after the start: the service tables,
#     line "memory peak, 200 mixed clients MB" (the memory before the load beside it) and
#     "memory after start MB";
#   every REST read at least 0.8 of nginx at 1, 10 and 50 clients and its p99 within 2x of
#     nginx's: the service tables, lines "REST GET ... req/s, N clients" and their "p99 ms", and
#     the service port's table (bench-port.sh);
#   event to syslog, event log file and SNMP trap under 50 ms p99: the service tables, lines
#     "event to syslog line ms", "event to event log file ms" and their "highest ms", and the SNMP
#     agent's table, line "test trap to trap sink p99 ms";
#   an idle service sleeps: the service tables, line "idle wake-ups/s, threads waking >1/s";
#   vxshell -l beside sqlite3 reading the same columns: the service tables, line "vxshell -l ms".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench/common.sh

build=${1:-build-release}
earlier=$(mktemp -d /tmp/vx-bench-earlier.XXXXXX)
trap 'rm -rf "$earlier"' EXIT
older=${BENCH_OLDER_TREE:-}
older_is="the older tree ($older)"
if [ -z "$older" ]; then
  older_is="the same tree (the build folder held no earlier build)"
  if [ -x "$build/vxservice" ] && [ -f "$build/build.ninja" ] &&
    bench_install "$build" "$earlier/tree" 2>/dev/null; then
    older=$earlier/tree
    older_is="the build folder's tree before this run's build"
  fi
fi
bench_build "$build"
[ -n "$older" ] || older=$build
export BENCH_NO_BUILD=1

status=0
for shape in "8 64" "32 256"; do
  read -r adapters drives <<<"$shape"
  echo "== The restart until vxshell -l lists every object, $adapters adapters x $drives drives"
  BENCH_ADAPTERS=$adapters BENCH_DRIVES=$drives BENCH_OLDER_IS=$older_is \
    bash scripts/bench/start.sh "$older" "$build" || status=1
  echo
done
echo "== The service with the test plugin"
bash scripts/bench/service.sh "$build" || status=1
echo
echo "== The service with the test plugin, 32 adapters x 256 drives"
BENCH_ADAPTERS=32 BENCH_DRIVES=256 BENCH_SCANS=${BENCH_SCANS:-1000} bash scripts/bench/service.sh "$build" || status=1
echo
echo "== The service port beside nginx"
bash scripts/bench-port.sh "$build" || status=1
echo
echo "== The agent bridge's ListAll"
bash scripts/bench/agent-listall.sh "$build" || status=1
echo
echo "== The database operators beside bare SQLite (8 adapters x 64 drives, 3 scans)"
"$build/tests/vxstore_operators_benchmark" 8 64 3 || status=1
echo
echo "== The CIM-XML client against the fake CIM server"
bash scripts/bench/wbem.sh "$build" || status=1
echo
echo "== The SNMP agent through snmpd"
bash scripts/bench/snmp-agent.sh "$build" || status=1
echo
echo "== The GUI back end with 1, 10 and 50 scripted clients"
bash scripts/bench/gui.sh "$build" || status=1
echo
echo "== vxshell -l with 30 GUI sessions open"
bash scripts/bench/gui-listing.sh "$build" || status=1
exit $status
