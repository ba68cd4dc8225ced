#!/usr/bin/env bash
# Builds Qt for 64-bit (or 32-bit) Windows (Core, Gui, Widgets and the
# qwindows platform plugin; shared, release) with Debian's mingw-w64 from
# Debian's own qt6-base source package, the same version as the host's Qt
# tools, and keeps it in a cache folder outside the source tree.
#
# Prints the installed prefix (the only line on standard output); progress
# goes to standard error. A later run with the same Qt version and the same
# options finds the finished build and returns at once; a change of either
# builds into a new folder. A folder without the completion mark (a build that
# stopped half-way) is never used: it is removed and built again.
#
#   scripts/qt-windows.sh            build if needed, print the prefix
#   scripts/qt-windows.sh i686       the same for 32-bit Windows
#   QMX42R_CACHE=/some/dir scripts/qt-windows.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch="${1:-x86_64}"
case "$arch" in
  x86_64) package=g++-mingw-w64-x86-64-posix ;;
  i686) package=g++-mingw-w64-i686-posix ;;
  *) echo "qt-windows: error: the architecture is x86_64 or i686, not '$arch'" >&2; exit 1 ;;
esac
triple=$arch-w64-mingw32
toolchain="$root/cmake/toolchains/mingw-w64-$arch.cmake"
# Each architecture has a folder of its own, and its toolchain file is part
# of the key below.
cache="${QMX42R_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qmx42r}/qt6-mingw-$arch"

log() { echo "qt-windows: $*" >&2; }
die() { echo "qt-windows: error: $*" >&2; exit 1; }

# The host's tools (moc, rcc, uic, ...) generate code for the target build, so
# the target's Qt must be exactly their version.
version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null)" ||
  die "qt6-base-dev-tools is not installed; the Windows Qt is built against the host's Qt tools"
[ -n "$version" ] || die "cannot read the version of qt6-base-dev-tools"

# What the build is made of. Changing anything here changes the cache key.
# Tablet events are left out: the source package does not carry the tablet
# headers the Windows plugin would include, and the tool has no use for a pen.
# The test library is in: the window's tests drive it with QTest.
# Left out, as the tool uses none of it (the share of all the build's job
# time each took in a full build of Qt 6.4.2 for x86_64, 21 % together):
# HarfBuzz's text shaping (15 %; without it Qt maps characters to the font's
# glyphs itself, which the tool's English and Japanese texts need no more
# than), the graphics view (2.4 %), the widgets of no use to a dialog (MDI,
# calendar, date and time edits, wizard, colour and font dialogs, undo
# framework, dock widgets, key sequence edit, font combo box: 2 %), JPEG and
# GIF (0.7 %), FreeType (Windows draws text with its own font engine: 0.6 %),
# and PDF, Markdown and ODF writing (0.4 %).
qt_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_MANUAL_TESTS=OFF
  -DQT_GENERATE_SBOM=OFF
  -DFEATURE_androiddeployqt=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_opengl=OFF
  -DINPUT_opengl=no
  -DFEATURE_opengl_dynamic=OFF
  -DFEATURE_dynamicgl=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_testlib=ON
  -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_textmarkdownreader=OFF
  -DFEATURE_harfbuzz=OFF
  -DFEATURE_graphicsview=OFF
  -DFEATURE_mdiarea=OFF
  -DFEATURE_calendarwidget=OFF
  -DFEATURE_datetimeedit=OFF
  -DFEATURE_wizard=OFF
  -DFEATURE_colordialog=OFF
  -DFEATURE_fontdialog=OFF
  -DFEATURE_undocommand=OFF
  -DFEATURE_undostack=OFF
  -DFEATURE_undogroup=OFF
  -DFEATURE_undoview=OFF
  -DFEATURE_dockwidget=OFF
  -DFEATURE_keysequenceedit=OFF
  -DFEATURE_fontcombobox=OFF
  -DFEATURE_freetype=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_pdf=OFF
  -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_textodfwriter=OFF
)
compiler_version="$("$triple-g++-posix" -dumpfullversion 2>/dev/null)" ||
  die "$triple-g++-posix is missing (Debian package $package)"
key="$(printf '%s\n' "$version" "$compiler_version" "${qt_options[@]}" \
  "$(cat "$root/cmake/toolchains/mingw-w64-common.cmake" "$toolchain")" |
  sha256sum | cut -c1-12)"
source "$root/scripts/build-cache.sh"
if build_cache_open "$cache" "$version" "$key"; then
  echo "$build_prefix"
  exit 0
fi
prefix=$build_prefix

log "building Qt $version for Windows ($triple) into $prefix"
started="$(date +%s)"
rm -rf "$prefix"
# The work folder of an interrupted run is taken up where it stopped: the
# source is fetched and unpacked once, and the build goes on from the objects
# already made. Only the completion mark makes a finished build, so nothing
# half-built is ever used.
# The work folder is one per Qt version: with other options the same build
# is configured anew and only what they change is built again.
work="$cache/work-${version//[^A-Za-z0-9.+-]/_}"
if [ ! -f "$work/src/.qmx42r-unpacked" ]; then
  rm -rf "$work"
fi
mkdir -p "$work"
if [ ! -f "$work/src/.qmx42r-unpacked" ]; then
  log "fetching the qt6-base $version source package"
  "$root/scripts/debian-source.sh" qt6-base "$version" "$work/src/qt6-base" "$work/apt.log" ||
    die "could not fetch and unpack the qt6-base $version source package"
  : >"$work/src/.qmx42r-unpacked"
else
  log "going on with the build in $work"
fi

# Configured every time: a build taken up again is brought to exactly these
# options (quick when nothing changed).
log "configuring (log: $work/build.log)"
if ! cmake -S "$work/src/qt6-base" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_options[@]}" >>"$work/build.log" 2>&1; then
  tail -60 "$work/build.log" >&2
  die "Qt's configure step failed; the whole log is $work/build.log"
fi
log "building (about 20 minutes on two cores)"
if ! cmake --build "$work/build" --parallel "$(nproc)" >>"$work/build.log" 2>&1; then
  grep -m 20 -B 2 -A 10 'FAILED:' "$work/build.log" >&2 || tail -60 "$work/build.log" >&2
  die "the Qt build failed; the whole log is $work/build.log"
fi
if ! cmake --install "$work/build" >>"$work/build.log" 2>&1; then
  tail -30 "$work/build.log" >&2
  die "installing the Qt build failed; the whole log is $work/build.log"
fi
for needed in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll plugins/platforms/qwindows.dll; do
  [ -f "$prefix/$needed" ] || die "the Qt build finished without $needed"
done
rm -rf "$work"
build_cache_close
log "built in $(($(date +%s) - started)) s"
echo "$prefix"
