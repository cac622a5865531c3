#!/usr/bin/env bash
# The administrators' ways in beside crowds of slow and half-open connections from many networks:
# the crowd test rows (Crowds/SlowCrowdRowTest.*) of the installed service on a Release tree, each
# a crowd of one kind from 128 IPv4 /24s and 128 IPv6 /64s of a peer behind a veth pair (silent
# connections, half ClientHellos, stalled hand-shakes, slow TLS heads and bodies, half binary
# openings), the right-password logins of a read-only account from every network, every kind
# together, and 1,400 slow bodies of one local account. Each times root's command line, REST login
# and read, TLS hand-shake and GUI login on this machine and root's and an administrator's REST and
# GUI logins from networks of their own, BENCH_TRIES times (default 5). The administrators' rows
# (Crowds/SlowCrowdAdministratorsTest.*) add crowds from 256 networks at a limit of 4,096
# descriptors (login windows shown and left unused; those, right-password logins and the mixed
# crowd all at once), and the live Java client of root and the administrator, each on this machine
# and from a remote IPv4 and IPv6 address, logging in as a person does: the connect until the login
# window shows, and the Login click (after 8 s and 20 s of typing) until the main window.
#
# The baseline is nginx in the same run, beside the same crowd: a worker per core answering a small
# static file over TLS on every address of the row's network (the test starts it in its own
# network, VX_SLOW_CROWD_NGINX_PORT and VX_SLOW_CROWD_NGINX), so that it is reachable from this
# machine and from the administrators' addresses on the crowd's peer. Each way in is timed beside
# one TLS hand-shake and GET of nginx made at the same moment from the same place (127.0.0.1, ::1,
# ::ffff:127.0.0.1, or the peer's address of that administrator); the persons' steps beside one
# such request from each person's place a second while the persons log in. The crowd aims at the
# service alone: nginx is the floor of what a request costs on this machine under the same load
# (the crowd's programs, the service's work for it, the live clients), not a second target whose
# own crowd would double the load and change what the service's figures stand beside. The table
# gives each way's median and slowest over every try of every crowd beside nginx's from the same
# place in the same tries, with the ratio, and the same way's figure beside no crowd (the NoCrowd
# row); then each crowd's slowest way beside nginx's slowest in that row. The target is 2 s. Each
# row is a program of its own in a network namespace of its own; it needs root.
#
#     bash scripts/bench/slow-crowd.sh [build folder]    (default build-release, built as Release)
#
# BENCH_ROWS a --gtest_filter of the rows (default every row of both tables). Not part of CI: it
# installs its own tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
tries=${BENCH_TRIES:-5}
rows_filter=${BENCH_ROWS:-Crowds/SlowCrowdRowTest.*:Crowds/SlowCrowdAdministratorsTest.*}
target_ms=2000
bench_packages nginx-light curl
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target vxcore_service_test vxtest_crowd \
  vxshell vxverbs vqterm vxpanel vxbridge >/dev/null

