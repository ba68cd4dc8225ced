#!/usr/bin/env bash
# The window of a Windows program under Wine, as an operator meets it: on the
# X server of the test run, the window opens with its title and settles, the
# simulated units were loaded (their call log exists), the native system menu
# opens on Alt+Space and its About entry opens the About box, Enter ends that,
# Escape ends the program, which exits with 0. Screenshots go to OUT as
# LABEL-startup.png, LABEL-system-menu.png and LABEL-about.png.
# Usage: wine_window_checks.sh RUNNER OUT LABEL CALL_LOG PROGRAM [ARGS...]
# CALL_LOG is the Unix path of the simulated units' log, which the program
# gets as QMX42R_SIM_LOG; the caller's environment (QMX42R_WINE_BARE_PATH,
# QMX42R_WINE_PREFIX_NAME) goes to the runner.
set -euo pipefail
runner=$1
out=$2
label=$3
log=$4
shift 4
mkdir -p "$out"
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY is unset): run the Windows tests under xvfb-run" >&2; exit 1; }

pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
}
trap cleanup EXIT

QMX42R_SIM_LOG="Z:$log" "$runner" "$@" >"$out/$label-tool.log" 2>&1 &
pid=$!

wid=$(timeout 120 xdotool search --sync --name '^QMX42R Tool v1\.0$' | head -n 1 || true)
if [ -z "$wid" ]; then
  echo "no window titled 'QMX42R Tool v1.0' appeared" >&2
  cat "$out/$label-tool.log" >&2
  exit 1
fi
echo "window $wid: $(xdotool getwindowname "$wid"), $(xdotool getwindowgeometry "$wid" | tr '\n' ' ')"

# What the X server shows, as a checksum; the waits below poll it (or the
# window list) until a deadline instead of sleeping for a fixed time.
screen_sum() { import -window root rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
# Until the screen differs from the checksum $1 (what a key press changes).
wait_screen_changes() {
  local before=$1 deadline=$((SECONDS + 20))
  while [ "$(screen_sum)" = "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# Until two looks at the screen 0.3 s apart agree (a paint has ended).
wait_screen_settles() {
  local previous current deadline=$((SECONDS + 30))
  previous=$(screen_sum)
  while :; do
    sleep 0.3
    current=$(screen_sum)
    [ "$current" = "$previous" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    previous=$current
  done
}

wait_screen_settles || { echo "the window's first paint did not settle within 30 s" >&2; exit 1; }
import -window root "$out/$label-startup.png"
echo "screenshot: $out/$label-startup.png"
[ -f "$log" ] || { echo "the simulated units were not loaded (no call log)" >&2; exit 1; }

alive() { kill -0 "$pid" 2>/dev/null; }

xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
before=$(screen_sum)
xdotool key --clearmodifiers alt+space
wait_screen_changes "$before" && wait_screen_settles ||
  { echo "the system menu did not open on Alt+Space" >&2; exit 1; }
# The entry is the menu's last: Up from the first item wraps to it. (Its
# mnemonic "(&A)" would do on Windows, but Wine adds an "About Wine" entry
# with the same letter above it.)
before=$(screen_sum)
xdotool key --clearmodifiers Up
wait_screen_changes "$before" && wait_screen_settles ||
  { echo "the system menu's selection did not move on Up" >&2; exit 1; }
import -window root "$out/$label-system-menu.png"
echo "screenshot: $out/$label-system-menu.png"
xdotool key --clearmodifiers Return
about=$(timeout 20 xdotool search --sync --onlyvisible --name '^バージョン情報$' | head -n 1 || true)
if [ -z "$about" ]; then
  echo "the About box did not open from the system menu" >&2
  exit 1
fi
wait_screen_settles || { echo "the About box's paint did not settle within 30 s" >&2; exit 1; }
import -window root "$out/$label-about.png"
echo "screenshot: $out/$label-about.png"
xdotool key --clearmodifiers Return
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --name '^バージョン情報$' >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --onlyvisible --name '^バージョン情報$' >/dev/null 2>&1; then
  echo "the About box did not close on Enter" >&2
  exit 1
fi
alive || { echo "the program ended with the About box" >&2; exit 1; }

xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers Escape
for _ in $(seq 1 300); do
  alive || break
  sleep 0.1
done
if alive; then
  echo "the program did not end after Escape" >&2
  exit 1
fi
code=0
wait "$pid" || code=$?
pid=
cat "$out/$label-tool.log"
echo "exit code $code"
exit "$code"
