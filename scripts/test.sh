#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build (warnings as
# errors), once under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every
# fuzz target built with clang. Fails when a test that
# should run did not (a skipped window or OpenGL test); only the corpus tests may skip, and only
# when the corpus folder is absent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
# The tests expect the Japanese texts: no English locale leaks in from the caller (the tests
# that check English set it themselves).
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export ZT_CORPUS_DIR=${ZT_CORPUS_DIR:-$root/../shared/corpus}
corpus_present=1
if [ ! -d "$ZT_CORPUS_DIR" ]; then
  echo "test: corpus folder $ZT_CORPUS_DIR not found; corpus tests will be skipped"
  corpus_present=0
fi

echo "== include layers"
"$root/scripts/check-layers.sh"

# Runs ctest in $1; a skipped test fails the run unless it is a corpus test and the corpus is
# absent.
run_tests() {
  local dir=$1 log
  shift
  log=$(mktemp)
  local rc=0
  "$@" ctest --test-dir "$dir" --output-on-failure -j"$jobs" 2>&1 | tee "$log" || rc=$?
  [ "$rc" -eq 0 ] || { rm -f "$log"; return "$rc"; }
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  rm -f "$log"
  local bad=0 name
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if [ "$corpus_present" -eq 0 ] && [[ "$name" == *Corpus* ]]; then continue; fi
    echo "test: $name was skipped but must run here" >&2
    bad=1
  done <<<"$skipped"
  return "$bad"
}

echo "== build (warnings as errors)"
"$root/scripts/build.sh" "$root/build" -DZT_WERROR=ON -DZT_CORPUS_DIR="$ZT_CORPUS_DIR"
echo "== set-up complete"
"$root/scripts/check-setup.sh" "$root/build"
echo "== tests"
run_tests "$root/build" env

echo "== build (sanitizers)"
"$root/scripts/build.sh" "$root/build-asan" -DZT_WERROR=ON -DZT_SANITIZE=ON -DZT_BUILD_BENCH=OFF \
  -DZT_CORPUS_DIR="$ZT_CORPUS_DIR"
echo "== tests under the sanitizers"
run_tests "$root/build-asan" env ASAN_OPTIONS=abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The fuzz build (clang, every object instrumented) and a short run of every target; findings
# fail the run. The seed is fixed, so the pass repeats itself and a red run means this change,
# not chance (ZT_FUZZ_SEED picks another); fuzz/run.sh without --seconds runs them long.
echo "== fuzz build and a short run of every target"
ZT_JOBS="$jobs" "$root/fuzz/run.sh" --seconds "${ZT_FUZZ_SECONDS:-30}" --seed "${ZT_FUZZ_SEED:-1}" \
  --parallel "$(( jobs < 4 ? jobs : 4 ))"
