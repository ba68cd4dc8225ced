#!/bin/sh
# The Wine runner tries a test case's program again only when Wine lost its
# start: it ended in failure without writing a byte. Run against a stand-in
# for Wine that loses the first N starts, with the runner written from its
# template as CMake writes it.
#
#   wine_runner_retry_test.sh TEMPLATE
set -eu
[ $# = 1 ] || { echo "usage: wine_runner_retry_test.sh TEMPLATE" >&2; exit 2; }
template=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qmx42r-runner-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The stand-in for Wine: counts its starts; ends the first $LOSE of them at
# once with status $LOST (1 where Wine lost the start), or, with $HANG set,
# waits silently to be ended and then ends with $LOST; then writes a line on
# each output and ends with $STATUS.
cat >"$work/wine" <<'FAKE'
#!/bin/sh
count=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$count" >"$COUNT"
if [ "$count" -le "$LOSE" ]; then
  if [ -n "$HANG" ]; then
    trap 'kill "$sleeper"; exit "$LOST"' TERM
    sleep 60 &
    sleeper=$!
    wait
  fi
  exit "$LOST"
fi
echo "Running main() of $*"
echo "a note on error output" >&2
exit "$STATUS"
FAKE
# The stand-in for the wineserver: one is always running already.
printf '#!/bin/sh\ncase "$1" in -p*) exit 1 ;; esac\nexit 0\n' >"$work/wineserver"
chmod +x "$work/wine" "$work/wineserver"
mkdir -p "$work/prefix"
: >"$work/prefix/.qmx42r-ready"
sed -e "s#@QMX42R_WINE_PREFIX@#$work/prefix#" -e "s#@QMX42R_WINEPATH@##" -e "s#@QMX42R_WINE_PREFIX_CACHE@##" \
  -e "s#@QMX42R_WINE_LOADER@#$work/wine#" -e "s#@QMX42R_WINE_SETUP_LOADER@#$work/wine#" \
  -e "s#@QMX42R_WINESERVER@#$work/wineserver#" "$template" >"$work/run"
chmod +x "$work/run"
if grep -n '@[A-Z_0-9]*@' "$work/run"; then
  echo "FAIL: the template has a setting this test does not fill in" >&2
  exit 1
fi

failures=0
# check NAME LOSE LOST HANG STATUS ARGS: the stand-in loses LOSE starts with
# status LOST (or hangs, and the runner gets a TERM), then ends with STATUS;
# then WANT_STATUS WANT_STARTS WANT_RETRIES: the runner's status, the starts
# made and the retry lines it must come back with.
check() {
  name=$1 lose=$2 lost=$3 hang=$4 program_status=$5 args=$6 want_status=$7 want_starts=$8 want_retries=$9
  rm -f "$work/count"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  COUNT="$work/count" LOSE=$lose LOST=$lost HANG=$hang STATUS=$program_status "$work/run" test.exe $args \
    >"$work/out" 2>"$work/err" </dev/null &
  runner=$!
  if [ -n "$hang" ]; then
    while [ ! -s "$work/count" ]; do sleep 0.1; done
    sleep 0.5
    kill -TERM "$runner"
  fi
  status=0
  wait "$runner" || status=$?
  starts=$(cat "$work/count")
  retries=$(grep -c '^wine_run: test.exe ended with status 1 before writing anything (try [12] of 3); starting it again$' \
    "$work/err" || true)
  if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] || [ "$retries" != "$want_retries" ]; then
    echo "FAIL $name: status $status starts $starts retry lines $retries," \
      "wanted $want_status $want_starts $want_retries; error output:" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
    return
  fi
  # Whatever the program wrote comes out on the output it was written to.
  if [ "$starts" -gt "$lose" ]; then
    grep -qxF "Running main() of test.exe $args" "$work/out" && grep -qxF "a note on error output" "$work/err" || {
      echo "FAIL $name: the program's output did not come through as written" >&2
      failures=$((failures + 1))
      return
    }
  fi
  echo "ok   $name"
}
case=--gtest_filter=A.B
#     name                                                     lose lost hang status args  status starts retries
check "a test case lost once runs the second time"             1    1    ""   0      "$case" 0    2      1
check "a test case lost twice runs the third time"             2    1    ""   0      "$case" 0    3      2
check "a test case lost three times fails"                     9    1    ""   0      "$case" 1    3      2
check "a test case that wrote and failed is not tried again"   0    1    ""   3      "$case" 3    1      0
check "a test case passes on its first start"                  0    1    ""   0      "$case --gtest_also_run_disabled_tests" 0 1 0
check "a silent crash is not tried again"                      1    5    ""   0      "$case" 5    1      0
check "a start ended by the time limit is not tried again"     1    1    yes  0      "$case" 1    1      0
check "another program lost is not tried again"                1    1    ""   0      "--serial 42002 output 2.5" 1 1 0
[ "$failures" = 0 ] || exit 1
