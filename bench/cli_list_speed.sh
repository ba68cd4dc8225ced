#!/usr/bin/env bash
# `qmx42r list` as a whole process against a bare C program that loads the
# same device library by name and lists the units, both timed by hyperfine in
# one run (interleaved warm-up, then each RUNS times) against the simulated
# units. Prints hyperfine's table and the ratios qmx42r / baseline of the
# median and minimum wall times and of the mean CPU time (target: <= 1.3; on
# a machine busy with other work the CPU time is the steadier figure).
# Usage: cli_list_speed.sh QMX42R BASELINE SIM_DIR [RUNS]
set -euo pipefail
qmx42r=$1
baseline=$2
simdir=$3
runs=${4:-300}
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }
export LD_LIBRARY_PATH="$simdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
unset QMX42R_SIM_STATE QMX42R_SIM_LOG QMX42R_SIM_FAULTS
# Both must list the same units before they are timed.
diff <("$baseline") <("$qmx42r" list) >/dev/null || { echo "the two programs list different units" >&2; exit 1; }

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
hyperfine -N --warmup 30 --runs "$runs" --export-csv "$csv" \
  --command-name baseline "$baseline" --command-name "qmx42r list" "$qmx42r list"
# Columns: command, mean, stddev, median, user, system, min, max (seconds).
awk -F, 'NR == 2 { bmed = $4; bcpu = $5 + $6; bmin = $7 } NR == 3 { qmed = $4; qcpu = $5 + $6; qmin = $7 }
  END {
    printf "median wall time: baseline %.3f ms, qmx42r list %.3f ms, ratio %.2f\n", bmed * 1000, qmed * 1000, qmed / bmed
    printf "minimum wall time: baseline %.3f ms, qmx42r list %.3f ms, ratio %.2f\n", bmin * 1000, qmin * 1000, qmin / bmin
    printf "mean CPU time (user + system): baseline %.3f ms, qmx42r list %.3f ms, ratio %.2f\n", bcpu * 1000, qcpu * 1000, qcpu / bcpu
  }' "$csv"
