#!/usr/bin/env bash
# Runs the reference client live against a running service: BeanShell on a Java runtime under a
# virtual X server of its own, with the client's classes of Tests/ReferenceClient compiled first.
#   run-live-client.sh <folder of the reference client's sources> <output folder> <https base>
#                      <CA certificate file> <user> <password file> <name of the run>
set -euo pipefail
sources=$1
shift
source "$(dirname "$0")/reference-client-tools.sh"
mapfile -t java_sources < <(find "$sources" -name '*.java')
javac -nowarn -d "$work" -cp "$bsh" "${java_sources[@]}"
mkdir -p "$1"
# A display of its own; the client's windows need no window manager.
status=0
xvfb-run -a -s '-screen 0 1280x1024x24' java -cp "$bsh:$work" SJT.LiveClient "$@" || status=$?
exit $status
