#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the whole core instrumented, under ASan and UBSan)
# and runs each one, seeded with the sample corpus, the bundled sample and fuzz/seeds.
#
#   fuzz/run.sh [--seconds N | --runs N] [--seed S] [--parallel P] [TARGET...]
#
# Without a limit each target runs an hour. --seed makes a run repeat itself (the same inputs
# in the same order, as far as the time allows); without it every run explores anew. P targets run at once (default 1). A target is
# fuzz_NAME or NAME (dxf, lwo, mqo, rok, ztp, open, wav, settings, ...); without names, all.
# Findings go to build-fuzz/findings/TARGET/ (each, once fixed, belongs in fuzz/regressions/TARGET/), the growing corpus to build-fuzz/corpus/TARGET/,
# each run's log to build-fuzz/logs/TARGET.log. The last lines give executions, coverage and
# findings per target; the exit status is 1 when any target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZT_FUZZ_BUILD:-$root/build-fuzz}
corpus_dir=${ZT_CORPUS_DIR:-$root/../shared/corpus}
limit=(-max_total_time=3600)
parallel=1
seed_flag=()
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --seed) seed_flag=(-seed="$2"); shift 2 ;;
    *) names+=("${1#fuzz_}"); shift ;;
  esac
done

echo "== fuzz build (clang 14, -DZT_FUZZ=ON)"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DZT_FUZZ=ON -DZT_WERROR=ON -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF -DZT_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"${ZT_JOBS:-4}"

if [ ! -d "$corpus_dir" ]; then
  echo "fuzz: corpus folder $corpus_dir not found (set ZT_CORPUS_DIR); seeding from the checkout only"
fi

if [ ${#names[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do names+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi

# Seeds: files of the format up to 256 KB (larger ones only slow each run down).
copy_format() {
  find "$corpus_dir" "$root/samples" "$root/fuzz/seeds" -type f -size -256k -iname "*.$2" 2>/dev/null |
    while read -r f; do cp "$f" "$1/$(echo "$f" | md5sum | cut -c1-12).$2"; done
}
convert_samples() {
  find "$corpus_dir" "$root/samples" -type f -size -256k \
    \( -iname '*.mqo' -o -iname '*.lwo' -o -iname '*.dxf' -o -iname '*.rok' \) 2>/dev/null |
    while read -r f; do
      "$build/src/cli/ztpconv" "$f" "$1/$(echo "$f" | md5sum | cut -c1-12).$2" >/dev/null 2>&1 || true
    done
}
seed() {
  local name=$1 out=$build/seeds/$1
  rm -rf "$out"; mkdir -p "$out"
  local ext=$name
  if [ "$name" = open ]; then
    # Every small sample after each possible first byte, which picks the extension.
    find "$corpus_dir" "$root/samples" -type f -size -32k \( -iname '*.mqo' -o -iname '*.lwo' \
      -o -iname '*.dxf' -o -iname '*.rok' -o -iname '*.x' -o -iname '*.mx' -o -iname '*.ztp' \) 2>/dev/null |
      while read -r f; do
        local h; h=$(echo "$f" | md5sum | cut -c1-12)
        for b in 0 1 2 3 4 5 6 7; do { printf "\\$(printf '%03o' "$b")"; cat "$f"; } >"$out/$h-$b"; done
      done
  elif [ "$name" = ztp ] || [ "$name" = export ] || [ "$name" = mx ]; then
    # Files of the format made from every sample model by the converter itself (the export
    # target reads ZTP).
    if [ "$name" = mx ]; then convert_samples "$out" mx; copy_format "$out" mx
    else convert_samples "$out" ZTP; fi
  elif [ "$name" = image ]; then
    find "$corpus_dir" "$root/samples" "$root/fuzz/seeds" -type f -size -256k \( -iname '*.png' -o -iname '*.jpg' \
      -o -iname '*.bmp' -o -iname '*.tga' -o -iname '*.gif' -o -iname '*.psd' -o -iname '*.zti' -o -iname '*.dds' \) 2>/dev/null |
      while read -r f; do cp "$f" "$out/$(echo "$f" | md5sum | cut -c1-12).${f##*.}"; done
  elif [ "$name" = x_text ] || [ "$name" = x_binary ] || [ "$name" = x_inflate ]; then
    # X files of the encoding the target forces: text, binary (the corpus's and the
    # converter's own binary files of every sample model) or compressed.
    local want="txt "
    [ "$name" = x_binary ] && want="bin "
    [ "$name" = x_inflate ] && want="zip"
    find "$corpus_dir" "$root/samples" -type f -size -256k -iname '*.x' 2>/dev/null |
      while read -r f; do
        case "$want:$(head -c 12 "$f" | tail -c 4)" in
          "txt :txt "|"bin :bin "|zip:tzip|zip:bzip) cp "$f" "$out/$(echo "$f" | md5sum | cut -c1-12).x" ;;
        esac
      done
    if [ "$name" = x_binary ]; then convert_samples "$out" x; fi
  else
    # lwo2 reads .lwo files.
    [ "$name" = lwo2 ] && ext=lwo
    copy_format "$out" "$ext"
  fi
  for d in "$root/fuzz/seeds/$name" "$root/fuzz/regressions/$name"; do
    if [ -d "$d" ]; then cp "$d"/* "$out/" 2>/dev/null || true; fi
  done
}

run_one() {
  local name=$1 bin=$build/fuzz/fuzz_$1
  [ -x "$bin" ] || { echo "no target fuzz_$name" >&2; return 1; }
  seed "$name"
  mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
  local dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
  local rc=0
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" "${limit[@]}" -timeout=10 -rss_limit_mb=2560 -max_len=262144 -print_final_stats=1 \
      "${dict[@]}" -artifact_prefix="$build/findings/$name/" \
      "$build/corpus/$name" "$build/seeds/$name" >"$build/logs/$name.log" 2>&1 || rc=$?
  local runs cov found
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | tail -1 | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$build/logs/$name.log" | tail -1 | grep -o '[0-9]*' || true)
  found=$(find "$build/findings/$name" -type f | wc -l)
  printf '%-10s executions %-10s coverage %-6s findings %s%s\n' "$name" "${runs:-?}" "${cov:-?}" "$found" \
    "$([ "$rc" -ne 0 ] && echo "  (exit $rc, see $build/logs/$name.log)")"
  [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]
}
export -f run_one seed copy_format convert_samples
export build root corpus_dir
export ZT_FUZZ_LIMIT="${limit[*]} ${seed_flag[*]}"

echo "== fuzzing ${names[*]} (${limit[*]}${seed_flag:+ ${seed_flag[*]}}, $parallel at a time)"
status=0
printf '%s\n' "${names[@]}" |
  xargs -P "$parallel" -I{} bash -c 'limit=($ZT_FUZZ_LIMIT); run_one "$1"' _ {} || status=1
exit $status
