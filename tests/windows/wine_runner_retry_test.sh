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

# The stand-in for Wine: counts its starts; loses the first $LOSE of them
# (status 1, nothing written); then writes a line on each output and ends
# with $STATUS.
cat >"$work/wine" <<'FAKE'
#!/bin/sh
count=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$count" >"$COUNT"
[ "$count" -gt "$LOSE" ] || exit 1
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
# case: starts lost, the program's status, arguments, then what must come
# back: the runner's status, the starts made, the retry lines.
check() {
  name=$1 lose=$2 program_status=$3 args=$4 want_status=$5 want_starts=$6 want_retries=$7
  rm -f "$work/count"
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  COUNT="$work/count" LOSE=$lose STATUS=$program_status "$work/run" test.exe $args \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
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
check "a test case lost once runs the second time" 1 0 "--gtest_filter=A.B" 0 2 1
check "a test case lost twice runs the third time" 2 0 "--gtest_filter=A.B" 0 3 2
check "a test case lost three times fails" 9 0 "--gtest_filter=A.B" 1 3 2
check "a test case that wrote and failed is not tried again" 0 3 "--gtest_filter=A.B" 3 1 0
check "a test case passes on its first start" 0 0 "--gtest_filter=A.B --gtest_also_run_disabled_tests" 0 1 0
check "another program lost is not tried again" 1 0 "--serial 42002 output 2.5" 1 1 0
[ "$failures" = 0 ] || exit 1
