#!/usr/bin/env bash
# The allocator's arena count of the service measured against itself: the same install tree run
# with each bound of MALLOC_ARENA_MAX given (a number, or "default" for the service's own bound),
# in interleaved rounds (each round starts the service once with each bound, in turn), so that the
# drift of a shared machine falls on every bound alike. In each run:
#   - the memory one second after the start (the core operational);
#   - the REST reads of scripts/bench/service.sh (the adapter collection, an adapter's drive list,
#     one drive) at 50 keep-alive clients over HTTPS, each run beside nginx with a worker per core
#     serving the same bytes as static files over TLS: requests/s and p99 of both;
#   - the peak memory under the mixed load of scripts/bench/mixed.lua at 200 clients, after the
#     three changes service.sh makes before its mixed loads.
# The table gives, per bound, the medians of the rounds and the medians of the rounds' ratios
# (the service's p99 over nginx's, the peak over the memory after the start).
#
#     bash scripts/bench/arenas.sh [build folder or install tree]
#
# BENCH_ARENAS the bounds (default "4 8 15 120"; 120 lifts the bound as glibc sets it for the
# machine), BENCH_ROUNDS the rounds (default 3), BENCH_SECONDS the length of each load (default 3),
# BENCH_ADAPTERS and BENCH_DRIVES the simulated tree (default 32 and 256). Not part of CI: it
# installs its own tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
read -r -a bounds <<<"${BENCH_ARENAS:-4 8 15 120}"
rounds=${BENCH_ROUNDS:-3}
seconds=${BENCH_SECONDS:-3}
adapters=${BENCH_ADAPTERS:-32}
drives=${BENCH_DRIVES:-256}
shape=(--adapters "$adapters" --drives "$drives")

bench_rest_packages
if [ ! -x "$build/vxservice" ] || [ -f "$build/build.ninja" ]; then
  [ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
fi

bench_work arenas
root="$work/root"
service_pid=""
nginx_pid=""
sampler=""
cleanup() {
  bench_stop "$sampler" "$service_pid" "$nginx_pid"
  rm -rf "$work"
}
trap cleanup EXIT

bench_install "$build" "$root"
port=$(bench_free_port)
bench_set_ports "$root" "$port" "$(bench_free_port)"
printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
"$bench_python" scripts/bench/plgtest-state.py "$work/plain.json" "${shape[@]}"
base="https://127.0.0.1:$port/api/v1"

operational() {
  "$root/vxshell" -l 2>/dev/null | awk -v a="$adapters" -v d="$((adapters * drives))" '
    / adapter, / { n++ } / Disk, / { m++ } END { exit !(n == a && m == d) }'
}

# Starts the service from the same state with the bound given; sets service_pid and auth.
start_service() {
  cp "$work/plain.json" "$root/bin/plgtest.json"
  rm -rf "$root/logs"/* "$root/bin/plgtest.journal"
  if [ "$1" = default ]; then
    env -u MALLOC_ARENA_MAX "$root/vxservice" >>"$work/service.log" 2>&1 &
  else
    MALLOC_ARENA_MAX=$1 "$root/vxservice" >>"$work/service.log" 2>&1 &
  fi
  service_pid=$!
  bench_wait_until 120 operational || { echo "the service did not become operational" >&2; exit 1; }
  [ -f "$work/vx.pem" ] ||
    sed -n 's/^ *SslCA *= *"\([^"]*\)".*/\1/p' "$root/bin/vxloader.ini" | tr '|' '\n' >"$work/vx.pem"
  auth="Authorization: Bearer $(bench_rest_token "$root" "$base" "$work/vx.pem")"
  bench_wait_until 60 bench_rest_operational "$base" "$work/vx.pem" "$auth" ||
    { echo "the core did not become operational" >&2; exit 1; }
}

stop_service() {
  kill -TERM "$service_pid"
  wait "$service_pid" || true
  service_pid=""
}

get() { curl -sf --cacert "$work/vx.pem" --max-time 10 -H "$auth" "$base$1"; }
first_id() { "$bench_python" -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])'; }
change() {
  local answer
  answer=$(curl -s --cacert "$work/vx.pem" --max-time 30 -H "$auth" "$@")
  case $answer in
  *'"status":"DONE"'*) printf '%s' "$answer" ;;
  *) echo "a change failed: $* answered $answer" >&2; return 1 ;;
  esac
}

