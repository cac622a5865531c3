#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in a build folder of their own (build-fuzz), apart
# from the GCC builds, and runs each for a bounded time: bash scripts/fuzz.sh [seconds], default 20.
# The corpus grows in build-fuzz/corpus; an input that finds a fault is left in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz
targets=(TlxSocketFuzz TlxHttpFuzz DpHttpReadFuzz VxWebBodyFuzz)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVX_FUZZ=ON -DVX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$corpus"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$build/$target-" "$corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "$target found a fault; the input is $build/$target-*" >&2
    exit 1
  fi
  echo "$target: $(grep -Eo '^Done [0-9]+ runs in [0-9]+ second\(s\)' "$log" || tail -n 1 "$log")"
done
