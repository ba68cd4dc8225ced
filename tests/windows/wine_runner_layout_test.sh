#!/bin/sh
# The Wine runner starts Wine with the address space laid out without
# randomization: its prefix's set-up, its services and the program itself;
# and where the machine refuses that, the program runs all the same. Run
# against a stand-in for Wine, with the runner written from its template as
# CMake writes it.
#
#   wine_runner_layout_test.sh TEMPLATE
set -eu
[ $# = 1 ] || { echo "usage: wine_runner_layout_test.sh TEMPLATE" >&2; exit 2; }
template=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qmx42r-runner-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The stand-in for Wine notes each start's first argument and its
# personality (the kernel's ADDR_NO_RANDOMIZE is 0x0040000), makes what the
# runner looks for in a new prefix, and then acts as the program: a line on
# each output, status 3.
cat >"$work/wine" <<'FAKE'
#!/bin/sh
read -r personality </proc/self/personality
echo "$1 $personality" >>"$STARTS"
case "$1" in
  wineboot) mkdir -p "$WINEPREFIX" && : >"$WINEPREFIX/system.reg"; exit 0 ;;
  regedit | cmd.exe) exit 0 ;;
esac
echo "output of $*"
echo "error output of $*" >&2
exit 3
FAKE
# The stand-in for the wineserver: none is running, so -p starts one.
printf '#!/bin/sh\nexit 0\n' >"$work/wineserver"
# A setarch that the machine refuses, as a container's seccomp filter does.
mkdir "$work/refusing"
printf '#!/bin/sh\necho "setarch: failed to set personality: Operation not permitted" >&2\nexit 1\n' \
  >"$work/refusing/setarch"
chmod +x "$work/wine" "$work/wineserver" "$work/refusing/setarch"
sed -e "s#@QMX42R_WINE_PREFIX@#$work/prefix#" -e "s#@QMX42R_WINEPATH@##" -e "s#@QMX42R_WINE_PREFIX_CACHE@##" \
  -e "s#@QMX42R_WINE_LOADER@#$work/wine#" -e "s#@QMX42R_WINE_SETUP_LOADER@#$work/wine#" \
  -e "s#@QMX42R_WINESERVER@#$work/wineserver#" "$template" >"$work/run"
chmod +x "$work/run"
if grep -n '@[A-Z_0-9]*@' "$work/run"; then
  echo "FAIL: the template has a setting this test does not fill in" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

# check NAME PATH_PREFIX WANT_RANDOMIZED: a first start in a new prefix
# (set-up, services, program), with PATH_PREFIX before the PATH; each start
# must have address randomization off (no) or as the machine has it (yes).
check() {
  name=$1 path_prefix=$2 randomized=$3
  failures_before=$failures
  rm -rf "$work/prefix" "$work/prefix".* "$work/starts"
  status=0
  PATH="$path_prefix$PATH" STARTS="$work/starts" "$work/run" test.exe --a b \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" = 3 ] || fail "$name: the runner's status is $status, not the program's 3"
  grep -qxF "output of test.exe --a b" "$work/out" || fail "$name: the program's output did not come through"
  grep -qxF "error output of test.exe --a b" "$work/err" || fail "$name: the program's error output did not come through"
  firsts=$(cut -d' ' -f1 "$work/starts" | tr '\n' ' ')
  [ "$firsts" = "wineboot regedit cmd.exe test.exe " ] || fail "$name: Wine was started for: $firsts"
  while read -r first personality; do
    if [ $((0x$personality & 0x0040000)) != 0 ]; then off=no; else off=yes; fi
    [ "$off" = "$randomized" ] || fail "$name: $first started with personality $personality"
  done <"$work/starts"
  [ "$failures" != "$failures_before" ] || echo "ok   $name"
}
read -r own </proc/self/personality
if [ $((0x$own & 0x0040000)) != 0 ]; then
  echo "FAIL: this test itself runs without address randomization, so it cannot tell" >&2
  exit 1
fi
check "every start of Wine is laid out without randomization" "" no
check "where the machine refuses that, the program runs all the same" "$work/refusing:" yes
[ "$failures" = 0 ] || exit 1
