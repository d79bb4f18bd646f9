#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder on a higher floor. The floors, from
# the ground up; a folder may include its own floor and every floor below it. A sub-folder
# (formats/ztp, render/gl) stands on its parent's floor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
floors=(base model image formats render framework app "cli qt")

floor_of() {
  local top=${1%%/*} i
  for i in "${!floors[@]}"; do
    for name in ${floors[$i]}; do
      if [ "$name" = "$top" ]; then echo "$i"; return; fi
    done
  done
  echo -1
}

status=0
cd "$root/src"
while IFS= read -r file; do
  own=$(floor_of "$file")
  if [ "$own" -lt 0 ]; then
    echo "layers: $file is in a folder with no floor" >&2
    status=1
    continue
  fi
  while IFS= read -r inc; do
    [ -e "$inc" ] || continue  # not one of the project's headers
    theirs=$(floor_of "$inc")
    if [ "$theirs" -gt "$own" ]; then
      echo "layers: src/$file includes $inc, a higher floor" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) | sed 's#^\./##' | sort)
if [ "$status" -eq 0 ]; then echo "layers: every include of src/ goes to its own floor or below"; fi
exit "$status"
