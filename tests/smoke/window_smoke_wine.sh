#!/usr/bin/env bash
# The Windows program as an operator gets it: the zip unpacked into an empty
# folder, the simulated units copied next to the program as its text says,
# and qmx42r-tool.exe started under Wine with none of the build's folders on
# its PATH (so the zip must hold every DLL it needs). On the X server of the
# test run: the window opens with its title, the native system menu opens on
# Alt+Space and its About entry opens the About box, Enter ends that, Escape
# ends the program, which exits with 0. Screenshots go to ARTEFACT_DIR.
# Usage: window_smoke_wine.sh ZIP WINE_RUNNER ARTEFACT_DIR
# (the window's checks: wine_window_checks.sh)
set -euo pipefail
zip=$1
runner=$2
out=$3
mkdir -p "$out"
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY is unset): run the Windows tests under xvfb-run" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
cp "$folder"/simulated-units/*.dll "$folder/"
log="$work/calls.log"

cd "$folder"
QMX42R_WINE_BARE_PATH=1 "$(dirname "$0")/wine_window_checks.sh" "$runner" "$out" wine "$log" ./qmx42r-tool.exe
