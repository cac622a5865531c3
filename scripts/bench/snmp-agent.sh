#!/usr/bin/env bash
# The SNMP agent served through net-snmp's snmpd by vxsnmphost, from a Release install tree on free
# loopback ports, over the test plugin simulating 4 adapters with 50 drives each (200 drives) and 8
# RAID-1 logical drives each (32); BENCH_ADAPTERS, BENCH_DRIVES and BENCH_LOGICAL set the adapters,
# the drives and the logical drives per adapter (32 and 256 drives for a large machine):
#
#   a full bulk walk of the agent's root (p50 and worst of BENCH_WALKS walks; target under 1 s),
#   beside snmpd's own MIB-2 walked the same way, per object;
#   10 parallel walkers for BENCH_SECONDS seconds (default 60): walks done, time-outs, genErr,
#   walks that came back short (targets: none of the three);
#   trap latency from the REST test event to the trap's arrival at the trap sink (p50 and p99 of
#   BENCH_TRAPS traps; target p99 under 50 ms, as for the event's syslog line). It is counted from
#   the start of the REST request, made on a new TLS connection each time, so it holds the
#   handshake and the request's own time as well as the way through the agent and snmpd.
#
#     bash scripts/bench/snmp-agent.sh [build folder]    (default build-release, built as Release)
#
# Not part of CI: it installs its own tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
seconds=${BENCH_SECONDS:-60}
walks=${BENCH_WALKS:-20}
traps=${BENCH_TRAPS:-50}
walkers=10
adapters=${BENCH_ADAPTERS:-4}
drives=${BENCH_DRIVES:-50}
logical=${BENCH_LOGICAL:-8}

bench_packages snmpd snmptrapd snmp curl python3-jwt
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"

