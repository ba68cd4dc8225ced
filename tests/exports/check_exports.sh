#!/bin/sh
# Compares what a library exports, or what a program imports from one, with
# a list of names, and fails on any difference (a name missing, one too many,
# a decorated name such as QMX42R_Open@4).
#
#   check_exports.sh exports LIBRARY EXPECTED_LIST [OBJDUMP]
#   check_exports.sh imports PROGRAM FROM_DLL EXPECTED_LIST OBJDUMP
#   check_exports.sh lookups EXPECTED_LIST OBJECT...
#
# exports: a shared object's dynamic symbols (nm -D) or a DLL's export table
# (OBJDUMP -p). imports: the names PROGRAM imports from FROM_DLL. lookups: the
# entry-point names written in the binding's objects (the names it asks the
# loader for), compared with the list's QMX42R_ names.
set -eu
mode=$1
shift
actual=$(mktemp)
wanted=$(mktemp)
trap 'rm -f "$actual" "$wanted"' EXIT

case "$mode" in
exports)
  library=$1 list=$2 objdump=${3:-}
  sort "$list" >"$wanted"
  case "$library" in
  *.dll)
    # The lines after "[Ordinal/Name Pointer] Table" up to the blank line.
    "$objdump" -p "$library" |
      awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' |
      sort >"$actual"
    ;;
  *)
    nm -D --defined-only --format=posix "$library" | awk '$2 ~ /^[TtWiDdBb]$/ {print $1}' | sort >"$actual"
    ;;
  esac
  ;;
imports)
  program=$1 dll=$2 list=$3 objdump=$4
  grep '^QMX42R_' "$list" | sort >"$wanted"
  # The name table under "DLL Name: <dll>", up to the blank line.
  "$objdump" -p "$program" |
    awk -v dll="$dll" '$0 ~ "DLL Name: " dll "$" {on = 1; next}
                       on && NF == 0 && seen {on = 0}
                       on && $NF ~ /^QMX42R_/ {print $NF; seen = 1}' |
    sort >"$actual"
  ;;
lookups)
  list=$1
  shift
  grep '^QMX42R_' "$list" | sort >"$wanted"
  strings -a "$@" | grep -x 'QMX42R_[A-Za-z]*' | sort -u >"$actual"
  ;;
*)
  echo "check_exports.sh: unknown mode '$mode'" >&2
  exit 2
  ;;
esac

if ! diff -u "$wanted" "$actual"; then
  echo "FAILED: the names above differ (- expected, + found)" >&2
  exit 1
fi
echo "$(wc -l <"$actual") names, as expected:"
tr '\n' ' ' <"$actual"
echo
