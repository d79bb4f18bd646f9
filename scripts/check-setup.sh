#!/usr/bin/env bash
# Checks that the set-up is complete: every package folder, library, header folder and file
# that the configure step found (as CMakeCache.txt records them) belongs to a Debian package
# that scripts/setup.sh installs or that one of those depends on. A package installed by hand
# that the build relies on fails the check.
# Usage: check-setup.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:?usage: check-setup.sh BUILD_DIR}/CMakeCache.txt
[ -f "$cache" ] || { echo "setup check: $cache not found" >&2; exit 1; }

# The packages setup.sh installs, and everything they pull in.
mapfile -t wanted < <("$root/scripts/setup.sh" --list)
closure=$(mktemp)
trap 'rm -f "$closure"' EXIT
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${wanted[@]}" 2>/dev/null |
  sed -n -e 's/^\([^ <][^ ]*\)$/\1/p' -e 's/^ *\(Pre\)\{0,1\}Depends: \([^ <][^ ]*\)$/\2/p' |
  sed 's/:.*//' | sort -u >"$closure"
printf '%s\n' "${wanted[@]}" >>"$closure"

# What the configure step found: absolute paths on the system outside the checkout.
status=0
checked=0
while IFS='=' read -r key path; do
  name=${key%%:*}
  case "$name" in CMAKE_*|ZT_CORPUS_DIR) continue ;; esac
  case "$path" in /usr/*|/lib/*|/etc/*) ;; *) continue ;; esac
  [ -e "$path" ] || continue
  target=$path
  # A CMake package folder: the package's own config file says who installed it.
  if [ -d "$path" ]; then
    base=$(basename "$path")
    for config in "$path/${base}Config.cmake" "$path/${base,,}-config.cmake" \
                  "$(find "$path" -maxdepth 1 -name '*onfig.cmake' | sort | head -n 1)"; do
      [ -f "$config" ] && break
    done
    [ -f "$config" ] && target=$config
  fi
  owners=$(dpkg -S "$target" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u)
  if [ -z "$owners" ]; then
    owners=$(dpkg -S "$(readlink -f "$target")" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' |
             sed 's/^ *//; s/:.*//' | sort -u)
  fi
  checked=$((checked + 1))
  if [ -z "$owners" ]; then
    echo "setup check: $name = $path belongs to no Debian package" >&2
    status=1
  elif ! grep -qxF -f <(printf '%s\n' $owners) "$closure"; then
    echo "setup check: $name = $path comes from $(echo $owners | tr ' ' ','), which scripts/setup.sh does not install" >&2
    status=1
  fi
done < <(grep -E '^[A-Za-z0-9_]+:(PATH|FILEPATH)=/' "$cache")
if [ "$status" -eq 0 ]; then
  echo "setup check: all $checked things the configure step found come from packages scripts/setup.sh installs"
fi
exit "$status"