# The paths and nginx's copy of the answers, from a first run with the service's own bound.
start_service default
adapter=$(get /adapters | first_id)
drives_path=/adapters/$adapter/pds
drive_path=$drives_path/$(get "$drives_path" | first_id)
mkdir -p "$work/static"
get /adapters >"$work/static/adapters.json"
get "$drives_path" >"$work/static/drives.json"
get "$drive_path" >"$work/static/drive.json"
stop_service
bench_nginx_config "$work" "$work/static" auto
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
bench_wait_until 20 curl -sfk -o /dev/null "https://127.0.0.1:$ng_port/adapters.json"
declare -A paths=([adapters]=/adapters [drives]=$drives_path [drive]=$drive_path)
reads=(adapters drives drive)
rate_path=/adapters/$adapter/rebuildRate
locate_path=$drive_path/location
export BENCH_DRIVE=$drive_path BENCH_RATE=$rate_path BENCH_LOCATE=$locate_path

# One line a run: bound, then per read service req/s, p99, nginx req/s, p99; then the memory
# after the start and the peak of the mixed load.
runs="$work/runs"
: >"$runs"
for r in $(seq 1 "$rounds"); do
  for bound in "${bounds[@]}"; do
    start_service "$bound"
    sleep 1
    rss_start=$(bench_rss_mb "$service_pid")
    line="$bound"
    for what in "${reads[@]}"; do
      read -r vr _ v99 _ _ < <(bench_wrk "$base${paths[$what]}" 50 "$seconds" -H "$auth")
      read -r nr _ n99 _ _ < <(bench_wrk "https://127.0.0.1:$ng_port/$what.json" 50 "$seconds")
      line="$line $vr $v99 $nr $n99"
    done
    change -X PUT -H 'Content-Type: application/json' --data '{"value":31}' "$base$rate_path" >/dev/null
    change -X POST "$base$locate_path" >/dev/null
    change -X DELETE "$base$locate_path" >/dev/null
    echo 0 >"$work/peak"
    ( while kill -0 "$service_pid" 2>/dev/null; do
        now=$(bench_rss_mb "$service_pid")
        awk -v a="$(cat "$work/peak")" -v b="$now" 'BEGIN { print (b > a ? b : a) }' >"$work/peak.new"
        mv "$work/peak.new" "$work/peak"
        sleep 0.2
      done ) &
    sampler=$!
    bench_wrk "$base/adapters" 200 "$seconds" -H "$auth" -s scripts/bench/mixed.lua --timeout 30s >/dev/null
    bench_settle "$service_pid" 180 >/dev/null
    kill "$sampler" 2>/dev/null; wait "$sampler" 2>/dev/null || true
    sampler=""
    echo "$line $rss_start $(cat "$work/peak")" >>"$runs"
    stop_service
    echo "round $r, MALLOC_ARENA_MAX=$bound: $line $rss_start $(cat "$work/peak")" >&2
  done
done

# The median of a column (or of an awk expression of the columns) over the runs of a bound.
median_of() {
  awk -v b="$1" '$1 == b { print '"$2"' }' "$runs" | bench_median
}

echo
echo "$adapters x $drives, $rounds rounds, each bound started anew in every round; medians"
printf '%-9s %-9s %10s %9s %9s %7s %10s %7s\n' "arenas" "read" "req/s" "p99 ms" "nginx p99" "p99/ng" "req/s/ng" ""
for bound in "${bounds[@]}"; do
  for i in 0 1 2; do
    c=$((2 + 4 * i))
    printf '%-9s %-9s %10s %9s %9s %7s %10s\n' "$bound" "${reads[$i]}" \
      "$(median_of "$bound" "\$$c")" "$(median_of "$bound" "\$$((c + 1))")" \
      "$(median_of "$bound" "\$$((c + 3))")" \
      "$(median_of "$bound" "(\$$((c + 3)) > 0 ? sprintf(\"%.2f\", \$$((c + 1)) / \$$((c + 3))) : \"-\")")" \
      "$(median_of "$bound" "(\$$((c + 2)) > 0 ? sprintf(\"%.2f\", \$$c / \$$((c + 2))) : \"-\")")"
  done
done
echo
printf '%-9s %14s %14s %7s\n' "arenas" "start MB" "peak 200 MB" "ratio"
for bound in "${bounds[@]}"; do
  printf '%-9s %14s %14s %7s\n' "$bound" "$(median_of "$bound" '$14')" "$(median_of "$bound" '$15')" \
    "$(median_of "$bound" '($14 > 0 ? sprintf("%.2f", $15 / $14) : "-")')"
done
