#!/usr/bin/env bash
# Start-up to the first whole frame: the tool against the simulated units and
# an empty Qt window program, each started RUNS times in turn under one
# virtual X server. With QMX42R_REPORT_FIRST_FRAME set, a program prints the
# wall-clock time at which its window's first frame, every control included,
# has been painted and taken by the X server, and the CPU time it has used by
# then. The time from just before its start to that frame is its start-up
# time. With PLAIN_DIALOG (the tool's window written as a plain Qt Widgets
# dialog) the three programs take turns. Prints the first (cold) run of each
# separately, then the medians and minimums of the rest and the ratios
# tool / empty window and tool / plain dialog; the CPU-time ratio is the
# steadier one on a machine busy with other work.
# Usage: startup_first_paint.sh TOOL EMPTY_WINDOW SIM_DIR [RUNS [PLAIN_DIALOG]]
set -euo pipefail
if [ -z "${QMX42R_BENCH_INNER:-}" ]; then
  export QMX42R_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x900x24 -nolisten tcp" "$0" "$@"
fi

tool=$1
empty=$2
simdir=$3
runs=${4:-11}
plain=${5:-}
export LD_LIBRARY_PATH="$simdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export QT_QPA_PLATFORM=xcb
export QMX42R_REPORT_FIRST_FRAME=1
unset QT_QPA_PLATFORMTHEME
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One start: prints "WALL CPU", microseconds from start to the first frame
# and of CPU time used by then.
one() {
  : >"$log"
  local start pid line=""
  start=$(date +%s%N)
  "$1" 2>"$log" >/dev/null &
  pid=$!
  for _ in $(seq 1 1500); do
    line=$(sed -n 's/^first-frame-ns \([0-9]*\) cpu-ns \([0-9]*\)$/\1 \2/p' "$log")
    [ -n "$line" ] && break
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$line" ] || { echo "no first frame from $1" >&2; exit 1; }
  set -- $line
  echo "$(( ($1 - start) / 1000 )) $(( $2 / 1000 ))"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }
minimum() { sort -n | head -n 1; }
ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u/1000}'; }
column() { printf '%s\n' "${@:2}" | cut -d' ' -f"$1"; }

read -r tool_cold tool_cold_cpu <<<"$(one "$tool")"
read -r empty_cold empty_cold_cpu <<<"$(one "$empty")"
[ -z "$plain" ] || read -r plain_cold plain_cold_cpu <<<"$(one "$plain")"
tool_runs=()
empty_runs=()
plain_runs=()
for _ in $(seq 2 "$runs"); do
  tool_runs+=("$(one "$tool")")
  empty_runs+=("$(one "$empty")")
  [ -z "$plain" ] || plain_runs+=("$(one "$plain")")
done

echo "first (cold) run: tool $(ms "$tool_cold") ms (CPU $(ms "$tool_cold_cpu") ms)," \
  "empty window $(ms "$empty_cold") ms (CPU $(ms "$empty_cold_cpu") ms)" \
  "${plain:+, plain dialog $(ms "$plain_cold") ms (CPU $(ms "$plain_cold_cpu") ms)}"
ratio() { awk -v t="$1" -v e="$2" 'BEGIN {printf "%.2f", t/e}'; }
for what in "wall clock:1" "CPU time:2"; do
  name=${what%%:*}
  field=${what##*:}
  for stat in median minimum; do
    t=$(column "$field" "${tool_runs[@]}" | $stat)
    e=$(column "$field" "${empty_runs[@]}" | $stat)
    printf '%-10s %-7s of %d runs: tool %7s ms, empty window %7s ms, ratio %s' "$name," "$stat" \
      "$((runs - 1))" "$(ms "$t")" "$(ms "$e")" "$(ratio "$t" "$e")"
    if [ -n "$plain" ]; then
      p=$(column "$field" "${plain_runs[@]}" | $stat)
      printf '; plain dialog %7s ms, ratio %s' "$(ms "$p")" "$(ratio "$t" "$p")"
    fi
    printf '\n'
  done
done
echo "goals: wall-clock ratio <= 1.15 against the empty window${plain:+, <= 1.05 against the plain dialog}"
