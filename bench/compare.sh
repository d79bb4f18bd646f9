#!/usr/bin/env bash
# Side-by-side timings of ztpconv against assimp (assimp-utils) and F3D where they are installed,
# and against ztpconv's own references, printed as a table of ratios with medians and ranges.
#
#   bench/compare.sh [BUILD_DIR] [CORPUS_DIR]      (defaults: build, ../shared/corpus)
#   RUNS=N            runs per command (default 21; batch and render take fewer)
#
# Rows: info (a tiny file, against `ztpconv --version` and `assimp info`; the largest sample X
# files, a generated million-triangle X, the samples' glTF and FBX files together and each, the
# largest glTF against `assimp info`), peak memory of info,
# convert (files assimp reads too: the tiny DXF to .glb and .obj and an X file to .obj, against
# `assimp export` to the same type, in interleaved pairs, on the disk and for the DXF also in a
# folder in memory; an MQO to ZTP against the same file
# to .glb), render (640 x 480 PNG, against
# `f3d --output` on one Xvfb server started here), batch (the corpus ten times over, -j 8
# against -j 1; the corpus exported to .glb against saved as ZTP). A missing tool is skipped with a message.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
corpus=${2:-${ZT_CORPUS_DIR:-$here/../shared/corpus}}
runs=${RUNS:-21}
ztp=$build/src/cli/ztpconv
[ -x "$ztp" ] || { echo "compare: $ztp not built" >&2; exit 1; }
[ -d "$corpus" ] || { echo "compare: corpus folder $corpus not found" >&2; exit 1; }

tiny=$corpus/dxf/3dface_entities_only.dxf
convert_in=$corpus/mqo/large/miku.mqo
convert_x=$corpus/x/tiger/tiger.x
textured_in=$corpus/mqo/buta/buta.mqo
render_in=$corpus/dxf/rifle.dxf
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Milliseconds of each of N runs of a command, sorted, one a line.
times_ms() {
    local n=$1; shift
    local i t0 t1
    for ((i = 0; i < n; i++)); do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000 ))
    done | sort -n | awk '{printf "%.3f\n", $1 / 1000}'
}
# "median min max" of a sorted list of numbers.
stats() { awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f", m, v[1], v[NR]}'; }
# Ratio of two "median min max" triples: median ratio and the range min/max .. max/min.
ratio() {
    echo "$1 $2" | awk '{printf "%.2f (%.2f-%.2f)", $1 / $4, $2 / $6, $3 / $5}'
}

# Interleaved pairs: one run of A, one of B, N times, so both see the same load; prints the
# "median min max" of A, then of B, one a line. Usage: pair_ms N A... -- B...
pair_ms() {
    local n=$1; shift
    local a=() b=() i t0 t1 at=a
    for w in "$@"; do
        if [ "$w" = "--" ]; then at=b; continue; fi
        if [ $at = a ]; then a+=("$w"); else b+=("$w"); fi
    done
    local ta=$work/pair_a tb=$work/pair_b
    : >"$ta"; : >"$tb"
    for ((i = 0; i < n; i++)); do
        t0=$(date +%s%N); "${a[@]}" >/dev/null 2>&1; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000 )) >>"$ta"
        t0=$(date +%s%N); "${b[@]}" >/dev/null 2>&1; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000 )) >>"$tb"
    done
    sort -n "$ta" | awk '{printf "%.3f\n", $1 / 1000}' | stats; echo
    sort -n "$tb" | awk '{printf "%.3f\n", $1 / 1000}' | stats; echo
}

rows=()
row() { rows+=("$(printf '%-10s %-46s %-22s %s' "$1" "$2" "$3" "$4")"); }
timed() { times_ms "$runs" "$@" | stats; }

echo "compare: $runs runs per command; medians, ranges in brackets (ms)"

