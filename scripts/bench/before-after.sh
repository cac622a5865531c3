#!/usr/bin/env bash
# An older install tree of the service beside the current one under the same loads in the same
# run: the service port's 2 KB JSON file and the REST reads of scripts/bench/service.sh (the adapter
# collection, an adapter's drive list, one drive) at 1, 10 and 50 keep-alive clients over HTTPS,
# both trees with the test plugin. Each load runs on the older tree, on the current one and on
# nginx (a worker per core, serving the same bytes as static files over TLS) one after the other,
# BENCH_ROUNDS times; the table gives the median requests/s and p99 of each and the median of the
# ratios of each round to nginx, so that the drift of a shared machine hits all three alike. It
# also says whether the two trees answer every REST read with the same bytes. Then the changes at
# one client the same way: PUTs of an adapter's rebuild rate alone (their p50 is the property
# set's) and the mixed load of scripts/bench/mixed.lua, beside nginx answering the changes with
# fixed texts (a floor, not a peer).
#
#     bash scripts/bench/before-after.sh OLDER-TREE [build folder or install tree]
#
# The older tree is an install tree laid out before (cmake --install, with plgtest.so in bin/);
# the current one is built as Release in build-release unless another folder or tree is given.
# BENCH_SECONDS sets the length of each load (default 3), BENCH_ROUNDS the rounds (default 5),
# BENCH_ADAPTERS and BENCH_DRIVES the simulated tree (default 8 and 64). Not part of CI: it
# installs its own tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

older=${1:?an older install tree}
build=${2:-build-release}
seconds=${BENCH_SECONDS:-3}
rounds=${BENCH_ROUNDS:-5}
shape=(--adapters "${BENCH_ADAPTERS:-8}" --drives "${BENCH_DRIVES:-64}")

