#!/usr/bin/env bash
# The running service with the test plugin simulating 8 adapters with 64 drives each, started from
# a Release install tree on free loopback ports, each figure beside a baseline of the same run
# where there is one to be had:
#
#   start until the listing shows every object, stop after SIGTERM, memory and threads after the start and after the
#   scans, the wake-ups of the idle service after the start (no baseline: the service's own figures at other times
#   stand beside them, without a ratio); CPU time of one scan beside the plugin's scan in a bare loop (the same state, the same
#   GET_EVENTS, GET_TOPOLOGY and compare by change count, none of the rest of the core); rows
#   written by scans in which nothing changed;
#   vxshell -l beside a bare sqlite3 reading the same rows of the same database;
#   REST GET of the adapter collection, of an adapter's drive collection and of one drive over the
#   service port's HTTPS with keep-alive at 1, 10 and 50 clients beside nginx with one worker per
#   core serving the same bytes as static files over TLS, the two in turns for a few rounds;
#   memory after the REST load and after 40 vxshell -l sessions (the memory after the start
#   beside them, without a ratio);
#   REST under a mixed load (GETs, changes of a setting and drive operations, 14:3:3) at 1, 10, 50
#   and 200 clients beside nginx with one worker per core answering the same requests with the
#   same bytes, with the service's memory at its peak under 200 clients beside its memory after
#   the start (the ratio of the two), its open files at their peak and the time the service goes
#   on working through the changes queued when the load's client ended;
#   PUTs of the adapter's rebuild rate alone at one client beside nginx's fixed answer (a floor);
#   GET p99 while 16 slow operations run (p99 without them beside it, without a ratio);
#   event latency from a state change in the simulator to the syslog line and to the event log file
#   (RAIDLog.xml), median and highest of BENCH_EVENTS changes (default 15).
#
#     bash scripts/bench/service.sh [build folder]    (default build-release, built as Release)
#
# BENCH_SECONDS sets the length of each load run (default 5) but the REST reads, which run
# BENCH_ROUNDS rounds (default 5) of BENCH_ROUND_SECONDS each (default 3); BENCH_SCANS the number
# of scans (default 10000), BENCH_ADAPTERS and BENCH_DRIVES the simulated adapters and drives per
# adapter (default 8 and 64). Not part of CI: it installs its own tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-5}
round_seconds=${BENCH_ROUND_SECONDS:-3}
scans=${BENCH_SCANS:-10000}
adapters=${BENCH_ADAPTERS:-8}
drives=${BENCH_DRIVES:-64}
shape=(--adapters "$adapters" --drives "$drives")
slow_ms=1000

bench_rest_packages sqlite3
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"

