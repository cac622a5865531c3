#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds everything with the sanitizers on and runs
# every test; the threading tests also run under ThreadSanitizer, in a build of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_WERROR=ON
cmake --build "$build" -j"$(nproc)"
# The default generator (Unix Makefiles) orders a target's steps by the targets it names alone, where
# Ninja sees every file, so the whole tree is built with it as well: in a debug build without the
# sanitizers, the cheapest build of every target, with warnings as errors as above (GCC 12's false
# overlapping-copy warnings of the string library come only with -O2). Nothing runs from it, so its
# folder goes once it is built; the cache keeps its compiles for the next run.
make_build=build-make
cmake -S . -B "$make_build" -DCMAKE_BUILD_TYPE=Debug -DVX_WERROR=ON
cmake --build "$make_build" -j"$(nproc)"
rm -rf "$make_build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/tsan.sh
# The fuzz targets, briefly, in their own clang build; the test run's summary stays the last line.
bash scripts/fuzz.sh 20
[ -r /dev/kvm ] && [ -w /dev/kvm ] ||
  echo "No usable /dev/kvm: the end-to-end test in a QEMU guest (qemu_e2e) is skipped."
status=0
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 300 || status=$?
if [ "$status" -ne 0 ]; then
  # The last lines of each failed test once more at the end, where a long log is read first.
  failed="$build/Testing/Temporary/LastTestsFailed.log"
  [ -r "$failed" ] && head -n 8 "$failed" | while IFS=: read -r _ name; do
    echo "==== the end of what $name printed"
    # The name is compared as it stands: a parameterized test's name holds "()" and "<...>".
    awk -v name="$name" '!on && /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, " Test: ") + 7) == name {on=1; next}
                         on && /^<end of output>/ {exit} on' \
      "$build/Testing/Temporary/LastTest.log" | tail -n 40
  done
  df -h "$build" /tmp /dev/shm || true
  exit "$status"
fi
