#!/usr/bin/env bash
# Runs every script a test program's tests send to their scripted client in the reference client:
# BeanShell on a Java runtime under a virtual X server, with the client's session object of
# Tests/ReferenceClient. A statement that is not valid Java for real Swing fails the test.
#   run-reference-client.sh <test program> <folder of the reference client's sources>
set -euo pipefail
test_program=$1
sources=$2
source "$(dirname "$0")/reference-client-tools.sh"
mkdir "$work/classes" "$work/transcripts"
mapfile -t java_sources < <(find "$sources" -name '*.java')
javac -d "$work/classes" -cp "$bsh" "${java_sources[@]}"
VX_SJT_TRANSCRIPTS="$work/transcripts" "$test_program" --gtest_brief=1 >"$work/test.log" 2>&1 ||
  { cat "$work/test.log"; echo "the tests of $test_program failed"; exit 1; }
shopt -s nullglob
transcripts=("$work"/transcripts/*.bsh)
[ ${#transcripts[@]} -gt 0 ] || { echo "the tests wrote no transcript"; exit 1; }
# The security manager keeps a script's System.exit from ending the reference client.
timeout 600 xvfb-run -a java -Djava.security.manager=allow -cp "$bsh:$work/classes" \
  SJT.RunTranscripts "${transcripts[@]}"
