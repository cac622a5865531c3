#!/usr/bin/env bash
# Speed of the service port beside nginx on the same machine and the same bytes: a 2 KB JSON file
# of the web folder, and a REST route (the drive list of an adapter of the test plugin, 8 adapters
# with 64 drives) beside nginx serving its answer as a file, both over HTTPS. Prints requests/s,
# p50 and p99 at 1, 10 and 50 keep-alive clients, new TLS connections/s at 10 clients, the
# service's threads after each load and resident memory idle and after the load, each with its
# ratio to nginx (one worker per core). Each load runs on the service and on nginx in turns for a
# few rounds (bench_turns): the figures are the medians of the rounds, the ratio the median of the
# rounds' ratios. Not part of CI: it installs its own load tool and nginx.
#
#     bash scripts/bench-port.sh [build folder]     (default build-release, built as Release)
#     bash scripts/bench-port.sh [install tree]     (a tree laid out before, used as it is)
#
# BENCH_ROUNDS sets the rounds of each load (default 5), BENCH_ROUND_SECONDS the length of a
# round's run (default 3) and BENCH_SECONDS that of the runs that only load the service (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-5}
round_seconds=${BENCH_ROUND_SECONDS:-3}

. scripts/bench/common.sh
bench_packages nginx-light wrk python3-jwt
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

tree=""
if [ -x "$build/vxservice" ] && [ -f "$build/bin/vxloader.ini" ] && [ ! -f "$build/build.ninja" ]; then
  tree=$(cd "$build" && pwd)
elif [ -z "${BENCH_NO_BUILD:-}" ]; then
  bench_build "$build"
fi

work=$(mktemp -d /tmp/vx-bench.XXXXXX)
service_pid=""
nginx_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -TERM "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -TERM "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# nginx's worker runs as another user: it may pass through the folder.
chmod o+x "$work"

root="$work/root"
if [ -n "$tree" ]; then
  cp -a "$tree" "$root"
else
  bench_install "$build" "$root"
fi
vx_port=$(bench_free_port)
rest_port=$(bench_free_port)
sed -i -e "s/^Port=.*/Port=$vx_port/" -e "s/^RESTPort=.*/RESTPort=$rest_port/" "$root/bin/vxloader.ini"
# The REST route reads what the test plugin simulates (a tree without the plugin measures the file
# only).
rest=""
if [ -f "$root/bin/plgtest.so" ]; then
  rest=1
  printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
  "$bench_python" scripts/bench/plgtest-state.py "$root/bin/plgtest.json"
fi
mkdir -p "$root/web/public"
python3 - "$root/web/public/bench.json" <<'EOF'
import json, sys
items = [{"id": i, "name": "drive%02d" % i, "state": "online", "size": 1024 * i} for i in range(20)]
text = json.dumps({"drives": items, "pad": ""})
text = json.dumps({"drives": items, "pad": "x" * max(0, 2048 - len(text))})
open(sys.argv[1], "w").write(text)
EOF
path=/public/bench.json

wait_for() {
  local url=$1
  for _ in $(seq 1 1500); do
    curl -sk -o /dev/null --max-time 1 "$url" && return 0
    sleep 0.02
  done
  echo "no answer from $url" >&2
  return 1
}

start=$(date +%s%N)
"$root/vxservice" >"$work/service.log" 2>&1 &
service_pid=$!
wait_for "https://127.0.0.1:$vx_port$path"
vx_start_ms=$((($(date +%s%N) - start) / 1000000))

if [ -n "$rest" ]; then
  sed -n 's/^ *SslCA *= *"\([^"]*\)".*/\1/p' "$root/bin/vxloader.ini" | tr '|' '\n' >"$work/vx.pem"
  auth="Authorization: Bearer $(bench_rest_token "$root" "https://127.0.0.1:$vx_port/api/v1" "$work/vx.pem")"
  listed() { curl -sf --cacert "$work/vx.pem" -H "$auth" "https://127.0.0.1:$vx_port/api/v1/adapters" | grep -q '"id"'; }
  bench_wait_until 120 listed
  drives="/api/v1/adapters/$(curl -sf --cacert "$work/vx.pem" -H "$auth" "https://127.0.0.1:$vx_port/api/v1/adapters" |
    "$bench_python" -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])')/pds"
  curl -sf --cacert "$work/vx.pem" -H "$auth" "https://127.0.0.1:$vx_port$drives" >"$root/web/public/drives.json"
