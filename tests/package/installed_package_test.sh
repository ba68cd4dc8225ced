#!/usr/bin/env bash
# Unpacks the Debian package into a temporary root (nothing is installed on
# this machine) and checks what an operator gets from it: the files in their
# places, menu entries, icons and manual pages that the desktop and man
# accept, the simulated units in a folder the system loader does not search,
# the command line listing the simulated units through its demo launcher and
# drawing a graph with its packaged module, and the window started through
# its demo launcher under Xvfb, on the same units, answering keys and ending
# cleanly.
# Usage: installed_package_test.sh PACKAGE.deb ARTEFACT_DIR
set -euo pipefail
if [ -z "${QMX42R_PACKAGE_TEST_INNER:-}" ]; then
  export QMX42R_PACKAGE_TEST_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x900x24 -nolisten tcp" "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../support/window_session.sh"

deb=$(readlink -f -- "$1")
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
# Seconds a wait may take before it counts as failed, generous for a busy
# machine; one that passes takes a fraction of a second.
patience=60
ok() { echo "ok:   $*"; }
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
root=$(readlink -f -- "$root")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
sim_dir="/usr/lib/$multiarch/qmx42r/sim"

# --- Files in their places -------------------------------------------------
expected=(
  /usr/bin/qmx42r-tool
  /usr/bin/qmx42r-tool-demo
  /usr/bin/qmx42r
  /usr/bin/qmx42r-demo
  "$sim_dir/libQMX42R.so"
  "$sim_dir/libftd2xx.so"
  "/usr/lib/$multiarch/qmx42r/libqmx42r_plot.so"
  /usr/share/applications/qmx42r-tool.desktop
  /usr/share/applications/qmx42r-tool-demo.desktop
  /usr/share/icons/hicolor/scalable/apps/qmx42r-tool.svg
  /usr/share/man/man1/qmx42r-tool.1.gz
  /usr/share/man/man1/qmx42r-tool-demo.1.gz
  /usr/share/man/man1/qmx42r.1.gz
  /usr/share/man/man1/qmx42r-demo.1.gz
  /usr/share/man/man1/qmx42r-serve.1.gz
  /usr/lib/systemd/system/qmx42r-serve.service
  /usr/share/doc/qmx42r-tool/python/qmx42r_pymeasure.py
  /usr/share/doc/qmx42r-tool/README.md
  /usr/share/doc/qmx42r-tool/LICENSE
  /usr/share/doc/qmx42r-tool/copyright
  /usr/share/doc/qmx42r-tool/changelog.gz
)
# Every picture and example the README links to, where its links point.
while read -r linked; do
  expected+=("/usr/share/doc/qmx42r-tool/$linked")
done < <(grep -o '](docs/[^)]*)' "$root/usr/share/doc/qmx42r-tool/README.md" | sed 's/^](//; s/)$//')
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/qmx42r-tool.png")
done
for path in "${expected[@]}"; do
  [ -e "$root$path" ] || fail "the package lacks $path"
done
for program in qmx42r-tool qmx42r-tool-demo qmx42r qmx42r-demo; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
ok "files in place (${#expected[@]} checked)"

# Each icon is the size its theme folder says.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/qmx42r-tool.png; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  size=$(file -b "$png" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')
  [ "$size" = "$folder" ] || fail "icon in $folder is ${size:-not a PNG}"
done
ok "icon sizes match their folders"

# --- Dependencies found from the binaries ------------------------------------
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libqt6gui6 libqt6core6; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
ok "Depends: $depends"

