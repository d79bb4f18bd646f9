#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs. Idempotent: installs only what is missing.
# With --list it prints the package names and installs nothing (scripts/check-setup.sh).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libqt6opengl6-dev libgl1-mesa-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libfreetype-dev zlib1g-dev libzip-dev libstb-dev fonts-ipafont-mincho fonts-nanum fonts-symbola
  libtinygltf-dev nlohmann-json3-dev
  libmeshoptimizer-dev libtinyobjloader-dev libassimp-dev libsquish-dev
  libdeflate-dev
  parallel openssh-client openssh-server  # the batch recipes' test: GNU parallel over ssh
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  assimp-utils f3d npm
  xvfb xauth x11-apps x11-utils imagemagick xdotool openbox
  qt6-translations-l10n desktop-file-utils libxml2-utils shared-mime-info
  assimp-utils  # the tests' independent reader of written X files
)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # Node.js packages that bundle npm (NodeSource's nodejs) provide it and conflict with Debian's.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo_cmd=(sudo); else
    echo "setup: missing packages (${missing[*]}) and no sudo; run this script as root" >&2
    exit 1
  fi
fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
