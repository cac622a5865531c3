#!/usr/bin/env bash
# Builds the threading tests with ThreadSanitizer and runs them; a data race ends the run.
# scripts/test.sh calls it after the sanitized build; it can be run alone once the packages are in.
set -euo pipefail
cd "$(dirname "$0")/.."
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
  "vxcore_test --gtest_filter=ClientTest.*:StoredEventsTest.*:EventsTest.*:CurrentObjectsList.*"
  vqterm_proxies_test
  vqterm_kernel_test
  vxpanel_kernel_test
  vxpanel_tree_test
  "vxpanel_guards_test --gtest_filter=AsyncCallTest.*:ActionsMenuTest.*"
  vxpanel_session_test
  "vxwbem_client_test --gtest_filter=CimListenerTest.*:CimSubscriptionTest.*"
  "vxplugin_test --gtest_filter=PluginThread.*"
  "vxweb_test --gtest_filter=KeptAnswers.*:SessionTable.*"
  "vxstore_dao_test --gtest_filter=DatabaseDAOTest.AStateTaken*"
  "vxloader_test --gtest_filter=Intake.*:IntakeParts.*:ConnectionTest.*:LocalRestTest.*:RestForwardTest.RequestsOfClientsAtOnce*:HttpConnectionTest.Http11*:WebSessionTest.KeptConnections*"
  plgiomem_test
  plgdcssd_test
  vxmibagent_test
  vxmibagent_raid_test
  plgcpuraid_test
  plgsata_load_test
  plgsmartarray_test
)
# The core's tests load the test plugin, so it is built beside the test programs.
tsan_targets=(plgtest)
for test in "${tsan_tests[@]}"; do tsan_targets+=("${test%% *}"); done
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVX_TSAN=ON
cmake --build "$tsan" -j"$(nproc)" --target "${tsan_targets[@]}"
# The vendors' libraries are found by their sonames: the tests find the stand-ins first, as under
# CTest.
vendor="$PWD/$tsan/tests/vendor"
for test in "${tsan_tests[@]}"; do
  read -r -a command <<<"$test"
  VX_BUILD_DIR="$PWD/$tsan" LD_LIBRARY_PATH="$vendor${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
    timeout 600 "$tsan/tests/${command[0]}" "${command[@]:1}" --gtest_brief=1
done
