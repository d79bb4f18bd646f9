#!/usr/bin/env bash
# The window as a viewer, under Xvfb with Mesa's software OpenGL and real key presses (xdotool):
#  - a still model costs (almost) no processor time: under 2 % of a core over 10 s, read from
#    /proc/PID/stat;
#  - F frames a large model (a 400-unit box the start camera sits inside): afterwards the box
#    fills a good part of the view and the view's edges show the background again; Enter
#    brings back the start camera's picture exactly;
#  - Space plays the motion of an animated model: two screenshots a moment apart differ, and
#    after a second Space the picture stands still again.
# Usage: window_viewer_test.sh ZTPCONVERTER MAKE_TEST_MODELS SAMPLE.mqo
set -uo pipefail
program=$(realpath "$1") makeModels=$(realpath "$2") sample=$(realpath "$3")

for tool in xvfb-run import convert compare xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/Data"
"$makeModels" "$sample" "$work" || { echo "FAIL: could not generate the test models"; exit 1; }
cd "$work/run"
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# Runs the window on MODEL under Xvfb; once the geometry is written, runs STEPS (a bash text
# that may call shot NAME, key KEY, cpu NAME SECONDS), then closes the window.
session() {  # session TAG MODEL STEPS
  W="$work" TAG="$1" P="$program" M="$2" STEPS="$3" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    shot() { import -window root "$W/$TAG-$1.png"; }
    key() { xdotool key "$1"; }
    cpu() {  # processor ticks of the program over $2 seconds
      local a b; a=$(awk "{print \$14 + \$15}" /proc/$pid/stat); sleep "$2"
      b=$(awk "{print \$14 + \$15}" /proc/$pid/stat); echo $((b - a)) > "$W/$TAG-$1.txt"; }
    "$P" "$M" --test-geometry "$W/$TAG-geometry.txt" --test-quit-after 60000 &
    pid=$!
    for i in $(seq 1 100); do [ -s "$W/$TAG-geometry.txt" ] && break; sleep 0.1; done
    eval "$STEPS"
    xdotool key Escape; wait $pid; echo $? > "$W/$TAG-exit.txt"
  ' > "$work/$1-log.txt" 2>&1 < /dev/null
}
fail() { echo "FAIL: $*"; cat "$work"/*-log.txt; exit 1; }

# Pixels of the client area (from TAG's geometry) in a picture: count of those not matching RE.
client() { read -r x y w h < "$work/$1-geometry.txt"; }
other() {  # other TAG PICTURE X Y W H  -> pixels that are neither background nor grid
  client "$1"
  convert "$work/$1-$2.png" -crop "$5x$6+$((x + $3))+$((y + $4))" -depth 8 txt:- | tail -n +2 |
    grep -Evc '#(808080|707070|505050|FFFFFF)' || true
}
differ() {  # differ TAG A B  -> pixels that differ below the overlay text
  client "$1"
  compare -metric AE "$work/$1-$2.png" "$work/$1-$3.png" -crop "640x400+$x+$((y + 80))" \
    null: 2>&1 | cut -d' ' -f1
}

# A still model: the fade is over after 0.6 s and the title's first refresh after 1 s.
session idle "$sample" 'sleep 2; cpu still 10'
[ -s "$work/idle-geometry.txt" ] || fail "the idle session reported no geometry"
ticks=$(cat "$work/idle-still.txt")
hz=$(getconf CLK_TCK)
echo "still model: $ticks ticks of $((10 * hz)) in 10 s"
[ "$ticks" -lt $((10 * hz / 50)) ] || fail "a still model costs $ticks ticks in 10 s (2 % is $((10 * hz / 50)))"
[ "$(cat "$work/idle-exit.txt")" = 0 ] || fail "the idle session did not end with 0"

# F frames the large box; Enter goes back to the start camera.
session large "$work/large.dxf" 'shot start; key f; sleep 0.5; shot framed; key Return; sleep 0.5; shot back'
[ -s "$work/large-geometry.txt" ] || fail "the large session reported no geometry"
inside=$(other large start 0 0 640 480)
framed=$(other large framed 0 0 640 480)
edges=$(( $(other large framed 0 60 8 420) + $(other large framed 632 60 8 420) + $(other large framed 0 472 640 8) ))
echo "large box: $inside model pixels from inside, $framed framed, $edges on the framed edges"
[ "$framed" -gt 60000 ] || fail "F does not fill the view with the model ($framed pixels)"
[ "$edges" -lt 200 ] || fail "after F the model still runs past the view's edges ($edges pixels)"
back=$(differ large start back)
[ "$back" = 0 ] || fail "Enter does not bring back the start camera ($back pixels differ)"

# Space plays the motion (the robot slides sideways and back in one second), Space stops it.
session play "$work/animated.ZTP" 'shot rest; key space; sleep 0.3; shot a; sleep 0.25; shot b;
  key space; sleep 0.3; shot c; sleep 0.4; shot d'
moved=$(differ play a b)
still=$(differ play c d)
echo "animated model: $moved pixels changed while playing, $still after stopping"
[ "$moved" -gt 500 ] || fail "Space did not play the motion ($moved pixels changed)"
[ "$still" = 0 ] || fail "the picture still changes after the second Space ($still pixels)"
[ "$(differ play rest c)" = 0 ] || fail "after stopping, the model is not drawn undeformed again"
echo PASS
