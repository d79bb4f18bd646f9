#!/usr/bin/env bash
# The desktop integration as a file manager and a menu see it: the desktop entry validates,
# the file types parse and build a MIME database that knows every type the entry names, the
# thumbnailer's command makes a PNG of the asked size for model files, and `cmake --install`
# puts everything in its place.
# Usage: desktop_files_test.sh SOURCE_DIR BUILD_DIR ZTPCONV MAKE_TEST_MODELS
set -uo pipefail
src=$1 build=$2 ztpconv=$3 makeModels=$4
data=$src/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in desktop-file-validate xmllint update-mime-database identify compare; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# The desktop entry.
desktop-file-validate "$data/ztpconverter.desktop" || fail "the desktop entry does not validate"
grep -qx 'Icon=ztpconverter' "$data/ztpconverter.desktop" || fail "no Icon= in the desktop entry"

# The file types: well-formed XML, and a database built from them with freedesktop's own.
xmllint --noout "$data/ztpconverter-mime.xml" || fail "the MIME XML is not well-formed"
mkdir -p "$work/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/mime/packages/"
cp "$data/ztpconverter-mime.xml" "$work/mime/packages/ztpconverter.xml"
update-mime-database "$work/mime" 2>/dev/null || fail "update-mime-database refused the file types"
for glob in 'application/x-ztp-model:\*\.ztp' 'application/x-metasequoia:\*\.mqo' 'application/x-metasequoia-zip:\*\.mqoz' \
            'model/x-directx:\*\.x' 'application/x-rokkaku-model:\*\.rok' \
            'application/x-hsp-mx-model:\*\.mx' 'image/vnd.dxf:\*\.dxf' 'image/x-lwo:\*\.lwo'; do
  grep -q ":$glob\$" "$work/mime/globs2" || fail "no glob $glob in the built database"
done
for type in application/x-ztp-model image/x-lwo application/x-metasequoia model/x-directx; do
  grep -aq "$type" "$work/mime/magic" || fail "no signature for $type in the built database"
done
# Every type the entry and the thumbnailer name is known to the database.
for file in ztpconverter.desktop ztpconverter.thumbnailer; do
  types=$(sed -n 's/^MimeType=//p' "$data/$file" | tr ';' ' ')
  [ -n "$types" ] || fail "no MimeType= in $file"
  for type in $types; do
    grep -qx "$type" "$work/mime/types" || fail "$file names $type, which no package defines"
  done
done

# The thumbnailer's command, as a file manager runs it: %s the size, %i the input, %o the PNG.
"$makeModels" "$src/samples/robot.mqo" "$work" || fail "could not generate the test models"
exec_line=$(sed -n 's/^Exec=//p' "$data/ztpconverter.thumbnailer")
[[ "$exec_line" == "ztpconv --confined render --fit"*"--no-overlay"* ]] || fail "unexpected Exec: $exec_line"
for model in "$src/samples/robot.mqo" "$work/large.dxf" "$work/animated.ZTP"; do
  out="$work/thumb-$(basename "$model").png"
  cmd=${exec_line/#ztpconv/$ztpconv}
  cmd=${cmd//%s/128}
  read -r -a argv <<< "$cmd"
  for i in "${!argv[@]}"; do
    [ "${argv[$i]}" = %i ] && argv[$i]=$model
    [ "${argv[$i]}" = %o ] && argv[$i]=$out
  done
  "${argv[@]}" || fail "the thumbnailer command failed for $(basename "$model")"
  [ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the thumbnail of $(basename "$model") is no PNG"
  [ "$(identify -format '%w %h' "$out")" = "128 96" ] ||
    fail "the thumbnail of $(basename "$model") is $(identify -format '%w x %h' "$out")"
  # Framed: the model covers a good part of the picture (not only the grey and the grid).
  other=$(convert "$out" -depth 8 txt:- | tail -n +2 | grep -Evc '#(808080|707070|505050)' || true)
  [ "$other" -gt 1500 ] || fail "the thumbnail of $(basename "$model") shows little model ($other pixels)"
done

# A pose of the generated motion: frame 30 carries the robot 10 units aside.
for f in 0 30; do
  "$ztpconv" render --no-overlay --motion 0 --frame $f "$work/animated.ZTP" "$work/pose$f.png" ||
    fail "ztpconv render --motion 0 --frame $f failed"
done
moved=$(compare -metric AE "$work/pose0.png" "$work/pose30.png" null: 2>&1 | cut -d' ' -f1)
[ "$moved" -gt 2000 ] || fail "frames 0 and 30 of the motion look alike ($moved pixels differ)"

# The install layout.
if [ -f "$build/src/qt/cmake_install.cmake" ]; then
  cmake --install "$build" --prefix "$work/inst" >/dev/null || fail "cmake --install failed"
  share=$work/inst/share
  for f in bin/ztpconverter bin/ztpconv share/applications/ztpconverter.desktop \
           share/icons/hicolor/scalable/apps/ztpconverter.svg \
           share/icons/hicolor/48x48/apps/ztpconverter.png \
           share/icons/hicolor/256x256/apps/ztpconverter.png \
           share/mime/packages/ztpconverter.xml share/thumbnailers/ztpconverter.thumbnailer \
           share/ztpconverter/Data/robot.mqo share/doc/ztpconverter/README.md; do
    [ -e "$work/inst/$f" ] || fail "cmake --install did not place $f"
  done
  grep -q 'application/x-ztp-model' "$share/mime/globs2" 2>/dev/null ||
    fail "the installed file types are not in the prefix's MIME database"
  [ "$(identify -format '%w' "$share/icons/hicolor/48x48/apps/ztpconverter.png")" = 48 ] ||
    fail "the 48 px icon is not 48 pixels wide"
else
  echo "note: the window is not built here; its install rules are not checked"
fi
echo PASS