bench_rest_packages
if [ ! -x "$build/vxservice" ] || [ -f "$build/build.ninja" ]; then
  [ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
fi

bench_work pair
declare -A pid port auth
nginx_pid=""
nginx_mixed_pid=""
cleanup() {
  bench_stop "${pid[@]}" "$nginx_pid" "$nginx_mixed_pid"
  rm -rf "$work"
}
trap cleanup EXIT

"$bench_python" - "$work/bench.json" <<'EOF'
import json, sys
items = [{"id": i, "name": "drive%02d" % i, "state": "online", "size": 1024 * i} for i in range(20)]
text = json.dumps({"drives": items, "pad": ""})
text = json.dumps({"drives": items, "pad": "x" * max(0, 2048 - len(text))})
open(sys.argv[1], "w").write(text)
EOF
"$bench_python" scripts/bench/plgtest-state.py "$work/plgtest.json" "${shape[@]}"

# Lays out a tree under the name given, starts it with the test plugin on free ports and takes a
# REST token; sets pid, port and auth of the name.
start_tree() {
  local name=$1 tree=$2 root=$work/$1
  bench_install "$tree" "$root"
  port[$name]=$(bench_free_port)
  bench_set_ports "$root" "${port[$name]}" "$(bench_free_port)"
  printf '[Libraries]\nLibrary=plgtest\n' >"$root/bin/vxcore.ini"
  cp "$work/plgtest.json" "$root/bin/plgtest.json"
  mkdir -p "$root/web/public"
  cp "$work/bench.json" "$root/web/public/bench.json"
  "$root/vxservice" >"$work/$name.log" 2>&1 &
  pid[$name]=$!
  # The service writes its certificate into the settings as it starts.
  bench_wait_until 120 curl -sfk -o /dev/null "https://127.0.0.1:${port[$name]}/public/bench.json" || {
    echo "the $name tree did not answer on port ${port[$name]} within 120 s; its output:" >&2
    tail -n 5 "$work/$name.log" >&2
    exit 1
  }
  sed -n 's/^ *SslCA *= *"\([^"]*\)".*/\1/p' "$root/bin/vxloader.ini" | tr '|' '\n' >"$work/$name.pem"
  auth[$name]="Authorization: Bearer $(bench_rest_token "$root" "https://127.0.0.1:${port[$name]}/api/v1" "$work/$name.pem")"
}
get() {
  curl -sf --cacert "$work/$1.pem" --max-time 10 -H "${auth[$1]}" "https://127.0.0.1:${port[$1]}/api/v1$2"
}
first_id() { "$bench_python" -c 'import json, sys; print(json.load(sys.stdin)[0]["id"])'; }
count() { "$bench_python" -c 'import json, sys; print(len(json.load(sys.stdin)))'; }
# Every adapter listed, and the first one's drives: the database is filled.
listed() {
  local first
  [ "$(get "$1" /adapters | count)" = "${BENCH_ADAPTERS:-8}" ] || return 1
  first=$(get "$1" /adapters | first_id)
  [ "$(get "$1" "/adapters/$first/pds" | count)" = "${BENCH_DRIVES:-64}" ]
}

start_tree older "$older"
start_tree current "$build"
# Ready: the core takes changes and the database holds the whole tree.
for name in older current; do
  bench_wait_until 120 bench_rest_operational "https://127.0.0.1:${port[$name]}/api/v1" "$work/$name.pem" \
    "${auth[$name]}" || { echo "the $name tree's core did not become operational" >&2; exit 1; }
  bench_wait_until 120 listed "$name" || { echo "the $name tree did not list the simulated tree" >&2; exit 1; }
done
adapter=$(get current /adapters | first_id)
drives_path=/adapters/$adapter/pds
drive_path=$drives_path/$(get current "$drives_path" | first_id)

# The same bytes as static files of nginx; the older tree's answers beside the current one's.
mkdir -p "$work/static/public"
cp "$work/bench.json" "$work/static/public/bench.json"
declare -A paths=([adapters]=/adapters [drives]=$drives_path [drive]=$drive_path)
same=yes
for what in adapters drives drive; do
  get current "${paths[$what]}" >"$work/static/$what.json"
  get older "${paths[$what]}" >"$work/older-$what.json"
  cmp -s "$work/static/$what.json" "$work/older-$what.json" || same="no ($what differs)"
done
bench_nginx_config "$work" "$work/static" auto
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
bench_wait_until 20 curl -sfk -o /dev/null "https://127.0.0.1:$ng_port/public/bench.json"

printf '\nOlder tree %s beside the current one (%s), %s rounds of %s s, medians\n' "$older" "$build" \
  "$rounds" "$seconds"
printf 'REST answers of both trees byte for byte the same: %s\n' "$same"
printf '%-30s %10s %10s %10s %9s %9s\n' "measure" "older" "current" "nginx" "older/ng" "curr/ng"
for what in file adapters drives drive; do
  for clients in 1 10 50; do
    : >"$work/rows"
    for _ in $(seq 1 "$rounds"); do
      row=""
      for name in older current; do
        if [ "$what" = file ]; then
          url="https://127.0.0.1:${port[$name]}/public/bench.json"
          read -r r _ p99 _ bad < <(bench_wrk "$url" "$clients" "$seconds")
        else
          url="https://127.0.0.1:${port[$name]}/api/v1${paths[$what]}"
          read -r r _ p99 _ bad < <(bench_wrk "$url" "$clients" "$seconds" -H "${auth[$name]}")
        fi
        [ "$bad" = 0 ] || echo "  ($bad answers of $name were not 2xx)" >&2
        row+="$r $p99 "
      done
      file=$([ "$what" = file ] && echo public/bench.json || echo "$what.json")
      read -r nr _ n99 _ _ < <(bench_wrk "https://127.0.0.1:$ng_port/$file" "$clients" "$seconds")
      echo "$row$nr $n99" >>"$work/rows"
    done
    col() { awk -v c="$1" '{ print $c }' "$work/rows" | bench_median; }
    rcol() { awk -v c="$1" '{ if ($5 > 0) printf "%.4f\n", $c / $5 }' "$work/rows" | bench_median; }
    printf '%-30s %10s %10s %10s %9s %9s\n' "$what req/s, $clients clients" "$(col 1)" "$(col 3)" \
      "$(col 5)" "$(rcol 1)" "$(rcol 3)"
    printf '%-30s %10s %10s %10s\n' "  p99 ms" "$(col 2)" "$(col 4)" "$(col 6)"
  done
done

# Changes at one client: PUTs of the adapter's rebuild rate alone, and the mixed load of
# scripts/bench/mixed.lua (GETs, changes, locate operations), on both trees and on nginx answering
# the changes with fixed texts (a floor, not a peer), in turns. The p50 of the PUTs is the
# property set's.
rate_path=/adapters/$adapter/rebuildRate
locate_path=$drive_path/location
change() {
  local name=$1 method=$2 path=$3
  shift 3
  curl -s --cacert "$work/$name.pem" --max-time 30 -H "${auth[$name]}" -X "$method" "$@" \
    "https://127.0.0.1:${port[$name]}/api/v1$path"
}
put_answer=$(change current PUT "$rate_path" -H 'Content-Type: application/json' --data '{"value":31}')
post_answer=$(change current POST "$locate_path")
delete_answer=$(change current DELETE "$locate_path")
get current /adapters >"$work/static/adapters.json"
get current "$drive_path" >"$work/static/drive.json"
bench_nginx_config "$work" "$work/static" auto \
  "$(bench_mixed_locations "$work/static" "$drive_path" "$rate_path" "$locate_path" \
    "$put_answer" "$post_answer" "$delete_answer")" "$work/nginx-mixed.conf"
"$nginx_bin" -c "$work/nginx-mixed.conf" -p "$work" &
nginx_mixed_pid=$!
bench_wait_until 20 curl -sfk -o /dev/null "https://127.0.0.1:$ng_port/api/v1/adapters"
export BENCH_DRIVE=$drive_path BENCH_RATE=$rate_path BENCH_LOCATE=$locate_path
for load in changes mixed; do
  [ "$load" = changes ] && export BENCH_ONLY_CHANGES=1 || unset BENCH_ONLY_CHANGES
  : >"$work/rows"
  for _ in $(seq 1 "$rounds"); do
    row=""
    for name in older current; do
      read -r r p50 _ _ bad < <(bench_wrk "https://127.0.0.1:${port[$name]}/api/v1/adapters" 1 \
        "$seconds" -H "${auth[$name]}" -s scripts/bench/mixed.lua --timeout 30s)
      [ "$bad" = 0 ] || echo "  ($bad answers of $name were not 2xx)" >&2
      bench_settle "${pid[$name]}" 60 >/dev/null
      row+="$r $p50 "
    done
    read -r nr n50 _ _ _ < <(bench_wrk "https://127.0.0.1:$ng_port/api/v1/adapters" 1 "$seconds" \
      -s scripts/bench/mixed.lua --timeout 30s)
    echo "$row$nr $n50" >>"$work/rows"
  done
  printf '%-30s %10s %10s %10s %9s %9s\n' "$load req/s, 1 client" "$(col 1)" "$(col 3)" "$(col 5)" \
    "$(rcol 1)" "$(rcol 3)"
  printf '%-30s %10s %10s %10s\n' "  p50 ms" "$(col 2)" "$(col 4)" "$(col 6)"
done
unset BENCH_ONLY_CHANGES
change current DELETE "$locate_path" >/dev/null || true
