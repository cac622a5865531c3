#!/usr/bin/env bash
# Fails when a shared library of the build carries a GCC unique symbol (STB_GNU_UNIQUE): the loader
# then marks the library as never to be unloaded, and it keeps every plugin mapped that its symbols
# were bound to, so that a plugin's unload and load again finds the old copy still in place.
# Arguments: the folders whose *.so files are checked.
set -euo pipefail
checked=0
found=0
for dir in "$@"; do
  for library in "$dir"/*.so "$dir"/*.so.*; do
    [ -f "$library" ] || continue
    checked=$((checked + 1))
    unique=$(readelf --dyn-syms -W "$library" | awk '$5 == "UNIQUE" && $7 != "UND" {print $8}')
    if [ -n "$unique" ]; then
      found=1
      echo "$library has unique symbols:"
      printf '  %s\n' $unique
    fi
  done
done
if [ "$checked" -eq 0 ]; then
  echo "no shared library found in $*"
  exit 1
fi
echo "$checked shared libraries checked"
exit "$found"