work=$(mktemp -d /tmp/vx-bench-snmp.XXXXXX)
root="$work/root"
snmp="$work/snmp"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    { kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
  done
  [ -n "${BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

bench_install "$build" "$root"
port=$(bench_free_port)
rest_port=$(bench_free_port)
bench_set_ports "$root" "$port" "$rest_port"
mkdir -p "$root/DBG"
printf '[Trace]\n_FileTrace=1\nvxcore=0x10\n' >"$root/DBG/trace.ini"
printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
"$bench_python" scripts/bench/plgtest-state.py "$root/bin/plgtest.json" --adapters $adapters \
  --drives $drives --logical-drives $logical

"$root/vxservice" >>"$work/service.log" 2>&1 &
pids+=($!)
bench_wait_until 120 grep -rqs "Status is OPERATIONAL now" "$root/logs" ||
  { echo "the service did not become operational" >&2; exit 1; }

# net-snmp's state and settings stay in the work folder.
mkdir -p "$snmp/state"
export SNMP_PERSISTENT_DIR="$snmp/state" SNMPCONFPATH="$snmp" MIBS=""
udp_port=$(bench_free_port)
trap_port=$(bench_free_port)
socket="$snmp/agentx.sock"
enterprise=$(sed -n 's/^VX_SNMP_ENTERPRISE:STRING=//p' "$build/CMakeCache.txt")
mib="1.3.6.1.4.1.${enterprise:-32473}.2.49"
cat >"$snmp/snmpd.conf" <<CONF
agentAddress udp:127.0.0.1:$udp_port
master agentx
agentXSocket $socket
agentXPerms 0600 0700
agentXTimeout 5
rocommunity public 127.0.0.1
trap2sink 127.0.0.1:$trap_port public
CONF

# The trap sink: every datagram that carries the test trap's OID, stamped when it arrives.
arrivals="$work/arrivals.txt"
: >"$arrivals"
"$bench_python" -u - "$trap_port" "$arrivals" "$mib" <<'PY' &
import socket, sys, time
port, out, mib = int(sys.argv[1]), sys.argv[2], sys.argv[3]
# The test trap's OID (ROOT.2.0.5) as BER encodes its last sub-identifiers.
tail = bytes([49, 2, 0, 5])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", port))
with open(out, "a") as log:
    while True:
        data = s.recv(65536)
        if tail in data:
            log.write("%d\n" % time.time_ns())
            log.flush()
PY
pids+=($!)
/usr/sbin/snmpd -f -C -c "$snmp/snmpd.conf" -Lf "$snmp/snmpd.log" -p "$snmp/snmpd.pid" &
pids+=($!)
snmpd_pid=$!
bench_wait_until 30 test -S "$socket" || { echo "snmpd did not start" >&2; exit 1; }
"$root/vxsnmphost" --agentx "$socket" >>"$work/host.log" 2>&1 &
pids+=($!)
host_pid=$!

contents=$((adapters * logical * 2))
objects=$((4 + 7 + adapters * 28 + adapters * drives * 31 + adapters * logical * 20 + contents * 8))
walk() { snmpbulkwalk -v2c -c public -On -t 10 -r 0 -Cr50 "127.0.0.1:$udp_port" "$1"; }
count_walk() { [ "$(walk "$mib" 2>/dev/null | wc -l)" -eq "$objects" ]; }
bench_wait_until $((120 + objects / 1000)) count_walk || { echo "the agent's MIB did not fill ($objects objects)" >&2; exit 1; }

# One line: p50 and worst ms of the agent's walk, µs per object of it and of snmpd's MIB-2.
timed_walks() {
  local oid=$1 i begin lines=0 times=()
  for i in $(seq "$walks"); do
    begin=$(date +%s%N)
    lines=$(walk "$oid" | wc -l)
    times+=($((($(date +%s%N) - begin) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$lines" '
    { t[NR] = $1 } END { printf "%.1f %.1f %.2f %d\n", t[int((NR + 1) / 2)] / 1000, t[NR] / 1000, t[int((NR + 1) / 2)] / n, n }'
}
# The CPU the host and snmpd spend on the agent's walks, per object walked.
host_cpu=$(bench_cpu_ms "$host_pid")
snmpd_cpu=$(bench_cpu_ms "$snmpd_pid")
read -r walk_p50 walk_max walk_us walk_lines < <(timed_walks "$mib")
per_object() { awk -v a="$1" -v b="$2" -v n=$((walks * walk_lines)) 'BEGIN { printf "%.2f", (b - a) * 1000 / n }'; }
host_us=$(per_object "$host_cpu" "$(bench_cpu_ms "$host_pid")")
snmpd_us=$(per_object "$snmpd_cpu" "$(bench_cpu_ms "$snmpd_pid")")
read -r _ _ mib2_us mib2_lines < <(timed_walks 1.3.6.1.2.1)

# Parallel walkers: each walks again and again until the time is up.
walker() {
  local end=$(($(date +%s) + seconds)) done=0 timeouts=0 generr=0 short=0 out
  while [ "$(date +%s)" -lt "$end" ]; do
    if out=$(walk "$mib" 2>&1); then
      grep -q genErr <<<"$out" && generr=$((generr + 1))
      [ "$(wc -l <<<"$out")" -eq "$objects" ] || short=$((short + 1))
    else
      if grep -qi timeout <<<"$out"; then timeouts=$((timeouts + 1)); else generr=$((generr + 1)); fi
    fi
    done=$((done + 1))
  done
  echo "$done $timeouts $generr $short"
}
walker_pids=()
for w in $(seq $walkers); do
  walker >"$work/walker.$w" &
  walker_pids+=($!)
done
wait "${walker_pids[@]}"
read -r par_done par_timeouts par_generr par_short < <(cat "$work"/walker.* |
  awk '{ d += $1; t += $2; g += $3; s += $4 } END { print d, t, g, s }')

# Trap latency: the REST test event, then the trap's arrival at the sink.
sed -n 's/^ *SslCA *= *"\([^"]*\)".*/\1/p' "$root/bin/vxloader.ini" | tr '|' '\n' >"$work/vx.pem"
admin_key=$(sed -n 's/^ *AdminKey *= *"\{0,1\}\([0-9a-f]*\)"\{0,1\}.*/\1/p' "$root/bin/vxweb.ini")
read -r trap_p50 trap_p99 trap_lost < <("$bench_python" - "$port" "$admin_key" "$work/vx.pem" "$arrivals" "$traps" <<'PY'
import json, ssl, sys, time, urllib.parse, urllib.request
import jwt
port, key, pem, arrivals, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
base = "https://127.0.0.1:%d/api/v1" % port
context = ssl.create_default_context(cafile=pem)
token = jwt.encode({"iss": "PLMO_CLIENT_UNATT", "exp": int(time.time()) + 600}, key, algorithm="HS256")
body = urllib.parse.urlencode({"jwt": token, "client_id": "PLMO_CLIENT_UNATT"}).encode()
request = urllib.request.Request(base + "/authJwt", data=body,
                                 headers={"Content-Type": "application/x-www-form-urlencoded"})
access = json.load(urllib.request.urlopen(request, context=context, timeout=10))["access_token"]


def arrived():
    with open(arrivals) as f:
        return [int(line) for line in f if line.strip()]


latencies, lost = [], 0
for _ in range(count):
    seen = len(arrived())
    begin = time.time_ns()
    request = urllib.request.Request(base + "/manager/testEvent", data=b"{}", method="POST",
                                     headers={"Authorization": "Bearer " + access,
                                              "Content-Type": "application/json"})
    urllib.request.urlopen(request, context=context, timeout=10).read()
    deadline = time.monotonic() + 10
    while len(arrived()) <= seen and time.monotonic() < deadline:
        time.sleep(0.002)
    now = arrived()
    if len(now) <= seen:
        lost += 1
        continue
    latencies.append((now[seen] - begin) / 1e6)
latencies.sort()
p50 = latencies[len(latencies) // 2] if latencies else -1
p99 = latencies[min(len(latencies) - 1, int(round(0.99 * len(latencies))) - 1)] if latencies else -1
print("%.1f %.1f %d" % (p50, p99, lost))
PY
)

bench_header "The SNMP agent ($adapters adapters, $((adapters * drives)) drives, $((adapters * logical)) logical drives: $walk_lines objects)"
bench_line "full bulk walk p50 ms" "$walk_p50" 1000 "target"
bench_line "full bulk walk worst ms" "$walk_max" 1000 "target"
bench_line "bulk walk us per object" "$walk_us" "$mib2_us" "snmpd's own MIB-2 ($mib2_lines objects)"
bench_line "  host CPU us per object" "$host_us" "$snmpd_us" "snmpd's CPU on the same walks"
bench_line "$walkers walkers for ${seconds}s: walks done" "$par_done" "-" ""
bench_line "  time-outs" "$par_timeouts" 0 "target"
bench_line "  genErr" "$par_generr" 0 "target"
bench_line "  short walks" "$par_short" 0 "target"
bench_line "test trap to trap sink p50 ms" "$trap_p50" 50 "target for p99"
bench_line "test trap to trap sink p99 ms" "$trap_p99" 50 "target ($trap_lost of $traps lost)"
# The targets are reported, not the exit status: the script ends with 0 once every load has run.
if [ "$par_timeouts" -eq 0 ] && [ "$par_generr" -eq 0 ] && [ "$trap_lost" -eq 0 ] &&
  awk -v w="$walk_p50" -v t="$trap_p99" 'BEGIN { exit !(w < 1000 && t < 50) }'; then
  echo "targets: met"
else
  echo "targets: missed"
fi
