#!/usr/bin/env bash
# Replays fuzz inputs through the converter itself, the way a user would run it: every model
# input converted to .glb, every image input as the texture of a small model. Run by the tests
# with the build's ztpconv, so the sanitizer build's compiler checks the whole program on them
# too (the fuzz build is another compiler with other checks).
#
#   fuzz/replay.sh ZTPCONV DIR...
#
# Each DIR holds folders named by fuzz target (regressions/, seeds/, a fuzz run's corpus/);
# the folder's name gives the extension the files are read with. A run fails on a sanitizer
# report, a signal, a hang, or a staged texture folder left in the temporary directory.
set -uo pipefail
ztpconv=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"

extension_of() {
  case "$1" in
    dxf|mqo|mqoz|rok|lwo|mx) echo "$1" ;;
    lwo2) echo lwo ;;
    ztp|export) echo ZTP ;;
    x_text|x_binary|x_inflate) echo x ;;
    image) echo image ;;
    *) echo "" ;;
  esac
}

# One input: converted in a folder of its own; prints a line for a finding.
replay_one() {
  local file=$1 ext=$2 n=$3
  local dir=$work/run$n
  mkdir -p "$dir"
  local input
  if [ "$ext" = image ]; then
    cp "$file" "$dir/t.png"
    printf 'Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nMaterial 1 {\r\n\t"m" col(1.000 1.000 1.000 1.000) dif(0.800) tex("t.png")\r\n}\r\nObject "o" {\r\n\tvertex 3 {\r\n\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t0 1 0\r\n\t}\r\n\tface 1 {\r\n\t\t3 V(0 1 2) M(0) UV(0 0 1 0 0 1)\r\n\t}\r\n}\r\nEof\r\n' >"$dir/m.mqo"
    input=$dir/m.mqo
  else
    input=$dir/in.$ext
    cp "$file" "$input"
  fi
  local rc=0
  TMPDIR=$dir/tmp timeout 60 "$ztpconv" "$input" "$dir/out.glb" >"$dir/log" 2>&1 || rc=$?
  if [ "$rc" -ge 124 ] || grep -qE 'runtime error:|Sanitizer|LeakSanitizer' "$dir/log"; then
    echo "FINDING: $file (exit $rc)"
    head -20 "$dir/log"
  elif [ -n "$(ls -A "$dir/tmp" 2>/dev/null)" ]; then
    echo "FINDING: $file left $(ls -A "$dir/tmp" | head -3) in the temporary directory"
  fi
  rm -rf "$dir"
}
export -f replay_one
export work ztpconv

list=$work/list
: >"$list"
for root in "$@"; do
  [ -d "$root" ] || continue
  for target in "$root"/*/; do
    ext=$(extension_of "$(basename "$target")")
    [ -n "$ext" ] || continue
    find "$target" -maxdepth 1 -type f | while read -r f; do printf '%s\t%s\n' "$f" "$ext"; done >>"$list"
  done
  # Loose model files of the folder itself (seeds/), by their own extension.
  find "$root" -maxdepth 1 -type f \( -iname '*.mqoz' -o -iname '*.mqo' -o -iname '*.ztp' -o -iname '*.dxf' \) |
    while read -r f; do printf '%s\t%s\n' "$f" "${f##*.}"; done >>"$list"
done
count=$(wc -l <"$list")
mkdir -p "$work/tmp"
findings=$(awk -F'\t' '{ print NR "\t" $0 }' "$list" |
  xargs -P "${ZT_REPLAY_JOBS:-4}" -d '\n' -n 1 bash -c 'IFS=$'"'"'\t'"'"' read -r n f e <<<"$1"; replay_one "$f" "$e" "$n"' _)
if [ -n "$findings" ]; then
  echo "$findings"
  exit 1
fi
echo "replayed $count inputs through $(basename "$ztpconv"): no finding"
