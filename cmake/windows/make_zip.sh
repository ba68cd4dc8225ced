#!/bin/sh
# Makes the zip that runs on Windows: the programs, every DLL they need that
# Windows does not ship (found by following the import tables through the
# Qt and compiler runtime folders), the Qt platform and style plugins, the
# simulated units in a folder of their own with the window's copy that the
# demo launcher starts there, and the text on using the maker's DLLs.
#   make_zip.sh OBJDUMP STRIP STAGE ZIP README SIM_DLLS PROGRAMS -- DLL_FOLDERS...
# SIM_DLLS and PROGRAMS are ';'-separated lists; DLL_FOLDERS are searched in
# order, and Qt's plugins are taken from QT_PREFIX/plugins of the folder that
# holds Qt6Core.dll. Every program and DLL is shipped stripped of its
# symbols and debugging sections (the build keeps them, for the tests).
set -eu
objdump=$1 strip=$2 stage=$3 zip=$4 readme=$5 sims=$6 programs=$7
shift 7
[ "$1" = "--" ] && shift
# Arguments out of place would clear the wrong folder: check before removing.
[ -n "$objdump" ] && command -v "$objdump" >/dev/null 2>&1 || { echo "make_zip.sh: no objdump: '$objdump'" >&2; exit 1; }
[ -n "$strip" ] && command -v "$strip" >/dev/null 2>&1 || { echo "make_zip.sh: no strip: '$strip'" >&2; exit 1; }
case "$zip" in *.zip) ;; *) echo "make_zip.sh: '$zip' is not a zip" >&2; exit 1 ;; esac
[ -f "$readme" ] || { echo "make_zip.sh: no README '$readme'" >&2; exit 1; }

rm -rf "$stage" "$zip"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/simulated-units"

find_dll() {
  for folder in $dll_folders; do
    [ -f "$folder/$1" ] && { echo "$folder/$1"; return 0; }
  done
  return 1
}
dll_folders="$*"

imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

# Copies a file into the stage and, in turn, every DLL it imports that one of
# the folders holds (the others are Windows' own).
add_with_imports() {
  src=$1 dest=$2
  cp "$src" "$dest"
  "$strip" --strip-unneeded "$dest"
  for name in $(imports "$src"); do
    [ -f "$stage/$name" ] && continue
    if found=$(find_dll "$name"); then
      add_with_imports "$found" "$stage/$name"
    fi
  done
}

old_ifs=$IFS
IFS=';'
for program in $programs; do
  IFS=$old_ifs
  add_with_imports "$program" "$stage/$(basename "$program")"
done
IFS=$old_ifs

qt_core=$(find_dll Qt6Core.dll) || { echo "make_zip.sh: Qt6Core.dll is in none of: $dll_folders" >&2; exit 1; }
plugins="$(dirname "$(dirname "$qt_core")")/plugins"
add_with_imports "$plugins/platforms/qwindows.dll" "$stage/platforms/qwindows.dll"
# Only Windows' own platform: "qmx42r plot" draws on it too (the offscreen
# platform finds no fonts on Windows), and Qt for Windows is built without
# the offscreen plugin.
for style in "$plugins"/styles/*.dll; do
  [ -f "$style" ] && add_with_imports "$style" "$stage/styles/$(basename "$style")"
done
rmdir "$stage/styles" 2>/dev/null || true

IFS=';'
for sim in $sims; do
  cp "$sim" "$stage/simulated-units/"
  "$strip" --strip-unneeded "$stage/simulated-units/$(basename "$sim")"
done
IFS=$old_ifs
# The window's copy that qmx42r-demo.exe starts beside the simulated DLLs,
# which it then finds first; it takes the other DLLs from the folder above.
if [ -f "$stage/qmx42r-demo.exe" ]; then
  cp "$stage/qmx42r-tool.exe" "$stage/simulated-units/"
fi
cp "$readme" "$stage/README-Windows.txt"
# The PyMeasure class for the instrument server, beside the README that
# names it.
mkdir -p "$stage/python"
cp "$(dirname "$readme")/../../python/qmx42r_pymeasure.py" "$stage/python/"

(cd "$(dirname "$stage")" && zip -q -r -X "$zip" "$(basename "$stage")")
echo "zip: $zip"
(cd "$stage" && find . -type f | sort)
