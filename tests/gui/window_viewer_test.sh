#!/usr/bin/env bash
# The window as a viewer, under Xvfb with Mesa's software OpenGL and real key presses (xdotool):
#  - a still model costs (almost) no processor time: under 2 % of a core over 10 s, read from
#    /proc/PID/stat;
#  - opening a large model (a 400-unit box the start camera sits inside) frames it: the box
#    fills a good part of the view and the view's edges show the background again; Enter
#    brings back the start camera's picture, F the framed one, exactly;
#  - Space plays the motion of an animated model: two screenshots a moment apart differ, and
#    after a second Space the picture stands still again;
#  - under a window manager (openbox), the window opens where and as large as it was left
#    (moved and resized by the window manager in one run, the same in the next), centred when
#    its place is off every screen, still at rest; the opened file is in the desktop's
#    recently-used list.
# Usage: window_viewer_test.sh ZTPCONVERTER MAKE_TEST_MODELS SAMPLE.mqo
set -uo pipefail
program=$(realpath "$1") makeModels=$(realpath "$2") sample=$(realpath "$3")

for tool in xvfb-run import convert compare xdotool openbox xprop xmllint; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/Data"
"$makeModels" "$sample" "$work" || { echo "FAIL: could not generate the test models"; exit 1; }
cd "$work/run"
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# Runs the window on MODEL under Xvfb (with openbox when WM is "wm"); once the geometry is
# written, runs STEPS (a bash text that may call shot NAME, key KEY, cpu NAME SECONDS, and use
# $wid, the window), then closes the window.
session() {  # session TAG MODEL STEPS [WM]
  W="$work" TAG="$1" P="$program" M="$2" STEPS="$3" WM="${4:-}" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    if [ "$WM" = wm ]; then
      openbox --sm-disable & wm=$!
      for i in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    fi
    shot() { import -window root "$W/$TAG-$1.png"; }
    key() { xdotool key "$1"; }
    cpu() {  # processor ticks of the program over $2 seconds
      local a b; a=$(awk "{print \$14 + \$15}" /proc/$pid/stat); sleep "$2"
      b=$(awk "{print \$14 + \$15}" /proc/$pid/stat); echo $((b - a)) > "$W/$TAG-$1.txt"; }
    "$P" "$M" --test-geometry "$W/$TAG-geometry.txt" --test-quit-after 60000 &
    pid=$!
    for i in $(seq 1 100); do [ -s "$W/$TAG-geometry.txt" ] && break; sleep 0.1; done
    wid=$(xdotool getactivewindow 2>/dev/null)
    eval "$STEPS"
    xdotool key Escape; wait $pid; echo $? > "$W/$TAG-exit.txt"
    [ -n "${wm:-}" ] && kill $wm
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

# Opening the large box frames it; Enter goes back to the start camera, F frames it again.
session large "$work/large.dxf" 'shot opened; key Return; sleep 0.5; shot start; key f; sleep 0.5;
  shot framed; key Return; sleep 0.5; shot back'
[ -s "$work/large-geometry.txt" ] || fail "the large session reported no geometry"
inside=$(other large start 0 0 640 480)
opened=$(other large opened 0 0 640 480)
edges=$(( $(other large opened 0 60 8 420) + $(other large opened 632 60 8 420) + $(other large opened 0 472 640 8) ))
echo "large box: $opened model pixels as opened, $edges on its edges, $inside from the start camera"
[ "$opened" -gt 60000 ] || fail "opening does not frame the model ($opened pixels)"
[ "$edges" -lt 200 ] || fail "as opened the model still runs past the view's edges ($edges pixels)"
[ "$(differ large opened framed)" = 0 ] || fail "F does not frame the model as opening did"
back=$(differ large start back)
[ "$back" = 0 ] || fail "Enter does not bring back the start camera ($back pixels differ)"
[ "$(differ large start framed)" != 0 ] || fail "Enter and F show the same picture"

# Space plays the motion (the robot slides sideways and back in one second), Space stops it.
session play "$work/animated.ZTP" 'shot rest; key space; sleep 0.3; shot a; sleep 0.25; shot b;
  key space; sleep 0.3; shot c; sleep 0.4; shot d'
moved=$(differ play a b)
still=$(differ play c d)
echo "animated model: $moved pixels changed while playing, $still after stopping"
[ "$moved" -gt 500 ] || fail "Space did not play the motion ($moved pixels changed)"
[ "$still" = 0 ] || fail "the picture still changes after the second Space ($still pixels)"
[ "$(differ play rest c)" = 0 ] || fail "after stopping, the model is not drawn undeformed again"
# Under openbox: moved and resized by the window manager, the window opens there next time.
export XDG_DATA_HOME="$work/xdgdata"
session placed "$sample" 'xdotool windowmove $wid 150 120; sleep 0.5; xdotool windowsize $wid 820 700;
  sleep 1' wm
[ -s "$work/placed-geometry.txt.closed" ] || fail "the placed session reported no geometry at its close"
read -r px py pw ph < "$work/placed-geometry.txt.closed"
echo "left at client $px $py ${pw}x$ph"
[ "$px" != 320 ] && [ "$pw" != 640 ] || fail "the window manager did not move and resize the window"
session again "$sample" 'cpu still 5' wm
read -r ax ay aw ah < "$work/again-geometry.txt"
echo "opened again at client $ax $ay ${aw}x$ah"
[ "$ax $ay $aw $ah" = "$px $py $pw $ph" ] || fail "the window opened at $ax $ay ${aw}x$ah, not where it was left"
ticks=$(cat "$work/again-still.txt")
echo "placed window at rest under openbox: $ticks ticks of $((5 * hz)) in 5 s"
[ "$ticks" -lt $((5 * hz / 50)) ] || fail "the placed window costs $ticks ticks in 5 s"
# A place off every screen (its screen is gone): centred on the screen, at its size.
settings="$work/run/Data/ZTP_Cnv_2005.dat"
printf '\xb8\x0b\x00\x00\x64\x00\x00\x00' | dd of="$settings" bs=1 seek=4 conv=notrunc status=none  # 3000, 100
session gone "$sample" 'sleep 0.1' wm
read -r gx gy gw gh < "$work/gone-geometry.txt"
echo "its screen gone: client $gx $gy ${gw}x$gh"
[ "$gw $gh" = "$pw $ph" ] || fail "off every screen, the window did not keep its size (${gw}x$gh)"
middle=$((gx + gw / 2))
[ "$middle" -ge 620 ] && [ "$middle" -le 660 ] || fail "off every screen, the window is not centred (middle $middle)"
# The desktop's recently-used list names the file opened, for this program.
xbel="$XDG_DATA_HOME/recently-used.xbel"
xmllint --noout "$xbel" 2>/dev/null || fail "no readable recently-used.xbel"
grep -q "href=\"file://$sample\"" "$xbel" && grep -q 'name="ztpconverter"' "$xbel" ||
  fail "the opened file is not in the recently-used list: $(cat "$xbel")"
echo PASS