# --- Menu entries --------------------------------------------------------------
for entry in "$root"/usr/share/applications/*.desktop; do
  name=$(basename "$entry")
  if ! desktop-file-validate "$entry"; then
    fail "$name does not validate"
  fi
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$root/usr/bin/$exec_program" ] || fail "$name starts '$exec_program', which the package does not hold"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -e "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$name names icon '$icon', which the package does not hold"
done
ok "menu entries validate and name the package's programs and icon"

# --- Manual pages ------------------------------------------------------------------
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") has warnings: $warnings"
done
man_text() { LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/$1.1.gz" 2>/dev/null; }
# Each page is reached under its demo's name too, describes that demo, and
# names the folders the package really uses.
for program in qmx42r-tool qmx42r; do
  [ "$(readlink "$root/usr/share/man/man1/$program-demo.1.gz")" = "$program.1.gz" ] \
    || fail "$program-demo.1.gz is not a link to $program.1.gz"
  grep -q "^ *$program-demo " <<<"$(man_text "$program")" || fail "$program(1) does not describe $program-demo"
  grep -qF "$sim_dir" <<<"$(man_text "$program")" || fail "$program(1) does not name $sim_dir"
done
grep -qF "/usr/lib/$multiarch/qmx42r/libqmx42r_plot.so" <<<"$(man_text qmx42r)" \
  || fail "qmx42r(1) does not name the plot module's place"
# Every subcommand the program lists has its section in the page.
for command in $("$root/usr/bin/qmx42r" --help | awk '/^Subcommands:/ {l = 1; next} l && /^  [a-z]/ {print $1} l && !/^  / {l = 0}'); do
  grep -q "^ *qmx42r $command " <<<"$(man_text qmx42r)" || fail "qmx42r(1) lacks the command $command"
done
ok "manual pages render without warnings and describe the package"

# --- Licence ------------------------------------------------------------------------
copyright="$root/usr/share/doc/qmx42r-tool/copyright"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no licence"
grep -q '^Copyright: .*the QMX42R Tool developers$' "$copyright" || fail "the copyright file names no holder"
grep -q '^ Permission is hereby granted' "$copyright" || fail "the copyright file lacks the licence text"
grep -q '^MIT License$' "$root/usr/share/doc/qmx42r-tool/LICENSE" || fail "LICENSE is not the MIT licence"
ok "copyright names the MIT (Expat) licence"

# --- The simulated units are private ---------------------------------------------
# The folders the system loader searches without LD_LIBRARY_PATH: its
# configured ones and its built-in ones, as ldconfig lists them.
loader_dirs=$(ldconfig -v -N -X 2>/dev/null | sed -n 's/^\(\/[^:]*\):.*/\1/p')
if grep -qxF "$sim_dir" <<<"$loader_dirs"; then
  fail "$sim_dir is searched by the system loader"
