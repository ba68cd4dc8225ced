#!/bin/sh
# Makes an import library for the 32-bit simulated DLL from the stdcall
# symbols its object defines (_QMX42R_Open@4, ...): a program that calls the
# entry points through other argument sizes or another convention finds no
# symbol to link against. The names imported are the bare ones the DLL
# exports (dlltool -k takes the @N off).
#   stdcall_import_library.sh NM DLLTOOL OBJECT DLL_NAME OUTPUT
set -eu
nm=$1 dlltool=$2 object=$3 dll=$4 output=$5
def="$output.def"
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  "$nm" "$object" | awk '$2 == "T" && $3 ~ /^_QMX42R_[A-Za-z]+@[0-9]+$/ {print substr($3, 2)}'
} >"$def"
"$dlltool" -k -d "$def" -l "$output"
