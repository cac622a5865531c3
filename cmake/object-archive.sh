#!/usr/bin/env bash
# object-archive.sh OBJCOPY AR ARCHIVE PRIORITY OBJECT...
# Archives copies of a library's objects whose static constructors run at the priority given: a
# program that links the archives of several libraries then builds each library's globals before
# those of the libraries above it and its own, and destroys them after, as when it loads the shared
# libraries.
set -euo pipefail
objcopy=$1 ar=$2 archive=$3 priority=$4
shift 4
work="$archive.objects"
rm -rf "$work" "$archive"
mkdir -p "$work"
i=0
for object in "$@"; do
  i=$((i + 1))
  # Objects of the same name from different folders stay apart.
  "$objcopy" --rename-section ".init_array=.init_array.$priority" "$object" \
    "$work/$i.$(basename "$object")"
done
"$ar" qcs "$archive" "$work"/*.o
rm -rf "$work"