fi
for lib in "$root"/usr/lib/"$multiarch"/*.so* "$root"/usr/lib/*.so* "$root"/lib/*.so*; do
  [ -e "$lib" ] && fail "a library in a folder the loader searches: ${lib#"$root"}"
done
ok "simulated units in $sim_dir, which the system loader does not search"

# --- The command line --------------------------------------------------------------
# The simulated units' settings are left at their defaults, and the demos
# share their units through a state file in this runtime folder.
unset LD_LIBRARY_PATH QT_QPA_PLATFORMTHEME QMX42R_SIM_STATE QMX42R_SIM_UNITS QMX42R_SIM_SPEED \
  QMX42R_SIM_TRIGGER_MS QMX42R_SIM_FAULTS QMX42R_SIM_LOG
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cli="$root/usr/bin/qmx42r"
cli_demo="$root/usr/bin/qmx42r-demo"

version=$("$cli" --version)
[ "$version" = "qmx42r $(dpkg-deb -f "$deb" Version)" ] || fail "qmx42r --version says '$version' in package $(dpkg-deb -f "$deb" Version)"

# Without the demo launcher the program must not find the simulated units.
code=0
message=$("$cli" list 2>&1 >/dev/null) || code=$?
if [ "$code" -eq 4 ] && grep -q 'QMX-42Rがインストールできていません' <<<"$message"; then
  ok "qmx42r alone finds no device library (exit 4)"
else
  fail "qmx42r alone: exit $code, '$message'"
fi

listed=$("$cli_demo" list | tr '\n' ' ') || fail "qmx42r-demo list failed"
[ "$listed" = "42001 42002 42003 " ] || fail "qmx42r-demo list gave '$listed'"
ok "qmx42r-demo lists the simulated units: $listed"

# One command's setting is found by the next one, a process of its own.
for serial in 42001 42002 42003; do
  "$cli_demo" --serial "$serial" mode pc || fail "qmx42r-demo --serial $serial mode pc failed"
done
status_json=$("$cli_demo" --serial 42002 --json status) || fail "qmx42r-demo status failed"
if grep -q '"mode":1,' <<<"$status_json"; then
  ok "the demo's units keep the mode between commands"
else
  fail "the mode set by one qmx42r-demo command is not found by the next: $status_json"
fi

# plot needs no unit; it draws with the module installed beside the program.
printf '0\n2.5\n5\n-5\n' > "$tmp/steps.csv"
if "$cli" plot "$tmp/steps.csv" -o "$out/package-plot.png" --steptime 500 >/dev/null \
   && [ "$(file -b "$out/package-plot.png" | cut -d, -f1,2)" = "PNG image data, 506 x 764" ]; then
  ok "qmx42r plot drew $out/package-plot.png with the packaged module"
else
  fail "qmx42r plot did not draw a 506 x 764 PNG"
fi

# --- The instrument server -------------------------------------------------
# The service: no warning from systemd's own check (the program named by the
# unpacked root's path, as the unit's path would find it once installed),
# not enabled by the package, and only on this PC.
service="$root/usr/lib/systemd/system/qmx42r-serve.service"
if command -v systemd-analyze >/dev/null; then
  sed "s|/usr/bin/qmx42r |$root/usr/bin/qmx42r |" "$service" > "$tmp/qmx42r-serve.service"
  verified=$(systemd-analyze verify --man=no "$tmp/qmx42r-serve.service" 2>&1) || fail "systemd-analyze verify: $verified"
  [ -z "$verified" ] && ok "systemd-analyze verify finds nothing to say of qmx42r-serve.service" \
    || fail "systemd-analyze verify qmx42r-serve.service: $verified"
else
  fail "systemd-analyze is missing (Debian package systemd): the service is not checked"
fi
grep -qx 'ExecStart=/usr/bin/qmx42r serve --listen 127.0.0.1:5025' "$service" || fail "the service does not listen on 127.0.0.1 only"
for script in postinst prerm postrm; do
  if dpkg-deb -I "$deb" "$script" >/dev/null 2>&1; then fail "the package has a $script, which might enable the service"; fi
done
ok "qmx42r-serve.service is shipped disabled, on 127.0.0.1:5025"
grep -q "no encryption\|neither encryption" <<<"$(man_text qmx42r-serve)" || fail "qmx42r-serve(1) does not say that the protocol is not encrypted"

# The packaged server on the demo's units answers a client on loopback.
"$cli_demo" serve --listen 127.0.0.1:0 2>"$tmp/serve.log" &
serve_pid=$!
port=
for _ in $(seq 1 $((patience * 10))); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$tmp/serve.log")
  [ -n "$port" ] && break
  sleep 0.1
done
identity=$(/usr/bin/python3 - "$port" <<'PY' 2>&1
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
s.sendall(b"*IDN?\n")
reply = b""
while not reply.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    reply += chunk
print(reply.decode().strip())
PY
) || true
kill -TERM "$serve_pid" 2>/dev/null || true
code=0
wait "$serve_pid" || code=$?
if [[ "$identity" == "QMX42R Tool,QMX42R,"* ]] && [ "$code" -eq 0 ]; then
  ok "qmx42r-demo serve answered *IDN? with '$identity' and ended on SIGTERM"
else
  fail "qmx42r-demo serve: '$identity', exit $code; its log: $(cat "$tmp/serve.log")"
fi

# --- The launcher without its simulated units --------------------------------------
broken="$tmp/broken"
cp -a "$root" "$broken"
rm "$broken$sim_dir/libQMX42R.so"
code=0
message=$("$broken/usr/bin/qmx42r-tool-demo" 2>&1 >/dev/null) || code=$?
if [ "$code" -ne 1 ] || ! grep -q "simulated units are not installed" <<<"$message"; then
  fail "launcher without libQMX42R.so: exit $code, '$message'"
else
  ok "launcher without its simulated units: $message"
fi

# --- The window through the demo launcher, on the command line's units -------------
export QT_QPA_PLATFORM=xcb
calls="$tmp/calls.log"
(cd "$tmp" && exec env QMX42R_SIM_LOG="$calls" "$root/usr/bin/qmx42r-tool-demo") >"$out/package-demo.log" 2>&1 &
pid=$!
wid=$(timeout "$patience" xdotool search --sync --name '^QMX42R Tool v1\.0$' | head -n 1 || true)
if [ -z "$wid" ]; then
  fail "no window titled 'QMX42R Tool v1.0' appeared"
  cat "$out/package-demo.log" >&2
  exit 1
fi
ok "the demo window opened"

# The launcher hands over to the tool in the same process, which must have
# loaded the package's simulated units, not some other copy.
if grep -qF "$root$sim_dir/libQMX42R.so" "/proc/$pid/maps"; then
  ok "the tool loaded $sim_dir/libQMX42R.so from the unpacked package"
else
  fail "the tool did not load the package's libQMX42R.so; it has: $(grep -o '/[^ ]*libQMX42R[^ ]*' "/proc/$pid/maps" | sort -u | tr '\n' ' ')"
fi

# "Search" has the keyboard focus at start; Space presses it, and the tool
# lists the three simulated units that the launcher's setting attaches.
xdotool windowfocus --sync "$wid" || true
xdotool key --clearmodifiers space
log_text() { cat "$calls" 2>/dev/null || true; }
three_serials_read() { [ "$(log_text | grep -c '^QMX42R_GetSerialNumber index=[0-9]* -> 0')" -ge 3 ]; }
wait_for three_serials_read || true
listed=$(log_text | sed -n 's/^QMX42R_GetSerialNumber index=[0-9]* -> 0 serial=//p' | tr '\n' ' ')
if log_text | grep -q '^QMX42R_GetNumberOfDevices -> 0 count=3$' && [ "$listed" = "42001 42002 42003 " ]; then
  ok "Search listed the simulated units: $listed"
else
  fail "Search did not list the three simulated units; call log: '$(log_text)'"
fi
# Tab, Tab, Space: "Connect" on the unit the list shows. The window reads the
# mode that the command line set above.
xdotool key --clearmodifiers Tab Tab space
mode_read() { log_text | grep -q '^QMX42R_GetOutputMode handle=[0-9]* -> 0'; }
wait_for mode_read || true
if log_text | grep -q '^QMX42R_GetOutputMode handle=[0-9]* -> 0 mode=1$'; then
  ok "Connect in the window found the mode the command line set"
else
  fail "Connect did not read mode 1 set by qmx42r-demo; call log: '$(log_text)'"
fi
if qmx42r_settled_screenshot "$out/package-demo.png" "$patience"; then
  echo "screenshot: $out/package-demo.png"
else
  fail "the screen did not settle after Connect"
fi

if ! qmx42r_end_with_escape "$wid" "$pid" "$patience"; then
  fail "the tool did not end after Escape"
else
  code=0
  wait "$pid" || code=$?
  pid=
  if [ "$code" -eq 0 ]; then ok "the tool ended cleanly on Escape"; else fail "the tool ended with exit code $code"; fi
fi
cat "$out/package-demo.log"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installed package failed" >&2
  exit 1
fi
echo "the installed package passed every check"
