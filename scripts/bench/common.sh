# Shared by the benchmark scripts (sourced, not run): the Debian tools they install themselves,
# the Release tree they measure, free loopback ports, process figures and the table they print.
# A figure with a baseline is printed beside one measured in the same run, with the ratio of the two,
# so a slower machine does not mislead.

# Debian's Python, with the modules of the Debian packages installed.
bench_python=/usr/bin/python3

# Installs the Debian packages named that are missing (as root, or through sudo).
bench_packages() {
  local extra=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
  done
  [ ${#extra[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${extra[@]}" >/dev/null ||
    { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends "${extra[@]}" >/dev/null; }
}

# The build's default targets without the test programs: the service's install tree and the test
# plugin (never installed).
bench_targets() {
  local build=$1 queue=(all) target input
  while [ ${#queue[@]} -gt 0 ]; do
    target=${queue[0]}
    queue=("${queue[@]:1}")
    for input in $(ninja -C "$build" -t query "$target" | sed -n '/^  input:/,/^  outputs:/p' | sed '1d;$d'); do
      case $input in
      all | */all) queue+=("$input") ;;
      tests/* | fuzz/*) ;;
      *) echo "$input" ;;
      esac
    done
  done
}

# Configures (with the tests, for the test plugin and the benchmark programs) and builds a Release
# tree in the folder given: what the install tree needs, the database benchmark and the bare scan
# loop of the test plugin, no tests.
bench_build() {
  local build=$1
  if [ ! -f "$build/build.ninja" ] || ! grep -q '^VX_TESTS:BOOL=ON' "$build/CMakeCache.txt" ||
     ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=ON >/dev/null
  fi
  local targets
  mapfile -t targets < <(bench_targets "$build")
  cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target "${targets[@]}" \
    tests/vxstore_operators_benchmark tests/plgtest_scan_baseline >/dev/null
}

# Lays out the install tree of the build folder in the folder given, with the test plugin beside
# the other plugins; a tree laid out before (the service host at its root, no build files) is
# copied as it is, so that an older tree can be measured beside the current one.
bench_install() {
  local build=$1 root=$2
  if [ -x "$build/vxservice" ] && [ ! -f "$build/build.ninja" ]; then
    cp -a "$build" "$root"
    return
  fi
  cmake --install "$build" --prefix "$root" >/dev/null
  cp "$build/bin/plgtest.so" "$root/bin/"
}

# Installs the tools of a REST load beside nginx (and the further packages named) and sets
# nginx_bin.
bench_rest_packages() {
  bench_packages wrk nginx-light python3-jwt curl "$@"
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
}

# Makes a work folder under /tmp with the name given and sets work. nginx's worker runs as
# another user: it may pass through the folder.
bench_work() {
  work=$(mktemp -d "/tmp/vx-bench-$1.XXXXXX")
  chmod o+x "$work"
}

# Stops each process named (an empty name is passed over) and waits for it.
bench_stop() {
  local pid
  for pid in "$@"; do
    [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true
  done
}

# Sets the service port and the REST port in the settings of an install tree. A tree that has run
# before has them written out aligned ("               Port = 3173").
bench_set_ports() {
  sed -i -e "s/^ *Port *=.*/Port=$2/" -e "s/^ *RESTPort *=.*/RESTPort=$3/" "$1/bin/vxloader.ini"
}

bench_free_port() {
  "$bench_python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Resident memory of a process and its children, in MB.
bench_rss_mb() {
  local total=0 pid kb
  for pid in "$1" $(pgrep -P "$1" 2>/dev/null || true); do
    kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  awk -v k="$total" 'BEGIN {printf "%.1f", k / 1024}'
}

# A REST access token of the install tree's service at the base URL given ("https://.../api/v1"):
# a token login with the key the REST module made for this installation; the CA file given is the
# service's certificate. Waits (20 s at most) until the login is answered.
bench_rest_token() {
  local root=$1 base=$2 ca=$3 key jwt answer i
  key=$(sed -n 's/^ *AdminKey *= *"\{0,1\}\([0-9a-f]*\)"\{0,1\}.*/\1/p' "$root/bin/vxweb.ini")
  jwt=$("$bench_python" -c "import jwt, sys, time; print(jwt.encode({'iss': 'PLMO_CLIENT_UNATT', 'exp': int(time.time()) + 600}, sys.argv[1], algorithm='HS256'))" "$key")
  for i in $(seq 1 100); do
    answer=$(curl -s --cacert "$ca" --max-time 10 -H 'Content-Type: application/x-www-form-urlencoded' \
      --data "jwt=$jwt&client_id=PLMO_CLIENT_UNATT" "$base/authJwt" || true)
    case $answer in *access_token*) break ;; esac
    sleep 0.2
  done
  printf '%s' "$answer" | "$bench_python" -c 'import json, sys; print(json.load(sys.stdin)["access_token"])'
}

# Whether the core of the service at the REST base URL given ("https://.../api/v1") says it is
# OPERATIONAL (GET /manager/status), with the service's CA file and the authorization header given:
# from then on it takes changes. The REST listing may answer before, from the rows the plugins
# wrote while the core still starts.
bench_rest_operational() {
  curl -sf --cacert "$2" --max-time 10 -H "$3" "$1/manager/status" |
    "$bench_python" -c 'import json, sys; sys.exit(json.load(sys.stdin).get("status") != "OPERATIONAL")'
}

bench_threads() { awk '/^Threads:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The context switches of each thread of a process so far, one "tid count" line each.
bench_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v t="${task##*/}" '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print t, n }' \
      "$task/status" 2>/dev/null || true
  done | sort
}

# Wake-ups of an idle process over the seconds given: "per second, threads that woke more than
# once a second" (a thread that sleeps until there is work wakes for none of them).
bench_idle_wakeups() {
  local pid=$1 seconds=$2 before after
  before=$(bench_switches "$pid")
  sleep "$seconds"
  after=$(bench_switches "$pid")
  join <(printf '%s\n' "$before") <(printf '%s\n' "$after") | awk -v s="$seconds" '
    { d = $3 - $2; total += d; if (d > s) busy++ }
    END { printf "%.1f, %d\n", total / s, busy }'
}

# User and system CPU time of a process so far, in ms.
bench_cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / hz }' "/proc/$1/stat"
}

bench_now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits (at most the seconds given) until the process has used less than 5 % of a processor in
# each of two half-seconds in a row, and prints the seconds it waited. A load's client may end
# while the process still works through what it took in (requests queued behind a lock): the
# figures "after" a load are read once that work is done, not during its tail.
bench_settle() {
  local pid=$1 limit_ms=$(($2 * 1000)) begin before now quiet=0
  begin=$(bench_now_ms)
  before=$(bench_cpu_ms "$pid")
  while [ $(($(bench_now_ms) - begin)) -lt "$limit_ms" ] && [ "$quiet" -lt 2 ]; do
    sleep 0.5
    now=$(bench_cpu_ms "$pid")
    if awk -v a="$before" -v b="$now" 'BEGIN { exit !(b - a < 25) }'; then
      quiet=$((quiet + 1))
    else
      quiet=0
    fi
    before=$now
  done
  awk -v ms=$(($(bench_now_ms) - begin)) 'BEGIN { printf "%.1f", ms / 1000 }'
}

# Waits (at most the seconds given) until the command succeeds.
bench_wait_until() {
  local seconds=$1
  shift
  local end=$(($(date +%s) + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.02
  done
}

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b > 0) printf (a / b < 0.1 ? "%.4f" : "%.2f"), a / b; else print "-" }'; }

bench_header() {
  printf '\n%s\n' "$1"
  printf '%-44s %12s %12s %7s  %s\n' "measure" "figure" "baseline" "ratio" "baseline is"
}

# One table line: what, the figure, the baseline, what the baseline is; a fifth argument gives the
# ratio (a median of rounds' ratios) instead of the figure's over the baseline.
bench_line() {
  printf '%-44s %12s %12s %7s  %s\n' "$1" "$2" "$3" "${5:-$(bench_ratio "$2" "$3")}" "$4"
}

# The median of the numbers on standard input, one a line ("-" for none).
bench_median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# One wrk run: requests/s, p50 ms, p99 ms, requests done.
bench_wrk() {
  local url=$1 clients=$2 seconds=$3
  shift 3
  local threads=$((clients < 4 ? clients : 4))
  wrk -t"$threads" -c"$clients" -d"${seconds}s" --latency "$@" "$url" 2>&1 | awk '
    function ms(v) {
      if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000
      return v + 0 }
    /^ +50%/ { p50 = ms($2) } /^ +99%/ { p99 = ms($2) }
    /requests in/ { done = $1 } /^Requests\/sec:/ { rps = $2 }
    /Non-2xx/ { bad = $NF }
    END { printf "%.0f %.2f %.2f %d %d\n", rps, p50, p99, done, bad }'
}

# Two loads in turns, rounds times, each round a bench_wrk run of the seconds and clients given of
# either: the speed of a shared machine moves by half or more within seconds, and one pair of runs
# can fall on either side of such a change. The loads are the names of two arrays, each its URL
# and bench_wrk's further arguments. Prints the medians of the rounds (requests/s, p50 ms, p99 ms
# of the first, the same of the second), the first's answers that were not 2xx and its requests
# done (sums), and the median of the rounds' ratios of requests/s.
bench_turns() {
  local rounds=$1 seconds=$2 clients=$3 file r vr v50 v99 vd vbad nr n50 n99
  local -n first_load=$4 second_load=$5
  file=$(mktemp)
  for r in $(seq 1 "$rounds"); do
    read -r vr v50 v99 vd vbad < <(bench_wrk "${first_load[0]}" "$clients" "$seconds" "${first_load[@]:1}")
    read -r nr n50 n99 _ _ < <(bench_wrk "${second_load[0]}" "$clients" "$seconds" "${second_load[@]:1}")
    echo "$vr $v50 $v99 $nr $n50 $n99 $vbad $vd" >>"$file"
  done
  local c medians=()
  for c in 1 2 3 4 5 6; do medians+=("$(awk -v c="$c" '{ print $c }' "$file" | bench_median)"); done
  echo "${medians[*]} $(awk '{ n += $7 } END { print n + 0 }' "$file") $(awk '{ n += $8 } END { print n + 0 }' "$file")" \
    "$(awk '{ if ($4 > 0) printf "%.4f\n", $1 / $4 }' "$file" | bench_median)"
  rm -f "$file"
}

# The baseline server: nginx serving the files of a folder over TLS on a free loopback port, with
# a throw-away certificate; one worker, or as many as the third argument says ("auto": one per
# core); a fourth argument adds lines to the server block (locations). Writes $work/nginx.conf
# (or the file the fifth argument names) and sets ng_port; the caller starts it
# (nginx -c "$work/nginx.conf" -p "$work"), so that it can time the start. A sixth argument names
# the addresses it listens on instead of the loopback one ("0.0.0.0 [::]": every address, of
# either family).
bench_nginx_config() {
  local work=$1 folder=$2 workers=${3:-1} more=${4:-} addresses=${6:-127.0.0.1}
  # Its own statement: the words of one are all expanded before any is assigned.
  local conf=${5:-$work/nginx.conf} address listen=""
  [ -f "$work/nginx.key" ] || openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost \
    -days 2 -keyout "$work/nginx.key" -out "$work/nginx.crt" 2>/dev/null
  ng_port=$(bench_free_port)
  for address in $addresses; do
    listen+="    listen $address:$ng_port ssl;"$'\n'
  done
  mkdir -p "$work/nginx-tmp"
  cat >"$conf" <<NGINX
worker_processes $workers;
daemon off;
pid $conf.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  default_type application/json;
  keepalive_requests 1000000;
  server {
$listen    ssl_certificate $work/nginx.crt;
    ssl_certificate_key $work/nginx.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $folder;
$more
  }
}
NGINX
}

# The nginx locations that answer the mixed load (scripts/bench/mixed.lua) with the same bytes: the
# GETs from the files of the folder given (adapters.json, drive.json), the changes and operations
# with the fixed answers given (a floor, not a peer). Arguments: folder, drive path, rate path,
# locate path, the answers of PUT, POST and DELETE.
bench_mixed_locations() {
  cat <<NGINX
    location = /api/v1/adapters { alias $1/adapters.json; }
    location = /api/v1$2 { alias $1/drive.json; }
    location = /api/v1$3 { return 200 '$5'; }
    location = /api/v1$4 {
      if (\$request_method = DELETE) { return 200 '$7'; }
      return 200 '$6';
    }
NGINX
}
