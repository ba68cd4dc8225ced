#!/usr/bin/env bash
# Starts the tool under Xvfb against the simulated units, checks its window
# title, keeps screenshots (the window, its menu, the About box), checks that
# Enter does nothing, opens and closes the About box, closes the tool with
# Escape as an operator would, and checks that it exits cleanly.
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
unset QT_QPA_PLATFORMTHEME

"$tool" >"$out/smoke-tool.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

wid=$(timeout 30 xdotool search --sync --name '^QMX42R Tool v1\.0$' | head -n 1)
if [ -z "$wid" ]; then
  echo "no window titled 'QMX42R Tool v1.0' appeared" >&2
  cat "$out/smoke-tool.log" >&2
  exit 1
fi
title=$(xdotool getwindowname "$wid")
echo "window $wid: $title"
[ "$title" = "QMX42R Tool v1.0" ]

sleep 1  # let the first paint land before the screenshot
import -window root "$out/startup.png"
echo "screenshot: $out/startup.png"

alive() { kill -0 "$pid" 2>/dev/null; }

xdotool windowfocus --sync "$wid"
# Enter does nothing anywhere in the dialog.
xdotool key --clearmodifiers Return
sleep 0.5
alive || { echo "the tool ended on Enter" >&2; exit 1; }

# A right click on the dialog's background opens the menu that stands in for
# the system menu; its About entry opens the About box, whose OK ends it.
xdotool mousemove --window "$wid" 250 600 click 3
sleep 0.5
import -window root "$out/system-menu.png"
echo "screenshot: $out/system-menu.png"
xdotool key --clearmodifiers a
about=$(timeout 10 xdotool search --sync --onlyvisible --name "^バージョン情報\$" | head -n 1)
if [ -z "$about" ]; then
  echo "the About box did not open" >&2
  exit 1
fi
sleep 0.5
import -window root "$out/about.png"
echo "screenshot: $out/about.png"
xdotool windowfocus "$about" || true
sleep 0.3
xdotool key --clearmodifiers Return
for _ in $(seq 1 50); do
  xdotool search --name "^バージョン情報\$" >/dev/null 2>&1 || break
  sleep 0.1
done
if xdotool search --name "^バージョン情報\$" >/dev/null 2>&1; then
  echo "the About box did not close on Enter" >&2
  exit 1
fi
alive || { echo "the tool ended with the About box" >&2; exit 1; }

if ! qmx42r_end_with_escape "$wid" "$pid"; then
  echo "the tool did not end after Escape" >&2
  exit 1
fi
trap - EXIT
code=0
wait "$pid" || code=$?
cat "$out/smoke-tool.log"
echo "exit code $code"
exit "$code"