# info
version=$(timed "$ztp" --version)
info=$(timed "$ztp" info "$tiny")
row info "ztpconv info / ztpconv --version" "$(ratio "$info" "$version")" "info $info, --version $version"
if command -v assimp >/dev/null; then
    ainfo=$(timed assimp info "$tiny")
    row info "ztpconv info / assimp info" "$(ratio "$info" "$ainfo")" "assimp $ainfo"
    # The largest sample X files and a generated text X of a wavy grid of 1 002 528 triangles,
    # in interleaved pairs (goals: at most 0.2 for the samples, 0.1 for the generated file).
    for x in large/ChessQueen.x large/knot.x large/car2.x tiny/tiny.x; do
        [ -f "$corpus/x/$x" ] || continue
        mapfile -t pair < <(pair_ms "$runs" "$ztp" info "$corpus/x/$x" -- assimp info "$corpus/x/$x")
        row info "ztpconv info / assimp info (${x##*/})" "$(ratio "${pair[0]}" "${pair[1]}")" \
            "ztpconv ${pair[0]}, assimp ${pair[1]}"
    done
    awk 'BEGIN {
        n = 708; printf "xof 0303txt 0032\nMesh {\n%d;\n", (n + 1) * (n + 1)
        for (j = 0; j <= n; ++j) for (i = 0; i <= n; ++i)
            printf "%f;%f;%f;%s\n", i / n, j / n, 0.05 * sin(9 * i / n) * cos(7 * j / n), (i == n && j == n) ? ";" : ","
        printf "%d;\n", 2 * n * n
        for (j = 0; j < n; ++j) for (i = 0; i < n; ++i) {
            v = j * (n + 1) + i
            printf "3;%d,%d,%d;,\n3;%d,%d,%d;%s\n", v, v + 1, v + n + 2, v, v + n + 2, v + n + 1, (i == n - 1 && j == n - 1) ? ";" : ","
        }
        print "}" }' > "$work/million.x"
    mapfile -t pair < <(pair_ms 5 "$ztp" info "$work/million.x" -- assimp info "$work/million.x")
    row info "ztpconv info / assimp info (10^6 triangles)" "$(ratio "${pair[0]}" "${pair[1]}")" \
        "ztpconv ${pair[0]}, assimp ${pair[1]}"
    # Every glTF and FBX file of the samples, one after another (goal: at most 0.5), and the
    # largest glTF alone, in interleaved pairs.
    mapfile -t imports < <(find "$corpus" -type f \( -iname '*.gltf' -o -iname '*.glb' -o -iname '*.fbx' \) | sort)
    if [ ${#imports[@]} -gt 0 ]; then
        zt_imports() { for f in "${imports[@]}"; do "$ztp" info "$f"; done; }
        assimp_imports() { for f in "${imports[@]}"; do assimp info "$f"; done; }
        mapfile -t pair < <(pair_ms "$runs" zt_imports -- assimp_imports)
        row info "ztpconv info / assimp info (${#imports[@]} glTF, FBX)" "$(ratio "${pair[0]}" "${pair[1]}")" \
            "ztpconv ${pair[0]}, assimp ${pair[1]}"
        for f in "${imports[@]}"; do
            mapfile -t pair < <(pair_ms "$runs" "$ztp" info "$f" -- assimp info "$f")
            row info "ztpconv info / assimp info (${f##*/})" "$(ratio "${pair[0]}" "${pair[1]}")" \
                "ztpconv ${pair[0]}, assimp ${pair[1]}"
        done
    fi
    engine=$corpus/import/gltf/large/2CylinderEngine.glb
    if [ -f "$engine" ]; then
        mapfile -t pair < <(pair_ms "$runs" "$ztp" info "$engine" -- assimp info "$engine")
        row info "ztpconv info / assimp info (2CylinderEngine.glb)" "$(ratio "${pair[0]}" "${pair[1]}")" \
            "ztpconv ${pair[0]}, assimp ${pair[1]}"
    fi
else
    echo "compare: assimp not installed (apt-get install assimp-utils): its rows are skipped"
fi
if [ -x /usr/bin/time ]; then
    rss_v=$(/usr/bin/time -f %M "$ztp" --version 2>&1 >/dev/null | tail -1)
    rss_i=$(/usr/bin/time -f %M "$ztp" info "$tiny" 2>&1 >/dev/null | tail -1)
    row memory "peak RSS info / --version" "$(echo "$rss_i $rss_v" | awk '{printf "%.2f", $1 / $2}')" "$rss_i KB / $rss_v KB"
fi

# convert: files assimp reads too, to the same type, in interleaved pairs
if command -v assimp >/dev/null; then
    for spec in "DXF->glb|$tiny|glb" "DXF->OBJ|$tiny|obj" "X->OBJ|$convert_x|obj"; do
        IFS='|' read -r what in ext <<<"$spec"
        [ -f "$in" ] || continue
        mapfile -t pair < <(pair_ms "$runs" "$ztp" "$in" "$work/z.$ext" -- assimp export "$in" "$work/a.$ext")
        row convert "ztpconv $what / assimp $what" "$(ratio "${pair[0]}" "${pair[1]}")" "ztpconv ${pair[0]}, assimp ${pair[1]}"
    done
    # The same into a folder in memory: ztpconv flushes a saved file's data to the disk before
    # it takes the old file's place, assimp does not; there the flush costs nothing.
    if ram=$(mktemp -d -p /dev/shm 2>/dev/null); then
        for spec in "DXF->glb|$tiny|glb" "DXF->OBJ|$tiny|obj"; do
            IFS='|' read -r what in ext <<<"$spec"
            mapfile -t pair < <(pair_ms "$runs" "$ztp" "$in" "$ram/z.$ext" -- assimp export "$in" "$ram/a.$ext")
            row convert "ztpconv $what / assimp $what (RAM folder)" "$(ratio "${pair[0]}" "${pair[1]}")" \
                "ztpconv ${pair[0]}, assimp ${pair[1]}"
        done
        rm -rf "$ram"
    fi
fi
# exports against saves of the same model: a textured MQO to .glb and to ZTP
if [ -f "$textured_in" ]; then
    mapfile -t pair < <(pair_ms "$runs" "$ztp" "$textured_in" "$work/t.glb" -- "$ztp" "$textured_in" "$work/t.ZTP")
    row convert "ztpconv MQO->glb / MQO->ZTP (textured)" "$(ratio "${pair[0]}" "${pair[1]}")" "glb ${pair[0]}, ZTP ${pair[1]}"
fi
if [ -f "$convert_in" ]; then
    conv=$(timed "$ztp" "$convert_in" "$work/out.ztp")
    row convert "ztpconv MQO->ZTP (large)" "-" "$conv"
fi

# render
if "$ztp" render "$render_in" "$work/r.png" >/dev/null 2>&1; then
    rruns=$(( runs < 11 ? runs : 11 ))
    render=$(times_ms "$rruns" "$ztp" render "$render_in" "$work/r.png" | stats)
    if command -v f3d >/dev/null && command -v Xvfb >/dev/null; then
        display=:$(( 90 + RANDOM % 400 ))
        Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        sleep 1
        f3d_render() { DISPLAY=$display f3d --quiet --resolution=640,480 --output="$work/f.png" "$render_in"; }
        frender=$(times_ms "$rruns" f3d_render | stats)
        row render "ztpconv render / f3d --output (Xvfb)" "$(ratio "$render" "$frender")" "ztpconv $render, f3d $frender"
    else
        echo "compare: f3d or Xvfb not installed (apt-get install f3d xvfb): the F3D row is skipped"
        row render "ztpconv render" "-" "$render"
    fi
else
    echo "compare: ztpconv render is not available in this build: the render row is skipped"
fi

# batch: ten distinct names per corpus file, so that no two inputs save to the same output
mkdir -p "$work/in" "$work/out"
n=0
while IFS= read -r f; do
    for k in 0 1 2 3 4 5 6 7 8 9; do ln -s "$f" "$work/in/c${k}_$n.${f##*.}"; done
    n=$((n + 1))
done < <(find "$corpus" -type f \( -iname '*.dxf' -o -iname '*.lwo' -o -iname '*.mqo' -o -iname '*.rok' \
                                   -o -iname '*.ztp' -o -iname '*.mx' -o -iname '*.x' \) | sort)
batch() { "$ztp" -t ztp -o "$work/out" -j "$1" "$work"/in/*; }
bruns=$(( runs < 7 ? runs : 7 ))
b1=$(times_ms "$bruns" batch 1 | stats)
b8=$(times_ms "$bruns" batch 8 | stats)
row batch "-j 1 / -j 8 ($((n * 10)) files)" "$(ratio "$b1" "$b8")" "-j 1 $b1, -j 8 $b8"
# Exporting the corpus against saving it (-j 1, one copy of each file).
mkdir -p "$work/out-glb" "$work/out-ztp"
mapfile -t pair < <(pair_ms "$bruns" "$ztp" -t glb -o "$work/out-glb" -j 1 "$work"/in/c0_* -- \
                            "$ztp" -t ztp -o "$work/out-ztp" -j 1 "$work"/in/c0_*)
row batch "-t glb / -t ztp ($n files, -j 1)" "$(ratio "${pair[0]}" "${pair[1]}")" "glb ${pair[0]}, ztp ${pair[1]}"
# What 8 cores give at this moment: 8 copies of a CPU-bound loop against one (a busy shared
# machine gives far less than 8; the batch figure is to be read against this one).
burn() { awk 'BEGIN { for (i = 0; i < 2e7; i++) s += i }'; }
burn8() { for k in 1 2 3 4 5 6 7 8; do burn & done; wait; }
c1=$(times_ms 5 burn | stats)
c8=$(times_ms 5 burn8 | stats)
row machine "8 x CPU loop: 8 x one / eight at once" "$(echo "$c1 $c8" | awk '{printf "%.2f (%.2f-%.2f)", 8 * $1 / $4, 8 * $2 / $6, 8 * $3 / $5}')" "one $c1, eight $c8"

echo
printf '%-10s %-46s %-22s %s\n' row measure "ratio (range)" "medians and ranges (ms)"
for r in "${rows[@]}"; do echo "$r"; done
