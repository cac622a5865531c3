#!/usr/bin/env bash
# The command line beside the GUI: the time of `vxshell -l` on the installed service (the test
# plugin simulating BENCH_ADAPTERS adapters with BENCH_DRIVES drives each, default 8 and 64) while
# BENCH_SESSIONS GUI sessions are open (default 30), beside `vxshell -l` with no GUI session as the
# baseline, in interleaved rounds (BENCH_ROUNDS, default 5): each round times BENCH_LISTINGS
# listings (default 3) without GUI sessions, then logs the sessions in, times as many listings
# while they stay open (each session polling and answering its invokes as the Java client does),
# and closes them. The figures are the medians over all rounds; the target is a second.
#
# The GUI logs its users in through PAM as members of the group that RaidAdminGroup names: the
# service runs under pam_wrapper and nss_wrapper with the accounts of the dispatcher's login tests
# (alice, a member of raidadmins), and with AllowHTTP, since the sessions' client speaks plain
# HTTP on the loopback.
#
#     bash scripts/bench/gui-listing.sh [build folder]    (default build-release, built as Release)
#
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
sessions=${BENCH_SESSIONS:-30}
rounds=${BENCH_ROUNDS:-5}
listings=${BENCH_LISTINGS:-3}
adapters=${BENCH_ADAPTERS:-8}
drives=${BENCH_DRIVES:-64}
target_ms=1000

bench_packages libpam-wrapper libnss-wrapper
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target vxpanel_gui_load >/dev/null

work=$(mktemp -d /tmp/vx-bench-gui-listing.XXXXXX)
root="$work/root"
service_pid=""
load_pid=""
cleanup() {
  local pid
  for pid in "$load_pid" "$service_pid"; do
    [ -z "$pid" ] || { kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
  done
  [ -n "${BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

bench_install "$build" "$root"
port=$(bench_free_port)
rest_port=$(bench_free_port)
bench_set_ports "$root" "$port" "$rest_port"
sed -i 's/^\[vxloader\]$/[vxloader]\nAllowHTTP=1\nRaidAdminGroup=raidadmins/' "$root/bin/vxloader.ini"
printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
"$bench_python" scripts/bench/plgtest-state.py "$root/bin/plgtest.json" --adapters "$adapters" \
  --drives "$drives"

# The accounts and the PAM service of the dispatcher's login tests.
data=Dispatcher/Tests/data
mkdir -p "$work/pam"
printf 'auth     required  %s\naccount  required  %s\n' \
  /usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so \
  /usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so >"$work/pam/vxservice"
wrapped=(env LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libpam_wrapper.so:/usr/lib/x86_64-linux-gnu/libnss_wrapper.so
  PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR="$work/pam" PAM_MATRIX_PASSWD="$PWD/$data/passdb"
  NSS_WRAPPER_PASSWD="$PWD/$data/passwd" NSS_WRAPPER_GROUP="$PWD/$data/group"
  PAM_WRAPPER_DISABLE_DEEPBIND=1 UID_WRAPPER_DISABLE_DEEPBIND=1 NSS_WRAPPER_DISABLE_DEEPBIND=1
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0")

# Operational: the listing shows every simulated adapter and drive.
operational() {
  "$root/vxshell" -l 2>/dev/null | awk -v a="$adapters" -v d="$((adapters * drives))" '
    / adapter, / { n++ } / Disk, / { m++ } END { exit !(n == a && m == d) }'
}
"${wrapped[@]}" "$root/vxservice" >>"$work/service.log" 2>&1 &
service_pid=$!
bench_wait_until 300 operational || { echo "the service did not list every object" >&2; exit 1; }

# Times one listing in ms; a listing that fails or lacks objects counts as missed.
listing_ms() {
  local begin end
  begin=$(bench_now_ms)
  if operational; then
    end=$(bench_now_ms)
    echo $((end - begin))
  else
    echo missed
  fi
}

plain=$work/plain.txt
loaded=$work/loaded.txt
: >"$plain"
: >"$loaded"
for r in $(seq 1 "$rounds"); do
  bench_settle "$service_pid" 30 >/dev/null
  for i in $(seq 1 "$listings"); do listing_ms >>"$plain"; done
  coproc LOAD { exec "$build/tests/vxpanel_gui_load" "$port" alice alice-secret "$sessions" 2>"$work/load.err"; }
  load_pid=$LOAD_PID
  read -r state count <&"${LOAD[0]}" || true
  if [ "${state:-}" != ready ]; then
    echo "round $r: the GUI sessions did not log in: $(cat "$work/load.err")" >&2
    exit 1
  fi
  for i in $(seq 1 "$listings"); do listing_ms >>"$loaded"; done
  # Standard input ends: the sessions close.
  exec {LOAD[1]}>&-
  read -r state <&"${LOAD[0]}" || true
  wait "$load_pid" 2>/dev/null || true
  load_pid=""
done
missed=$(cat "$plain" "$loaded" | awk '/missed/ { n++ } END { print n + 0 }')
plain_median=$(grep -v missed "$plain" | bench_median)
loaded_median=$(grep -v missed "$loaded" | bench_median)
loaded_max=$(grep -v missed "$loaded" | sort -n | tail -1)

bench_header "vxshell -l with $sessions GUI sessions open, $adapters adapters with $drives drives, $rounds rounds of $listings listings"
bench_line "vxshell -l median (ms)" "$loaded_median" "$plain_median" "vxshell -l without GUI sessions, same rounds"
bench_line "vxshell -l slowest (ms)" "${loaded_max:--}" "$plain_median" "vxshell -l without GUI sessions, same rounds"
echo "listings missed: $missed"
if [ "$missed" -eq 0 ] && awk -v p="$loaded_median" -v t="$target_ms" 'BEGIN { exit !(p <= t) }'; then
  echo "target of $target_ms ms with $sessions GUI sessions: met"
else
  echo "target of $target_ms ms with $sessions GUI sessions: missed"
fi