bench_work service
root="$work/root"
service_pid=""
nginx_pid=""
syslog_pid=""
xml_pid=""
syslog_made=""
slow_pids=()
cleanup() {
  local pid
  for pid in "${slow_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  [ -z "$service_pid" ] || { kill -KILL "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; } || true
  bench_stop "$nginx_pid" "${nginx_mixed_pid:-}" "$syslog_pid" "$xml_pid"
  [ -z "$syslog_made" ] || rm -f /dev/log
  [ -n "${BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

bench_install "$build" "$root"
# The bare scan loop of the baseline, from the build folder (or from the Release build of this
# checkout when an older install tree is measured).
scan_baseline=$build/tests/plgtest_scan_baseline
[ -x "$scan_baseline" ] || scan_baseline=build-release/tests/plgtest_scan_baseline
port=$(bench_free_port)
rest_port=$(bench_free_port)
bench_set_ports "$root" "$port" "$rest_port"
mkdir -p "$root/DBG"
# The core traces the commands it sends to plugins and its status: the start is timed by its
# OPERATIONAL line. The run of the scans goes without it: that trace writes two lines a scan into
# the trace ring (16 MiB, taken as it fills), which would read as memory growth.
start_trace() { printf '[Trace]\n_FileTrace=1\nvxcore=0x10\n' >"$root/DBG/trace.ini"; }
start_trace
printf '[Logging]\nSystemLogging=enabled\nSystemLogLevel=1\nFileLogging=enabled\nFileLogLevel=1\n[Libraries]\nLibrary=plgtest\n' \
  >"$root/bin/vxcore.ini"

# The syslog lines, stamped when they arrive, from a socket of our own at /dev/log (the service's
# syslog socket); without it (another syslog daemon owns /dev/log) the event latency is left out.
syslog_file="$work/syslog.txt"
if [ ! -e /dev/log ]; then
  "$bench_python" -u - "$syslog_file" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
with open(sys.argv[1], "a") as out:
    while True:
        data = s.recv(65536)
        out.write("%d %s\n" % (time.time_ns() // 1000, data.decode("utf-8", "replace").replace("\n", " ")))
        out.flush()
PY
  syslog_pid=$!
  syslog_made=1
  bench_wait_until 10 test -S /dev/log
fi

# Operational: the command line's listing shows every simulated adapter and drive (a trace line
# reaches its file up to a second late, and not at all once the trace finds the disk too full).
operational() {
  "$root/vxshell" -l 2>/dev/null | awk -v a="$adapters" -v d="$((adapters * drives))" '
    / adapter, / { n++ } / Disk, / { m++ } END { exit !(n == a && m == d) }'
}

# Starts the service with the state file given; sets service_pid and start_ms (to OPERATIONAL, or
# to the readiness probe given as the second argument).
start_service() {
  cp "$1" "$root/bin/plgtest.json"
  rm -rf "$root/logs"/* "$root/bin/plgtest.journal"
  local begin ready=${2:-operational}
  begin=$(bench_now_ms)
  "$root/vxservice" >>"$work/service.log" 2>&1 &
  service_pid=$!
  bench_wait_until 120 "$ready" || { echo "the service did not become operational" >&2; exit 1; }
  start_ms=$(($(bench_now_ms) - begin))
  started_at=$(date +%s)
}

# Stops the service with SIGTERM; sets stop_ms. A stop within 18 s of the start waits for them,
# so the signal goes after they have passed.
stop_service() {
  while [ $(($(date +%s) - started_at)) -lt 19 ]; do sleep 0.2; done
  local begin
  begin=$(bench_now_ms)
  kill -TERM "$service_pid"
  wait "$service_pid" || true
  stop_ms=$(($(bench_now_ms) - begin))
  service_pid=""
}

"$bench_python" scripts/bench/plgtest-state.py "$work/plain.json" "${shape[@]}"
"$bench_python" scripts/bench/plgtest-state.py "$work/scans.json" --scans "$scans" "${shape[@]}"
"$bench_python" scripts/bench/plgtest-state.py "$work/slow.json" --delay "$slow_ms" "${shape[@]}"

# ---- first run: a new database ----------------------------------------------------------------
start_service "$work/plain.json"
first_start_ms=$start_ms
sleep 1
rss_start=$(bench_rss_mb "$service_pid")
threads_start=$(bench_threads "$service_pid")
idle_wakeups=$(bench_idle_wakeups "$service_pid" 5)

# REST: a token login with a key the module made for this installation, then GET with it.
sed -n 's/^ *SslCA *= *"\([^"]*\)".*/\1/p' "$root/bin/vxloader.ini" | tr '|' '\n' >"$work/vx.pem"
base="https://127.0.0.1:$port/api/v1"
auth="Authorization: Bearer $(bench_rest_token "$root" "$base" "$work/vx.pem")"
get() { curl -sf --cacert "$work/vx.pem" --max-time 10 -H "$auth" "$base$1"; }
first_id() { "$bench_python" -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])'; }
adapter=$(get /adapters | first_id)
drives_path=/adapters/$adapter/pds
drive_path=$drives_path/$(get "$drives_path" | first_id)

# The same bytes as static files of nginx over TLS, one worker per core.
mkdir -p "$work/static" "$work/nginx-tmp"
get /adapters >"$work/static/adapters.json"
get "$drives_path" >"$work/static/drives.json"
get "$drive_path" >"$work/static/drive.json"
bench_nginx_config "$work" "$work/static" auto
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
bench_wait_until 20 curl -sfk -o /dev/null "https://127.0.0.1:$ng_port/adapters.json"

# Each read runs on the service and then on nginx, in rounds (bench_turns): the figures are the
# medians of the rounds, the ratio the median of the rounds' ratios.
declare -A rest
declare -A rest_paths=([adapters]=/adapters [drives]=$drives_path [drive]=$drive_path)
for what in adapters drives drive; do
  service_load=("$base${rest_paths[$what]}" -H "$auth")
  nginx_load=("https://127.0.0.1:$ng_port/$what.json")
  for clients in 1 10 50; do
    read -r vr v50 v99 nr n50 n99 bad _ ratio < <(bench_turns "$rounds" "$round_seconds" "$clients" \
      service_load nginx_load)
    rest[$what,$clients]="$vr $v50 $v99 $nr $n50 $n99 $bad $ratio"
  done
done

# ---- REST under a mixed load ------------------------------------------------------------------
# Of every 20 requests: 14 GETs (the adapters, one drive), 3 changes of the adapter's rebuild rate
# and 3 locate operations of the drive (2 on, 1 off). nginx answers the same paths with the same
# bytes: the GETs from the files above, the changes and operations as fixed answers.
rate_path=/adapters/$adapter/rebuildRate
locate_path=$drive_path/location
change() {
  local answer
  answer=$(curl -s --cacert "$work/vx.pem" --max-time 30 -H "$auth" "$@")
  case $answer in
  *'"status":"DONE"'*) printf '%s' "$answer" ;;
  *) echo "a change of the mixed load failed: $* answered $answer" >&2; return 1 ;;
  esac
}
put_answer=$(change -X PUT -H 'Content-Type: application/json' --data '{"value":31}' "$base$rate_path")
post_answer=$(change -X POST "$base$locate_path")
delete_answer=$(change -X DELETE "$base$locate_path")
export BENCH_DRIVE=$drive_path BENCH_RATE=$rate_path BENCH_LOCATE=$locate_path
mixed_locations=$(bench_mixed_locations "$work/static" "$drive_path" "$rate_path" "$locate_path" \
  "$put_answer" "$post_answer" "$delete_answer")
ng_single_port=$ng_port
bench_nginx_config "$work" "$work/static" auto "$mixed_locations" "$work/nginx-mixed.conf"
ng_mixed_port=$ng_port
ng_port=$ng_single_port
"$nginx_bin" -c "$work/nginx-mixed.conf" -p "$work" &
nginx_mixed_pid=$!
bench_wait_until 20 curl -sfk -o /dev/null "https://127.0.0.1:$ng_mixed_port/api/v1/adapters"
fds() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
rss_idle=$(bench_rss_mb "$service_pid")
fds_idle=$(fds "$service_pid")
declare -A mixed
for clients in 1 10 50 200; do
  peak_file="$work/peak.$clients"
  echo "0 0" >"$peak_file"
  ( while kill -0 "$service_pid" 2>/dev/null; do
      read -r m f <"$peak_file"
      now_m=$(bench_rss_mb "$service_pid"); now_f=$(fds "$service_pid")
      awk -v a="$m" -v b="$now_m" -v c="$f" -v d="$now_f" \
        'BEGIN { printf "%s %s\n", (b > a ? b : a), (d > c ? d : c) }' >"$peak_file.new"
      mv "$peak_file.new" "$peak_file"
      sleep 0.2
    done ) &
  sampler=$!
  read -r vr v50 v99 _ vbad < <(bench_wrk "$base/adapters" "$clients" "$seconds" -H "$auth" \
    -s scripts/bench/mixed.lua --timeout 30s)
  # The changes still queued in the service when wrk ends are part of this load: they are done
  # before nginx runs beside it and before the memory after the load is read.
  tail_s=$(bench_settle "$service_pid" 180)
  kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null || true
  read -r nr n50 n99 _ nbad < <(bench_wrk "https://127.0.0.1:$ng_mixed_port/api/v1/adapters" \
    "$clients" "$seconds" -s scripts/bench/mixed.lua --timeout 30s)
  read -r peak_rss peak_fds <"$peak_file"
  mixed[$clients]="$vr $v50 $v99 $nr $n50 $n99 $vbad $peak_rss $peak_fds $tail_s"
done
# Changes of the rebuild rate alone at one client, in turns with nginx's fixed answer (a floor).
changes_service=("$base/adapters" -H "$auth" -s scripts/bench/mixed.lua --timeout 30s)
changes_nginx=("https://127.0.0.1:$ng_mixed_port/api/v1/adapters" -s scripts/bench/mixed.lua --timeout 30s)
export BENCH_ONLY_CHANGES=1
read -r cr c50 c99 ncr nc50 nc99 cbad _ _ < <(bench_turns "$rounds" "$round_seconds" 1 \
  changes_service changes_nginx)
unset BENCH_ONLY_CHANGES
bench_settle "$service_pid" 60 >/dev/null
kill -TERM "$nginx_mixed_pid" 2>/dev/null && wait "$nginx_mixed_pid" 2>/dev/null || true
# The drive's locate ends with the load: the next runs start from the same state.
change -X DELETE "$base$locate_path" >/dev/null || true
sleep 2
rss_rest=$(bench_rss_mb "$service_pid")


# vxshell -l beside sqlite3 reading the rows the list shows, and of each row the columns the list
# shows (its id, name, level and size, where the table has them): median of 11 runs each, the two
# taken in turns, so that a change in the machine's speed during the runs falls on both alike.
elapsed_us() {
  local begin
  begin=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  echo $((($(date +%s%N) - begin) / 1000))
}
median_of() { printf '%s\n' "$@" | bench_median | awk '{printf "%.1f", $1 / 1000}'; }
"$root/vxshell" -l >"$work/list.txt"
tables=$(sqlite3 "$root/vxstore.db" "SELECT name FROM sqlite_master WHERE type = 'table' AND
  (name LIKE '%dapter%' OR name LIKE '%hysical%' OR name LIKE '%ogical%' OR name LIKE '%nclosure%'
   OR name LIKE '%lugin%' OR name LIKE 'Host%' OR name LIKE '%attery%' OR name LIKE '%rray%')")
query=""
for t in $tables; do
  columns=$(sqlite3 "$root/vxstore.db" "SELECT group_concat(name, ',') FROM pragma_table_info('$t')
    WHERE name IN ('ID', 'NAME', 'RAID_LEVEL', 'LOGICAL_SIZE', 'PHYSICAL_SIZE', 'SIZE')")
  query+="SELECT ${columns:-ID} FROM \"$t\";"
done
shell_times=()
sqlite_times=()
for _ in $(seq 1 11); do
  shell_times+=("$(elapsed_us "$root/vxshell" -l)")
  sqlite_times+=("$(elapsed_us sqlite3 "$root/vxstore.db" "$query")")
done
shell_ms=$(median_of "${shell_times[@]}")
sqlite_ms=$(median_of "${sqlite_times[@]}")
list_lines=$(wc -l <"$work/list.txt")
list_kb=$(($(wc -c <"$work/list.txt") / 1024))
sqlite_kb=$(($(sqlite3 "$root/vxstore.db" "$query" | wc -c) / 1024))
# Memory after 40 command-line sessions (the 12 above among them), each reading the whole list.
for _ in $(seq 1 28); do "$root/vxshell" -l >/dev/null 2>&1 || true; done
sleep 2
rss_shell=$(bench_rss_mb "$service_pid")

# Event latency: a locate of a drive changes the simulator's state (its state file is written
# right after the change and renamed into place; then the simulator writes its rows and wakes the
# core); the core logs the plugin's event to syslog and to the event log file (RAIDLog.xml).
# Baseline of syslog: a datagram that logger(1) sends to the same socket. The event log file is
# written anew (a new file renamed over the old one) for each pass of its logger: a watcher stamps
# each locate line that a new version of the file brings. BENCH_EVENTS locates (default 15),
# taking turns with their ends: the median and the highest of them, counted from the state file's
# rename (its status change time). The figures from the file's last write (its modification time)
# stand beside them.
events=${BENCH_EVENTS:-15}
event_ms="-"
event_high_ms="-"
file_ms="-"
file_high_ms="-"
write_ms="-"
write_high_ms="-"
event_count="0 of $events"
logger_ms="-"
xml_stamps="$work/xml.txt"
: >"$xml_stamps"
"$bench_python" -u - "$root/storage/RAIDLog.xml" "$xml_stamps" <<'PY' &
import os, sys, time
path, stamps = sys.argv[1], sys.argv[2]
# The lines already there (of the loads before) are counted, not stamped.
seen, last = None, None
with open(stamps, "a") as out:
    while True:
        try:
            info = os.stat(path)
            version = (info.st_ino, info.st_mtime_ns, info.st_size)
            if version != last:
                last = version
                with open(path, "rb") as log:
                    count = log.read().count(b"Locate LED")
                now = time.time_ns() // 1000
                for _ in range(count - (count if seen is None else seen)):
                    out.write("%d\n" % now)
                out.flush()
                seen = count if seen is None else max(seen, count)
        except FileNotFoundError:
            seen = 0 if seen is None else seen
        if not os.path.exists(stamps + ".ready"):
            open(stamps + ".ready", "w").close()
        time.sleep(0.0005)
PY
xml_pid=$!
bench_wait_until 20 test -e "$xml_stamps.ready" || true
if [ -n "$syslog_made" ]; then
  disk=$(sed -n 's/^ *\([0-9]*\/[0-9]*\): Disk,.*/\1/p' "$work/list.txt" | sed -n 3p)
  # Other services on this machine may log to the same socket: only the locate lines of this
  # simulator's adapters count.
  located() { grep -c "Bench adapter 0: Locate LED" "$syslog_file" || true; }
  more_located() { [ "$(located)" -gt "$before" ]; }
  filed() { wc -l <"$xml_stamps"; }
  more_filed() { [ "$(filed)" -gt "$before_file" ]; }
  lat=()
  write_lat=()
  file_lat=()
  for i in $(seq 1 "$events"); do
    op=locate
    [ $((i % 2)) -eq 1 ] || op=stop_location
    # The changes come at random points of the service's own timers.
    sleep "$(awk -v seed="$RANDOM" 'BEGIN { srand(seed); printf "%.2f", rand() * 2 }')"
    before=$(located)
    before_file=$(filed)
    mark=$(date +%s%N)
    "$root/vxshell" -e "$disk" "$op" </dev/null >>"$work/exec.txt" 2>&1 || true
    bench_wait_until 60 more_located || continue
    written=$(stat -c %.6Y "$root/bin/plgtest.json" | tr -d .)
    changed=$(stat -c %.6Z "$root/bin/plgtest.json" | tr -d .)
    arrived=$(grep "Bench adapter 0: Locate LED" "$syslog_file" | sed -n "$((before + 1))p" | cut -d' ' -f1)
    [ "$written" -ge "$((mark / 1000))" ] || continue
    lat+=($((arrived - changed)))
    write_lat+=($((arrived - written)))
    bench_wait_until 60 more_filed || continue
    file_lat+=($(($(sed -n "$((before_file + 1))p" "$xml_stamps") - changed)))
  done
  event_count="${#lat[@]} of $events"
  ms() { awk '{printf "%.1f", $1 / 1000}'; }
  if [ ${#lat[@]} -gt 0 ]; then
    event_ms=$(printf '%s\n' "${lat[@]}" | bench_median | ms)
    event_high_ms=$(printf '%s\n' "${lat[@]}" | sort -n | tail -n 1 | ms)
  fi
  if [ ${#write_lat[@]} -gt 0 ]; then
    write_ms=$(printf '%s\n' "${write_lat[@]}" | bench_median | ms)
    write_high_ms=$(printf '%s\n' "${write_lat[@]}" | sort -n | tail -n 1 | ms)
  fi
  if [ ${#file_lat[@]} -gt 0 ]; then
    file_ms=$(printf '%s\n' "${file_lat[@]}" | bench_median | ms)
    file_high_ms=$(printf '%s\n' "${file_lat[@]}" | sort -n | tail -n 1 | ms)
  fi
  baselines() { grep -c "bench$$: baseline" "$syslog_file" || true; }
  more_baseline() { [ "$(baselines)" -gt "$before" ]; }
  ll=()
  for _ in 1 2 3 4 5; do
    before=$(baselines)
    mark=$(($(date +%s%N) / 1000))
    logger -u /dev/log -t "bench$$" "baseline"
    bench_wait_until 10 more_baseline
    arrived=$(grep "bench$$: baseline" "$syslog_file" | sed -n "$((before + 1))p" | cut -d' ' -f1)
    ll+=($((arrived - mark)))
  done
  logger_ms=$(printf '%s\n' "${ll[@]}" | sort -n | sed -n 3p | awk '{printf "%.1f", $1 / 1000}')
fi
kill "$xml_pid" 2>/dev/null && wait "$xml_pid" 2>/dev/null || true
xml_pid=""

stop_service
first_stop_ms=$stop_ms

# ---- second run: the scans ---------------------------------------------------------------------
# Files on, every module at its default points (errors and warnings): without files the default
# would be every point, into the ring.
printf '[Trace]\n_FileTrace=1\n' >"$root/DBG/trace.ini"
scanned() { grep -c '"result":[1-9]' "$root/bin/plgtest.journal" 2>/dev/null || echo 0; }
# Settled after the first hundred scans, or half of them when there are fewer than 200: the
# simulator scans no more than its state file says.
settle_at=$((scans < 200 ? scans / 2 : 100))
first_scans() { [ "$(scanned)" -ge "$settle_at" ]; }
start_service "$work/scans.json" first_scans
# The baseline of the memory after the scans: this run's own, once the first scans have made the
# core's copies of the tree (the start of the other run had not scanned yet).
sleep 1
rss_settled=$(bench_rss_mb "$service_pid")
threads_settled=$(bench_threads "$service_pid")
settled_scans=$(scanned)
# The database is made anew at every start: from here on every write to its tables is counted by
# triggers of our own, while the scans go on.
sqlite3 "$root/vxstore.db" >/dev/null <<SQL
.timeout 10000
CREATE TABLE bench_writes(n INTEGER);
$(for t in $(sqlite3 "$root/vxstore.db" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> 'bench_writes'"); do
  for e in INSERT UPDATE DELETE; do
    echo "CREATE TRIGGER \"bench_${t}_$e\" AFTER $e ON \"$t\" BEGIN INSERT INTO bench_writes VALUES (1); END;"
  done
done)
SQL
writes() { sqlite3 -cmd ".timeout 10000" "$root/vxstore.db" "SELECT count(*) FROM bench_writes"; }

# The unchanged scans are counted up to nine tenths of them: after the last one the event is taken
# and written.
cpu_begin=$(bench_cpu_ms "$service_pid")
wall_begin=$(bench_now_ms)
writes_begin=$(writes)
scans_begin=$(scanned)
end=$(($(date +%s) + 600))
while [ "$(scanned)" -lt $((scans * 9 / 10)) ] && [ "$(date +%s)" -lt "$end" ]; do sleep 0.1; done
cpu_end=$(bench_cpu_ms "$service_pid")
wall_end=$(bench_now_ms)
writes_end=$(writes)
scans_window=$(($(scanned) - scans_begin))
while [ "$(scanned)" -lt "$scans" ] && [ "$(date +%s)" -lt "$end" ]; do sleep 0.1; done
scans_done=$(scanned)
sleep 1
rss_scans=$(bench_rss_mb "$service_pid")
threads_scans=$(bench_threads "$service_pid")
cpu_scan_ms=$(awk -v a="$cpu_begin" -v b="$cpu_end" -v n="$scans_window" 'BEGIN { if (n > 0) printf "%.3f", (b - a) / n; else print "-" }')
wall_scan_ms=$(awk -v a="$wall_begin" -v b="$wall_end" -v n="$scans_window" 'BEGIN { if (n > 0) printf "%.3f", (b - a) / n; else print "-" }')
rows_scan=$(awk -v a="$writes_begin" -v b="$writes_end" -v n="$scans_window" 'BEGIN { if (n > 0) printf "%.4f", (b - a) / n; else print "-" }')
stop_service
second_stop_ms=$stop_ms
# Baseline of a scan's CPU time: the plugin of the same state scanned in a bare loop (the service
# is stopped: the two do not share the processors).
baseline_cpu_ms="-"
if [ -x "$scan_baseline" ]; then
  baseline_cpu_ms=$("$scan_baseline" "$root/bin/plgtest.so" "$work/scans.json" "$work/scan-baseline" \
    "$((scans / 2 > 0 ? scans / 2 : 1))") || baseline_cpu_ms="-"
fi

# ---- third run: GET while 16 slow operations run ----------------------------------------------
start_trace
start_service "$work/slow.json"
second_start_ms=$start_ms
read -r _ _ idle99 _ _ < <(bench_wrk "$base/adapters" 8 "$seconds" -H "$auth")
disks=$(sed -n 's/^ *\([0-9]*\/[0-9]*\): Disk,.*/\1/p' "$work/list.txt" | sed -n '10,25p')
for disk in $disks; do
  "$root/vxshell" -e "$disk" locate </dev/null >/dev/null 2>&1 &
  slow_pids+=($!)
done
# The load starts once the first of them is held in the simulator; the operations carried out by
# its end say how many ran under it.
executed() { grep -c '"command":"EXECUTE_OPERATION".*"operation":50034' "$root/bin/plgtest.journal" 2>/dev/null || true; }
first_executed() { [ "$(executed)" -gt 0 ] || grep -q '"command":"CHECK_OPERATION".*"operation":50034' "$root/bin/plgtest.journal" 2>/dev/null; }
bench_wait_until 60 first_executed || true
read -r _ _ slow99 _ _ < <(bench_wrk "$base/adapters" 8 "$seconds" -H "$auth")
slow_done=$(executed)
for pid in "${slow_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
slow_pids=()
stop_service

# ---- the table --------------------------------------------------------------------------------
bench_header "The service with $adapters adapters x $drives drives (test plugin), Release"
bench_line "start until vxshell -l lists every object ms" "$first_start_ms" "-" "(no baseline; next start: $second_start_ms)"
bench_line "stop after SIGTERM ms" "$first_stop_ms" "-" "(no baseline; after the scans: $second_stop_ms)"
bench_line "memory after start MB" "$rss_start" "-" "(no baseline)"
bench_line "memory after the REST load MB" "$rss_rest" "-" "(no baseline; after start: $rss_start)"
bench_line "memory after REST, 40 vxshell -l MB" "$rss_shell" "-" "(no baseline; after start: $rss_start)"
bench_line "memory after $settled_scans scans MB" "$rss_settled" "-" "(no baseline; another run)"
bench_line "memory after $scans_done scans MB" "$rss_scans" "-" "(no baseline; after $settled_scans scans: $rss_settled)"
bench_line "threads after start" "$threads_start" "-" "(no baseline)"
bench_line "idle wake-ups/s, threads waking >1/s" "$idle_wakeups" "-" "(no baseline; 5 s after the start)"
bench_line "threads after $scans_done scans" "$threads_scans" "-" "(no baseline; after $settled_scans scans: $threads_settled)"
bench_line "CPU ms of one unchanged scan" "$cpu_scan_ms" "$baseline_cpu_ms" "the plugin's scan in a bare loop"
bench_line "wall ms of one unchanged scan" "$wall_scan_ms" "-" "(no baseline)"
bench_line "rows written per unchanged scan" "$rows_scan" "0" "none expected"
bench_line "vxshell -l ms ($list_lines lines, median)" "$shell_ms" "$sqlite_ms" "sqlite3 reading the rows ($list_kb KB beside $sqlite_kb KB)"
for what in adapters drives drive; do
  for clients in 1 10 50; do
    read -r vr v50 v99 nr n50 n99 vbad ratio <<<"${rest[$what,$clients]}"
    label="GET $what"
    bench_line "$label req/s, $clients clients" "$vr" "$nr" \
      "nginx static file, worker per core; medians of $rounds rounds" \
      "$(bench_ratio "$ratio" 1)"
    bench_line "  p50 ms" "$v50" "$n50" "nginx"
    bench_line "  p99 ms" "$v99" "$n99" "nginx"
    [ "$vbad" = 0 ] || printf '  (%s answers were not 2xx)\n' "$vbad"
  done
done
for clients in 1 10 50 200; do
  read -r vr v50 v99 nr n50 n99 vbad peak_rss peak_fds _ <<<"${mixed[$clients]}"
  bench_line "REST mixed req/s, $clients clients" "$vr" "$nr" "nginx, a worker per core, TLS: a floor, its writes a fixed answer"
  bench_line "  p50 ms" "$v50" "$n50" "nginx"
  bench_line "  p99 ms" "$v99" "$n99" "nginx"
  [ "$vbad" = 0 ] || printf '  (%s answers were not 2xx)\n' "$vbad"
done
bench_line "REST PUT rebuildRate req/s, 1 client" "$cr" "$ncr" "nginx's fixed answer: a floor, not a peer; medians of $rounds rounds"
bench_line "  p50 ms" "$c50" "$nc50" "nginx"
bench_line "  p99 ms" "$c99" "$nc99" "nginx"
[ "$cbad" = 0 ] || printf '  (%s answers were not 2xx)\n' "$cbad"
read -r _ _ _ _ _ _ _ peak_rss peak_fds tail_s <<<"${mixed[200]}"
bench_line "busy after 200 mixed clients ended s" "$tail_s" "-" "(no baseline; the changes queued when wrk ended)"
bench_line "memory peak, 200 mixed clients MB" "$peak_rss" "$rss_start" "memory after the start (before the mixed load: $rss_idle)"
bench_line "open files peak, 200 mixed clients" "$peak_fds" "-" "(no baseline; before the mixed load: $fds_idle)"
bench_line "GET adapters p99 ms, 16 slow operations" "$slow99" "-" "(no baseline; without them: $idle99)"
printf '  (%s of the 16 operations of %s ms carried out by the end of that load)\n' "$slow_done" "$slow_ms"
bench_line "event to syslog line ms ($event_count came)" "$event_ms" "$logger_ms" "logger(1) datagram; median"
bench_line "  highest ms" "$event_high_ms" "-" "(no baseline)"
bench_line "  from the state file's write, median ms" "$write_ms" "-" "(no baseline; the file's writing included)"
bench_line "  from the state file's write, highest ms" "$write_high_ms" "-" "(no baseline)"
bench_line "event to event log file ms" "$file_ms" "-" "(no baseline; syslog's beside it; median)"
bench_line "  highest ms" "$file_high_ms" "-" "(no baseline)"
[ "$event_count" = "$events of $events" ] || printf '  (vxshell -e said: %s)\n' "$(tail -n 3 "$work/exec.txt" 2>/dev/null | tr '\n' ' ')"
