#!/usr/bin/env bash
# The Windows setup program under Wine, in a Wine prefix of its own made
# anew, on the X server of the test run:
#   1. silent install (/S) into the default folder: exactly the zip's files and
#      the uninstaller are there, the entry under installed apps has its
#      name, version, publisher, icon, size and (quiet) uninstall strings,
#      both Start menu shortcuts exist, and the folder is on the system PATH
#      once;
#   2. qmx42r.exe of the installation does not find the simulated units (exit
#      4), and the demo launcher's window opens on them, with its About box;
#   3. the same version installed again over it: the same files, PATH entry
#      still once;
#   4. the quiet uninstall string: nothing of it is left (files, folder, entry,
#      shortcuts, PATH exactly as before the install);
#   5. /D= another folder, where the user then adds a file: after uninstalling,
#      only that file and its folder are left.
# Usage: windows_installer_test.sh SETUP ZIP WINE_RUNNER ARTEFACT_DIR VERSION BITS
# BITS (64 or 32) is the setup program's: the Wine prefix is a 64-bit
# Windows, where a 32-bit program goes to "Program Files (x86)".
set -euo pipefail
setup=$1
zip=$2
runner=$3
out=$4
version=$5
case "${6:-64}" in
  64) programs='Program Files' ;;
  32) programs='Program Files (x86)' ;;
  *) echo "BITS is 64 or 32, not '$6'" >&2; exit 2 ;;
esac
installed="C:\\$programs\\QMX42R Tool"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY is unset): run the Windows tests under xvfb-run" >&2; exit 1; }

export QMX42R_WINE_PREFIX_NAME=installer QMX42R_WINE_BARE_PATH=1
# Shortcuts must not become menu entries of this machine's desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
prefix=$("$runner" --prefix)
"$runner" --stop
rm -rf "$prefix" "$prefix.ready"
work=$(mktemp -d)
trap '"$runner" --stop; rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
run() { "$runner" "$@" </dev/null; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QMX42R Tool'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
# A registry value as `reg query` prints it (empty when there is none).
value() { run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//Ip"; }
system_path() { value "$environment" Path; }
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QMX42R Tool"
# The files of a folder, relative to it, sorted.
files_of() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

unzip -q "$zip" -d "$work/zip"
expected=$( (files_of "$work/zip"/*/; echo uninstall.exe) | LC_ALL=C sort)

# Waits until the uninstaller (which runs from a copy of itself, so the
# command that starts it returns at once) has removed the entry.
wait_uninstalled() {
  for _ in $(seq 1 120); do
    [ -z "$(value "$key" DisplayName)" ] && [ ! -e "$1/uninstall.exe" ] && return 0
    sleep 0.5
  done
  fail "the uninstaller did not finish within a minute"
}

run wineboot --init >/dev/null 2>&1 || true
path_before=$(system_path)
[ -n "$path_before" ] || fail "the new prefix has no system PATH to compare with"

echo "--- silent install into the default folder"
started=$SECONDS
run "Z:$setup" /S || fail "the silent install ended with $?"
echo "installed in $((SECONDS - started)) s"
folder="$prefix/drive_c/$programs/QMX42R Tool"
[ -d "$folder" ] || fail "nothing in $folder"
diff <(echo "$expected") <(files_of "$folder") || fail "the installed files differ from the zip's (above)"
for name in DisplayName Publisher; do
  [ "$(value "$key" $name)" = "QMX42R Tool" ] || fail "$name is '$(value "$key" $name)'"
done
[ "$(value "$key" DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(value "$key" DisplayVersion)'"
[ "$(value "$key" DisplayIcon)" = "$installed\\qmx42r-tool.exe,0" ] ||
  fail "DisplayIcon is '$(value "$key" DisplayIcon)'"
[ "$(value "$key" UninstallString)" = "\"$installed\\uninstall.exe\"" ] ||
  fail "UninstallString is '$(value "$key" UninstallString)'"
quiet=$(value "$key" QuietUninstallString)
[ "$quiet" = "\"$installed\\uninstall.exe\" /S" ] || fail "QuietUninstallString is '$quiet'"
size=$(value "$key" EstimatedSize)
kib=$(du -sk "$folder" | cut -f1)
[ -n "$size" ] && [ $((size)) -gt $((kib / 2)) ] && [ $((size)) -le $((kib * 2)) ] ||
  fail "EstimatedSize is '$size' for $kib KiB installed"
[ -f "$menu/QMX42R Tool.lnk" ] || fail "no Start menu shortcut for the window"
[ -f "$menu/QMX42R Tool (simulated units).lnk" ] || fail "no Start menu shortcut for the simulated units"
[ "$(system_path)" = "$path_before;$installed" ] || fail "the system PATH is '$(system_path)'"
echo "files, entry (size $((size)) KiB), shortcuts and PATH as expected"

echo "--- the installed programs"
set +e
listed=$(run "$installed\\qmx42r.exe" list 2>&1)
code=$?
set -e
[ "$code" -eq 4 ] || fail "qmx42r list of the installation ended with $code: $listed"
case "$listed" in *"QMX-42Rがインストールできていません"*) ;; *) fail "qmx42r list said: $listed" ;; esac
echo "qmx42r.exe does not find the simulated units: $listed"
"$here/../smoke/wine_window_checks.sh" "$runner" "$out" installed-demo "$work/calls.log" \
  "$installed\\qmx42r-demo.exe" || fail "the demo's window (above)"

echo "--- the same version again over it"
run "Z:$setup" /S || fail "installing again ended with $?"
diff <(echo "$expected") <(files_of "$folder") || fail "after installing again the files differ (above)"
[ "$(system_path)" = "$path_before;$installed" ] ||
  fail "after installing again the system PATH is '$(system_path)'"

echo "--- the quiet uninstall string"
run "$installed\\uninstall.exe" /S || fail "the uninstaller ended with $?"
wait_uninstalled "$folder"
[ ! -e "$folder" ] || fail "left after uninstalling: $(cd "$folder" && find . | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start menu folder is left: $(ls "$menu")"
! run reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is left"
[ "$(system_path)" = "$path_before" ] || fail "the system PATH is '$(system_path)' after uninstalling"
echo "nothing left"

echo "--- /D= another folder, with a file of the user's"
other='C:\LabTools\QMX42R'
run "Z:$setup" /S "/D=$other" || fail "installing into $other ended with $?"
folder="$prefix/drive_c/LabTools/QMX42R"
diff <(echo "$expected") <(files_of "$folder") || fail "the files in $other differ (above)"
[ "$(system_path)" = "$path_before;$other" ] || fail "the system PATH is '$(system_path)'"
echo "the maker's library" >"$folder/QMX42R.dll"
run "$other\\uninstall.exe" /S || fail "the uninstaller ended with $?"
wait_uninstalled "$folder"
[ "$(files_of "$folder")" = QMX42R.dll ] || fail "left in $other: $(files_of "$folder" | tr '\n' ' ')"
[ "$(system_path)" = "$path_before" ] || fail "the system PATH is '$(system_path)' after uninstalling"
echo "only the user's file is left"
