#!/usr/bin/env bash
# qmx42r.exe from the Windows zip, as an operator runs it: the zip unpacked
# into an empty folder, the simulated units copied next to the program, and
# none of the build's folders on its PATH. Five runs, each a Wine process of
# its own (which under an emulated 32-bit Wine costs most of a minute, so
# each run checks as much as it can):
#   list                        the three units, one a line, exit 0
#   run FILE --mode pc ...      to its end, exit 0
#   --json status               the unit after that run, from the state file
#   output 2.5                  refused by the unit (it is in PC start mode):
#                               the window's text, the call and its code, exit 1
#   list, with a device library of the other architecture in the folder:
#                               which package fits, exit 4
# Usage: cli_from_zip_wine.sh ZIP WINE_RUNNER OTHER_BITNESS_LIBRARY BITS
# (BITS: 32 or 64, this zip's programs)
set -euo pipefail
zip=$1
runner=$(realpath "$2")
other=$3
bits=$4
case "$bits" in
  32) other_bits=64 ;;
  64) other_bits=32 ;;
  *) echo "BITS is 32 or 64" >&2; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
cp "$folder"/simulated-units/*.dll "$folder/"
printf '1.0\n-2.0\n3.25\n' >"$work/steps.csv"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# cli NAME ARGS...: runs qmx42r.exe in the unpacked folder; its output goes
# to $work/NAME.out and .err (carriage returns removed), its code to $code.
cli() {
  local name=$1
  shift
  code=0
  (cd "$folder" && QMX42R_WINE_BARE_PATH=1 QMX42R_SIM_STATE="Z:$work/units.state" \
    "$runner" ./qmx42r.exe "$@" </dev/null >"$work/$name.out.raw" 2>"$work/$name.err.raw") || code=$?
  tr -d '\r' <"$work/$name.out.raw" >"$work/$name.out"
  tr -d '\r' <"$work/$name.err.raw" >"$work/$name.err"
  echo "qmx42r $* -> exit $code"
}
expect_code() {
  [ "$code" = "$2" ] || { fail "$1: exit $code, expected $2"; cat "$work/$1.out" "$work/$1.err" >&2; }
}
expect_text() {
  local stream="standard output"
  [ "$2" = out ] || stream="standard error"
  grep -qF -- "$3" "$work/$1.$2" || { fail "$1: its $stream lacks '$3'"; cat "$work/$1.$2" >&2; }
}

cli list list
expect_code list 0
[ "$(cat "$work/list.out")" = "$(printf '42001\n42002\n42003')" ] ||
  { fail "list printed something else"; cat "$work/list.out" >&2; }

cli run --serial 42002 run "Z:$work/steps.csv" --mode pc --steptime 1
expect_code run 0
expect_text run out "step 3/3"

cli status --serial 42002 --json status
expect_code status 0
/usr/bin/python3 - "$work/status.out" <<'PY' || fail "status --json does not describe the unit after the run"
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    status = json.load(f)
print("status --json:", json.dumps(status, ensure_ascii=False))
assert status["command"] == "status" and status["ok"] is True, status
assert status["serial"] == 42002, status
assert status["steps"] == 3, status
assert status["stepTimeMs"] == 1, status
assert status["statusName"] == "Ready" and status["modeKeyword"] == "pc", status
PY

cli refused --serial 42002 output 2.5
expect_code refused 1
expect_text refused err "qmx42r output: 実行エラーが発生しました (QMX42R_DirectOutput, result code 7)"

cp "$other" "$folder/QMX42R.dll"
cli bitness list
expect_code bitness 4
expect_text bitness err \
  "qmx42r list: QMX-42Rがインストールできていません: QMX42R.dll is a $other_bits-bit library; this program is $bits-bit: use the $other_bits-bit package ("

[ "$failures" = 0 ] || exit 1
echo "qmx42r.exe from the zip: all five runs as expected"
