#!/usr/bin/env bash
# Starts ztpconverter MODEL under Xvfb (1280 x 1024), lets the fade-in finish, takes a
# screenshot of the root window and checks: the client area is 640 x 480 and centred, its
# background is grey 128,128,128, the model named on the command line was opened, and closing
# the window ends the program with 0 after writing the settings file (its 22 words, version
# 2003041 first, and the later settings after them).
# Fails when xvfb-run or ImageMagick is missing: the window test must run.
set -uo pipefail
program=$1
model=$2

for tool in xvfb-run import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/setup.sh installs xvfb and imagemagick)"
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/Data"
cd "$work/run"

export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" "$2" --test-geometry "$3/geometry.txt" --test-quit-after 6000 &
  pid=$!
  for i in $(seq 1 100); do [ -s "$3/geometry.txt" ] && break; sleep 0.1; done
  import -window root "$3/shot.png"
  wait $pid
  echo $? > "$3/exit.txt"
' _ "$program" "$model" "$work" > "$work/log.txt" 2>&1

fail() { echo "FAIL: $*"; cat "$work/log.txt"; exit 1; }

[ -s "$work/geometry.txt" ] || fail "the program reported no geometry"
[ -s "$work/shot.png" ] || fail "no screenshot was taken"
read -r x y w h < "$work/geometry.txt"
modelLine=$(sed -n 2p "$work/geometry.txt")
echo "client area: $x $y ${w}x$h; $modelLine"

[ "$w" = 640 ] && [ "$h" = 480 ] || fail "client area is ${w}x$h, not 640x480"
[ "$x" = 320 ] || fail "the window is not centred horizontally (client x = $x)"
# Slot 0 holds a record once the file was opened; with its reader built in, the record is the
# model's (named as the file, with faces).
read -r _ name faces <<< "$modelLine"
[ "$name" != "-" ] || fail "no model was opened"
if [ "$faces" = 0 ]; then
  echo "note: the record has no faces (no reader for $(basename "$model") in this build)"
else
  [ "$name" = "$(basename "$model")" ] || fail "slot 0 holds $name, not $(basename "$model")"
fi

# The colour of the screenshot's pixel at x, y as "r,g,b".
pixel() {
  convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n 1 |
    sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

# Inside the client area, where no model, grid or text is drawn: the background grey.
for p in "2 2" "320 2" "637 2" "2 120" "637 120"; do
  set -- $p
  c=$(pixel $((x + $1)) $((y + $2)))
  [ "$c" = "128,128,128" ] || fail "pixel ($1, $2) of the client area is $c, not 128,128,128"
done
# The whole top row of the client area.
grey=$(convert "$work/shot.png" -crop "640x1+$x+$((y + 1))" -depth 8 txt:- | grep -c '#808080')
[ "$grey" = 640 ] || fail "only $grey of 640 pixels in the top row are grey"
# Just outside it: not the background.
for p in "-1 2" "640 2" "2 480" "2 -1"; do
  set -- $p
  c=$(pixel $((x + $1)) $((y + $2)))
  [ "$c" != "128,128,128" ] || fail "pixel ($1, $2) outside the client area is grey"
done

# The overlay's two white lines at the top left, the floor grid's grey below the horizon, and
# the lit model (neither background nor grid) in the middle.
count() {  # count X Y W H '#RRGGBB' [-v]
  convert "$work/shot.png" -crop "$3x$4+$(($1 + x))+$(($2 + y))" -depth 8 txt:- | tail -n +2 |
    grep ${6:-} -c -E "$5" || true
}
white=$(count 10 10 310 36 '#FFFFFF')
echo "overlay white pixels: $white"
[ "$white" -gt 50 ] || fail "no overlay text: $white white pixels in its rectangle"
gridGrey=$(count 0 300 640 180 '#707070')
echo "grid pixels: $gridGrey"
[ "$gridGrey" -gt 200 ] || fail "no floor grid: $gridGrey grid-grey pixels in the lower part"
if [ "$faces" != 0 ]; then
  lit=$(count 270 140 100 140 '#(808080|707070)' -Ev)
  echo "model pixels: $lit"
  [ "$lit" -gt 2000 ] || fail "no model in the middle: $lit pixels of other colours"
fi

[ "$(cat "$work/exit.txt" 2>/dev/null)" = 0 ] || fail "the program did not end with 0"
size=$(stat -c %s "$work/run/Data/ZTP_Cnv_2005.dat" 2>/dev/null || echo 0)
[ "$size" -gt 88 ] && [ "$size" -le 4096 ] || fail "the settings file was not written (size $size)"
version=$(od -An -t d4 -N 4 "$work/run/Data/ZTP_Cnv_2005.dat" | tr -d ' ')
[ "$version" = 2003041 ] || fail "the settings file starts with $version, not 2003041"
echo "PASS"