fi

bench_nginx_config "$work" "$root/web" auto
start=$(date +%s%N)
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
wait_for "https://127.0.0.1:$ng_port$path"
ng_start_ms=$((($(date +%s%N) - start) / 1000000))

sleep 1
vx_idle=$(bench_rss_mb "$service_pid")
ng_idle=$(bench_rss_mb "$nginx_pid")

# One wrk run: requests/s, p50 ms, p99 ms, requests done, answers that were not 2xx.
run() { bench_wrk "$1" "$2" "$seconds" "${@:3}"; }

printf '%-34s %12s %12s %7s\n' "measure" "service" "nginx" "ratio"
line() { printf '%-34s %12s %12s %7s\n' "$1" "$2" "$3" "${4:-$(bench_ratio "$2" "$3")}"; }
echo "(medians of $rounds rounds of ${round_seconds}s, the service and nginx in turns)"

vx_total=0
file_service=("https://127.0.0.1:$vx_port$path")
file_nginx=("https://127.0.0.1:$ng_port$path")
for clients in 1 10 50; do
  read -r vr v50 v99 nr n50 n99 _ vd ratio < <(bench_turns "$rounds" "$round_seconds" "$clients" \
    file_service file_nginx)
  vx_total=$((vx_total + vd))
  line "file keep-alive req/s, $clients clients" "$vr" "$nr" "$(bench_ratio "$ratio" 1)"
  line "  p50 ms" "$v50" "$n50"
  line "  p99 ms" "$v99" "$n99"
  printf '%-34s %12s\n' "  service threads after it" "$(bench_threads "$service_pid")"
done
if [ -n "$rest" ]; then
  rest_service=("https://127.0.0.1:$vx_port$drives" -H "$auth")
  rest_nginx=("https://127.0.0.1:$ng_port/public/drives.json")
  for clients in 1 10 50; do
    read -r vr v50 v99 nr n50 n99 vbad _ ratio < <(bench_turns "$rounds" "$round_seconds" \
      "$clients" rest_service rest_nginx)
    line "REST drive list req/s, $clients clients" "$vr" "$nr" "$(bench_ratio "$ratio" 1)"
    line "  p50 ms" "$v50" "$n50"
    line "  p99 ms" "$v99" "$n99"
    [ "$vbad" = 0 ] || printf '  (%s answers were not 2xx)\n' "$vbad"
    printf '%-34s %12s\n' "  service threads after it" "$(bench_threads "$service_pid")"
  done
fi
close_service=("https://127.0.0.1:$vx_port$path" -H "Connection: close")
close_nginx=("https://127.0.0.1:$ng_port$path" -H "Connection: close")
read -r vr _ _ nr _ _ _ vd ratio < <(bench_turns "$rounds" "$round_seconds" 10 close_service close_nginx)
vx_total=$((vx_total + vd))
line "new TLS connections/s, 10 clients" "$vr" "$nr" "$(bench_ratio "$ratio" 1)"

# Keep-alive load until the service has answered at least 100,000 requests, for a minute at most.
until_s=$(($(date +%s) + 60))
while [ "$vx_total" -lt 100000 ] && [ "$(date +%s)" -lt "$until_s" ]; do
  read -r _ _ _ vd _ < <(run "https://127.0.0.1:$vx_port$path" 50)
  [ "$vd" -gt 0 ] || break
  vx_total=$((vx_total + vd))
done
sleep 2
vx_after=$(bench_rss_mb "$service_pid")
ng_after=$(bench_rss_mb "$nginx_pid")
line "start to first answer ms" "$vx_start_ms" "$ng_start_ms"
line "memory idle MB" "$vx_idle" "$ng_idle"
line "memory after the load MB" "$vx_after" "$ng_after"
printf '%-34s %12s\n' "service requests answered" "$vx_total"
printf '%-34s %12s\n' "service memory growth MB" "$(awk -v a="$vx_after" -v b="$vx_idle" 'BEGIN {printf "%.1f", a - b}')"
