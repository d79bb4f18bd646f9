#!/usr/bin/env bash
# Installs what is needed, builds, and opens the preview window on the bundled sample model.
# Without a display it says so, shows how to run the window under Xvfb, and renders the same
# preview to out/robot.png instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
sample="$root/samples/robot.mqo"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/ztpconverter" "$sample"
fi
echo "画面（DISPLAY / WAYLAND_DISPLAY）がないため、プレビューウィンドウを開けません。"
if [ -x "$root/build/ztpconverter" ]; then
  echo "No display: the preview window cannot open. To run it on a virtual X server:"
  echo "  xvfb-run -a -s \"-screen 0 1280x1024x24\" $root/build/ztpconverter $sample"
else
  echo "No display, and the window program was not built: the preview is rendered to a picture."
fi
mkdir -p "$root/out"
"$root/build/src/cli/ztpconv" render "$sample" "$root/out/robot.png"
"$root/build/src/cli/ztpconv" "$sample" "$root/out/robot.ZTP"
echo "プレビューを画像に描画しました / preview rendered: $root/out/robot.png"
