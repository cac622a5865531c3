#!/usr/bin/env bash
# The administrators' ways in beside crowds of slow and half-open connections from many networks:
# the crowd test rows (Crowds/SlowCrowdRowTest.*) of the installed service on a Release tree, each
# a crowd of one kind from 128 IPv4 /24s and 128 IPv6 /64s of a peer behind a veth pair (silent
# connections, half ClientHellos, stalled hand-shakes, slow TLS heads and bodies, half binary
# openings), the right-password logins of a read-only account from every network, every kind
# together, and 1,400 slow bodies of one local account. Each times root's command line, REST login
# and read, TLS hand-shake and GUI login on this machine and root's and an administrator's REST and
# GUI logins from networks of their own, BENCH_TRIES times (default 5); the baseline is the same
# ways beside no crowd (the NoCrowd row), in the same run. The administrators' rows
# (Crowds/SlowCrowdAdministratorsTest.*) add crowds from 256 and 645 networks (login windows shown
# and left unused, right-password logins, the mixed crowd, all at once) at limits of 1,024 and
# 4,096 descriptors, and the live Java client of root and the administrator, each on this machine
# and from a remote IPv4 and IPv6 address, logging in as a person does: the connect until the login
# window shows, and the Login click (after 8 s and 20 s of typing) until the main window. The figures are each way's median and
# slowest of every try of every crowd; the target is 2 s. Each row is a program of its own in a
# network namespace of its own; it needs root.
#
#     bash scripts/bench/slow-crowd.sh [build folder]    (default build-release, built as Release)
#
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/bench/common.sh

build=${1:-build-release}
tries=${BENCH_TRIES:-5}
target_ms=2000
[ -n "${BENCH_NO_BUILD:-}" ] || bench_build "$build"
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target vxcore_service_test vxtest_crowd \
  vxshell vxverbs vqterm vxpanel vxbridge >/dev/null

work=$(mktemp -d /tmp/vx-bench-slow-crowd.XXXXXX)
trap 'rm -rf "$work"' EXIT
rows=$("$build/tests/vxcore_service_test" --gtest_list_tests \
  --gtest_filter='Crowds/SlowCrowdRowTest.*:Crowds/SlowCrowdAdministratorsTest.*' |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
for row in $rows; do
  name=${row##*/}
  out="$work/$name.txt"
  unshare -n sh -c "ip link set lo up && VX_BUILD_DIR='$PWD/$build' VX_SLOW_CROWD_TRIES=$tries \
    VX_SLOW_CROWD_BOUND_MS=0 timeout 1800 '$build/tests/vxcore_service_test' \
    '--gtest_filter=$row' --gtest_brief=1" >"$out" 2>&1 ||
    { echo "row $name failed: see the log" >&2; tail -20 "$out" >&2; exit 1; }
  # "[ measured ] <row>, try <n>: <way> <ms> ms; <way> <ms> ms; ..." as one line a way.
  grep '^\[ measured \] .*, try [0-9]*: ' "$out" | sed 's/^[^:]*: //' | tr ';' '\n' |
    sed -n 's/^ *\(.*\) \([0-9]*\) ms$/\1|\2/p' >"$work/$name.ways"
  # "[ measured ] <row>, <place>: [ timed ] try <n>: the login window after <ms> ms" and
  # "... the main window <ms> ms after the click": a way of the person at that place.
  sed -n 's/^\[ measured \] [^,]*, \([^:]*\): \[ timed \] try [0-9]*: \(the login window\|the main window\)[^0-9]*\([0-9]*\) ms.*/\1 \2|\3/p' \
    "$out" >>"$work/$name.ways"
done

# The median or slowest (ms) of a way in the files given.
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
  [ "$(basename "$file")" = NoCrowd.ways ] || crowds+=("$file")
done
bench_header "administrators' ways beside ${#crowds[@]} crowds, $tries tries each"
mapfile -t ways < <(cat "$work/NoCrowd.ways" "${crowds[@]}" | cut -d'|' -f1 | awk '!seen[$0]++')
worst=0
for way in "${ways[@]}"; do
  for how in median slowest; do
    measured=$(figure "$way" "$how" "${crowds[@]}")
    bench_line "$way $how (ms)" "$measured" "$(figure "$way" "$how" "$work/NoCrowd.ways")" \
      "no crowd, same run"
    if [ "$how" = slowest ] && [ "$measured" != - ] && [ "$measured" -gt "$worst" ]; then
      worst=$measured
    fi
  done
done
for file in "${crowds[@]}"; do
  slowest=$(cut -d'|' -f2 "$file" | sort -n | tail -1)
  echo "$(basename "$file" .ways): slowest way ${slowest:--} ms"
done
if [ "$worst" -le "$target_ms" ]; then
  echo "target of $target_ms ms beside every crowd: met (slowest $worst ms)"
else
  echo "target of $target_ms ms beside every crowd: missed (slowest $worst ms)"
fi
