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
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# ThreadSanitizer cannot share a build with AddressSanitizer: the threading tests get a build folder
# of their own, and only they are built there. A data race ends the run.
# The core's tests load the test plugin from the build tree; scripts/tsan.supp names the races that
# are none (glibc's time zone, guarded by its own lock).
tsan=build-tsan
tsan_tests=(
  vxbase_threading_test
  vxbase_thread_test
  vxbase_trace_test
  vxcore_run_test
  vxcore_logger_test
  "vxcore_test --gtest_filter=ClientTest.*:StoredEventsTest.*:EventsTest.*"
  vqterm_proxies_test
  "vxwbem_client_test --gtest_filter=CimListenerTest.*:CimSubscriptionTest.*"
  "vxplugin_test --gtest_filter=PluginThread.*"
  plgiomem_test
  plgsata_load_test
)
# The core's tests load the test plugin, so it is built beside the test programs.
tsan_targets=(plgtest)
for test in "${tsan_tests[@]}"; do tsan_targets+=("${test%% *}"); done
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_TSAN=ON
cmake --build "$tsan" -j"$(nproc)" --target "${tsan_targets[@]}"
for test in "${tsan_tests[@]}"; do
  read -r -a command <<<"$test"
  VX_BUILD_DIR="$PWD/$tsan" \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
    timeout 600 "$tsan/tests/${command[0]}" "${command[@]:1}" --gtest_brief=1
done
# The fuzz targets, briefly, in their own clang build; the test run's summary stays the last line.
bash scripts/fuzz.sh 20
[ -r /dev/kvm ] && [ -w /dev/kvm ] ||
  echo "No usable /dev/kvm: the end-to-end test in a QEMU guest (qemu_e2e) is skipped."
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 300
