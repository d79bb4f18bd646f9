#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job on the bundled sample model.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/out"
"$root/build/src/cli/ztpconv" "$root/samples/robot.mqo" "$root/out/robot.ZTP"
"$root/build/src/cli/ztpconv" info "$root/out/robot.ZTP"
