#!/usr/bin/env bash
# Runs every benchmark once on one Release build and prints their tables: the running service with
# the test plugin (scripts/bench/service.sh, with 8 adapters x 64 drives and again with 32 x 256,
# 1000 scans unless BENCH_SCANS says otherwise), the service port beside nginx
# (scripts/bench-port.sh), the agent bridge's full object list (scripts/bench/agent-listall.sh),
# the database operators beside bare SQLite (vxstore_operators_benchmark), the CIM-XML client
# against the fake CIM server (scripts/bench/wbem.sh), the SNMP agent through snmpd
# (scripts/bench/snmp-agent.sh), the GUI back end's event round trip and memory per session
# (scripts/bench/gui.sh) and `vxshell -l` with 30 GUI sessions open (scripts/bench/gui-listing.sh). Each figure stands beside a baseline measured in the same run where
# there is one; the service's own figures at other times stand beside a figure without a ratio. Not part of CI: the scripts install their own
# tools.
#
#     bash scripts/bench.sh [build folder]     (default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench/common.sh

build=${1:-build-release}
bench_build "$build"
export BENCH_NO_BUILD=1

status=0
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
