#!/usr/bin/env bash
# Runs one test program of a sanitized build for CTest.
#
# LeakSanitizer's stop-the-world tracer crashes now and then while it scans the threads of a process
# that is exiting ("Tracer caught signal 11", then "LeakSanitizer has encountered a fatal error"),
# most often after every check of the test has passed. That is a fault of the sanitizer runtime and
# such a run has said nothing about leaks, so it is run once more and the second run's result
# stands. The crash comes from the runtime's record of dynamic TLS blocks, kept by intercepting
# __tls_get_addr, which this glibc's TLS layout can lead astray: some programs meet it at every
# exit, so the second run leaves that record out (its scan still covers every thread's static TLS
# and stack). Any other failure is the test's own and is reported as it is.
set -u
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
err=$(mktemp)
trap 'rm -f "$err"' EXIT
# Standard error is copied through a pipe, not a process substitution: bash would start that in the
# test's own process before the exec, and the test would find the copier among its children.
{
  "$@" 2>&1 1>&3 3>&- | tee "$err" >&2
  status=${PIPESTATUS[0]}
} 3>&1
if [ "$status" -ne 0 ] && grep -q '^Tracer caught signal' "$err" &&
  grep -q 'LeakSanitizer has encountered a fatal error' "$err"; then
  echo "LeakSanitizer's tracer crashed at the exit of this run; running it again"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0" "$@"
  status=$?
fi
exit "$status"
