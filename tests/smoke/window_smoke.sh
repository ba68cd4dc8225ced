#!/usr/bin/env bash
# Starts the tool under Xvfb against the simulated units, checks its window
# title, keeps screenshots (the window, its menu, the About box), checks that
# Enter does nothing, opens and closes the About box, closes the tool with
# Escape as an operator would, and checks that it exits cleanly.
#
# Every wait is for something the tool or the X server shows (the tool's
# report that a window's first frame is on the screen, a window mapped or
# gone, the process ended), polled and bounded generously for a busy
# machine; none is a fixed pause.
# Usage: window_smoke.sh TOOL SIM_DIR ARTEFACT_DIR
set -euo pipefail
if [ -z "${QMX42R_SMOKE_INNER:-}" ]; then
  export QMX42R_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x900x24 -nolisten tcp" "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../support/window_session.sh"

tool=$1
simdir=$2
out=$3
mkdir -p "$out"
export LD_LIBRARY_PATH="$simdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QT_QPA_PLATFORM=xcb
# Each window of the tool says on standard error when its first frame is on
# the screen.
export QMX42R_REPORT_FIRST_FRAME=1
unset QT_QPA_PLATFORMTHEME

# Seconds a wait may take before it counts as failed; one that passes takes a
# fraction of a second.
patience=60
log="$out/smoke-tool.log"
title='^QMX42R Tool v1\.0$'
about_title="^バージョン情報\$"

"$tool" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

fail() {
  echo "$*" >&2
  echo "--- the tool's output:" >&2
  cat "$log" >&2
  exit 1
}

alive() { kill -0 "$pid" 2>/dev/null; }
frames_reported() { [ "$(grep -c '^first-frame-ns ' "$log" || true)" -ge "$1" ]; }
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# Windows of the tool on the screen: the dialog, and a menu or box over it.
tool_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }

# shot NAME: a screenshot of the whole screen once two grabs in a row come
# out alike, so that nothing still on its way to the X server is missing.
shot() {
  qmx42r_settled_screenshot "$out/$1" "$patience" || fail "the screen did not settle for $1"
  echo "screenshot: $out/$1"
}

wid=$(timeout "$patience" xdotool search --sync --name "$title" | head -n 1) || true
[ -n "$wid" ] || fail "no window titled 'QMX42R Tool v1.0' appeared"
name=$(xdotool getwindowname "$wid")
echo "window $wid: $name"
[ "$name" = "QMX42R Tool v1.0" ] || fail "window title '$name'"

wait_for frames_reported 1 || fail "the tool did not report its first frame"
shot startup.png

xdotool windowfocus --sync "$wid"
# Enter does nothing anywhere in the dialog. A right click on the dialog's
# background then opens the menu that stands in for the system menu; the X
# server hands the tool its events in order, so once the menu is up the
# Enter has been dealt with, and the dialog must still be there.
xdotool key --clearmodifiers Return
# (Should Enter have closed the dialog, the click finds no window; the checks
# below then say so.)
xdotool mousemove --window "$wid" 250 600 click 3 2>/dev/null || true
menu_or_gone() { [ "$(tool_windows)" -ge 2 ] || ! alive || ! visible "$title"; }
wait_for menu_or_gone || fail "the menu did not open on a right click"
alive || fail "the tool ended on Enter"
visible "$title" || fail "the dialog closed on Enter"
shot system-menu.png

# The menu's About entry opens the About box, whose OK (Enter) ends it.
xdotool key --clearmodifiers a
about=$(timeout "$patience" xdotool search --sync --onlyvisible --name "$about_title" | head -n 1) || true
[ -n "$about" ] || fail "the About box did not open"
wait_for frames_reported 2 || fail "the About box did not report its first frame"
shot about.png
xdotool windowfocus --sync "$about"
xdotool key --clearmodifiers Return
about_closed() { ! visible "$about_title"; }
wait_for about_closed || fail "the About box did not close on Enter"
alive || fail "the tool ended with the About box"

qmx42r_end_with_escape "$wid" "$pid" "$patience" || fail "the tool did not end after Escape"
trap - EXIT
code=0
wait "$pid" || code=$?
cat "$log"
echo "exit code $code"
exit "$code"