bench_work slow-crowd
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/static"
printf '{"status":"OPERATIONAL"}\n' >"$work/static/index.html"
bench_nginx_config "$work" "$work/static" auto "" "" "0.0.0.0 [::]"
rows=$("$build/tests/vxcore_service_test" --gtest_list_tests "--gtest_filter=$rows_filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
[ -n "$rows" ] || { echo "no row matches $rows_filter" >&2; exit 1; }
failed=0
for row in $rows; do
  name=${row##*/}
  out="$work/$name.txt"
  unshare -n env VX_BUILD_DIR="$PWD/$build" VX_SLOW_CROWD_TRIES="$tries" VX_SLOW_CROWD_BOUND_MS=0 \
    VX_SLOW_CROWD_NGINX_PORT="$ng_port" VX_SLOW_CROWD_NGINX="$nginx_bin -c $work/nginx.conf -p $work/" \
    sh -c 'ip link set lo up && exec timeout 1800 "$0" "$1" --gtest_brief=1' \
    "$build/tests/vxcore_service_test" "--gtest_filter=$row" >"$out" 2>&1 ||
    { echo "row $name failed; its figures are counted, the end of its log:" >&2; tail -20 "$out" >&2
      failed=1; }
  # "[ measured ] <row>, try <n>: <way> <ms> ms; <way> <ms> ms; ..." as one line a way, and
  # "[ measured ] <row>, nginx beside try <n>: <way> <ms> ms; ..." the same for nginx.
  grep '^\[ measured \] .*, try [0-9]*: ' "$out" | grep -v ', nginx beside ' | sed 's/^[^:]*: //' |
    tr ';' '\n' | sed -n 's/^ *\(.*\) \([0-9]*\) ms$/\1|\2/p' >"$work/$name.ways" || true
  grep '^\[ measured \] .*, nginx beside try [0-9]*: ' "$out" | sed 's/^[^:]*: //' | tr ';' '\n' |
    sed -n 's/^ *\(.*\) \([0-9]*\) ms$/\1|\2/p' >"$work/$name.nginx" || true
  # "[ measured ] <row>, <place>: [ timed ] try <n>: the login window after <ms> ms" and
  # "... the main window <ms> ms after the click": a way of the person at that place; beside
  # them "[ measured ] <row>, nginx beside the persons, round <k>: <place> <ms> ms; ...", nginx's
  # answer from each place, the baseline of both of that place's ways.
  sed -n 's/^\[ measured \] [^,]*, \([^:]*\): \[ timed \] try [0-9]*: \(the login window\|the main window\)[^0-9]*\([0-9]*\) ms.*/\1 \2|\3/p' \
    "$out" >>"$work/$name.ways"
  grep '^\[ measured \] .*, nginx beside the persons, round [0-9]*: ' "$out" | sed 's/^[^:]*: //' |
    tr ';' '\n' | sed -n 's/^ *\(.*\) \([0-9]*\) ms$/\1 \2/p' |
    while read -r place ms; do
      printf '%s the login window|%s\n%s the main window|%s\n' "$place" "$ms" "$place" "$ms"
    done >>"$work/$name.nginx" || true
done

# The median or slowest (ms) of a way in the files given ("-" for none).
figure() {
  local way=$1 how=$2
  shift 2
  local values
  values=$(cat "$@" 2>/dev/null | awk -F'|' -v w="$way" '$1 == w { print $2 }')
  [ -n "$values" ] || { echo -; return; }
  if [ "$how" = median ]; then echo "$values" | bench_median; else echo "$values" | sort -n | tail -1; fi
}
crowds=()
for file in "$work"/*.ways; do
  [ "$(basename "$file")" = NoCrowd.ways ] || crowds+=("${file%.ways}")
done
nginx_files=() way_files=()
for crowd in "${crowds[@]}"; do
  way_files+=("$crowd.ways")
  nginx_files+=("$crowd.nginx")
done
bench_header "administrators' ways (ms) beside ${#crowds[@]} crowds, $tries tries each; baseline nginx from the same place at the same moments"
mapfile -t ways < <(cat "$work"/*.ways | cut -d'|' -f1 | awk '!seen[$0]++')
worst=0
for way in "${ways[@]}"; do
  for how in median slowest; do
    measured=$(figure "$way" "$how" "${way_files[@]}")
    bench_line "$way $how" "$measured" "$(figure "$way" "$how" "${nginx_files[@]}")" \
      "nginx there; no crowd: $(figure "$way" "$how" "$work/NoCrowd.ways")"
    if [ "$how" = slowest ] && [ "$measured" != - ] && [ "$measured" -gt "$worst" ]; then
      worst=$measured
    fi
  done
done
bench_header "each row's slowest way (ms) beside nginx's slowest in the same row"
for crowd in "$work/NoCrowd" "${crowds[@]}"; do
  [ -f "$crowd.ways" ] || continue
  slowest=$(sort -t'|' -k2,2n "$crowd.ways" | tail -1)
  bench_line "$(basename "$crowd")" "${slowest##*|}" \
    "$(cut -d'|' -f2 "$crowd.nginx" | sort -n | tail -1)" "nginx; way: ${slowest%|*}"
done
if [ "$worst" -le "$target_ms" ]; then
  echo "target of $target_ms ms beside every crowd: met (slowest $worst ms)"
else
  echo "target of $target_ms ms beside every crowd: missed (slowest $worst ms)"
fi
exit "$failed"
