#!/usr/bin/env bash
# Start-up to first paint: the tool against the simulated units and an empty
# Qt window program, each started RUNS times in turn under one virtual X
# server. A program prints the wall-clock time of its first paint (the tool
# only when QMX42R_REPORT_FIRST_PAINT is set); the time from just before its
# start to that paint is its start-up time. Prints the first (cold) run of
# each separately, the medians of the rest and the ratio tool / empty.
# Usage: startup_first_paint.sh TOOL EMPTY_WINDOW SIM_DIR [RUNS]
set -euo pipefail
if [ -z "${QMX42R_BENCH_INNER:-}" ]; then
  export QMX42R_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x900x24 -nolisten tcp" "$0" "$@"
fi

tool=$1
empty=$2
simdir=$3
runs=${4:-11}
export LD_LIBRARY_PATH="$simdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QT_QPA_PLATFORM=xcb
export QMX42R_REPORT_FIRST_PAINT=1
unset QT_QPA_PLATFORMTHEME
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One start: prints milliseconds from start to first paint.
one() {
  : >"$log"
  local start pid paint=""
  start=$(date +%s%N)
  "$1" 2>"$log" >/dev/null &
  pid=$!
  for _ in $(seq 1 300); do
    paint=$(sed -n 's/^first-paint-ns \([0-9]*\)$/\1/p' "$log")
    [ -n "$paint" ] && break
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$paint" ] || { echo "no first paint from $1" >&2; exit 1; }
  echo $(( (paint - start) / 1000 ))  # microseconds
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }
ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u/1000}'; }

tool_cold=$(one "$tool")
empty_cold=$(one "$empty")
tool_runs=()
empty_runs=()
for _ in $(seq 2 "$runs"); do
  tool_runs+=("$(one "$tool")")
  empty_runs+=("$(one "$empty")")
done
tool_median=$(printf '%s\n' "${tool_runs[@]}" | median)
empty_median=$(printf '%s\n' "${empty_runs[@]}" | median)

echo "first (cold) run: tool $(ms "$tool_cold") ms, empty window $(ms "$empty_cold") ms"
echo "median of $((runs - 1)) runs: tool $(ms "$tool_median") ms, empty window $(ms "$empty_median") ms"
awk -v t="$tool_median" -v e="$empty_median" 'BEGIN {printf "ratio tool / empty window: %.2f (limit 1.50)\n", t/e}'
