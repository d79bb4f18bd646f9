#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build (warnings as
# errors), once under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# every fuzz target built with clang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
export ZT_CORPUS_DIR=${ZT_CORPUS_DIR:-$root/../shared/corpus}
if [ ! -d "$ZT_CORPUS_DIR" ]; then
  echo "test: corpus folder $ZT_CORPUS_DIR not found; corpus tests will be skipped"
fi

echo "== build (warnings as errors)"
"$root/scripts/build.sh" "$root/build" -DZT_WERROR=ON -DZT_CORPUS_DIR="$ZT_CORPUS_DIR"
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== build (sanitizers)"
"$root/scripts/build.sh" "$root/build-asan" -DZT_WERROR=ON -DZT_SANITIZE=ON -DZT_BUILD_BENCH=OFF \
  -DZT_CORPUS_DIR="$ZT_CORPUS_DIR"
echo "== tests under the sanitizers"
ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

# The fuzz build (clang, every object instrumented) and a short run of every target; findings
# fail the run. fuzz/run.sh without --seconds runs them long.
echo "== fuzz build and a short run of every target"
ZT_JOBS="$jobs" "$root/fuzz/run.sh" --seconds "${ZT_FUZZ_SECONDS:-30}" --parallel "$(( jobs < 4 ? jobs : 4 ))"
