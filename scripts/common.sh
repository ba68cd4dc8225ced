# Shared by scripts/run, scripts/test and scripts/fuzz: install what is
# missing, configure and build. Source it; it defines functions only.

QMX42R_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build, the tests, the simulated-unit demo and the
# Debian package of the tool (scripts/package) need. The instrument server's
# tests drive it with lab software from Debian (PyVISA, PyMeasure, lxi-tools);
# systemd is there for systemd-analyze, which checks the packaged service.
QMX42R_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev hyperfine
  fonts-ipafont-gothic locales
  xvfb xauth xdotool x11-utils imagemagick
  clang libclang-rt-14-dev
  dpkg-dev lintian desktop-file-utils librsvg2-bin man-db file help2man
  libasio-dev python3 python3-pyvisa python3-pyvisa-py python3-pymeasure lxi-tools systemd
  ccache
)

# What the Windows legs of scripts/test add: the mingw-w64 compilers (posix
# threads), Wine, GoogleTest's source and dpkg-source (for building Qt and
# GoogleTest for Windows), fonts for the window under Wine, zip and unzip,
# and NSIS for the setup programs (7-Zip reads them back for their test).
QMX42R_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine64 googletest dpkg-dev fonts-dejavu-core zip unzip nsis p7zip-full
)

# qmx42r_install_packages [ARRAY_NAME]: installs what is missing of the named
# package list (default QMX42R_PACKAGES).
qmx42r_install_packages() {
  local -n wanted="${1:-QMX42R_PACKAGES}"
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}) and run again." >&2
      return 1
    fi
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" || return 1
}

# The compiler cache every build of these scripts goes through: a new clone,
# a cleaned build folder or another build of the same sources compiles only
# what changed since a run that compiled it. It lives outside the clone
# (QMX42R_CCACHE_DIR, by default ${XDG_CACHE_HOME:-$HOME/.cache}/qmx42r/ccache),
# and paths under the clone are hashed relative to it, so that clones in
# other folders share it. The settings travel with the launcher into the
# build folder, so a build run later by hand uses the same cache.
# QMX42R_CCACHE=off builds without it.
qmx42r_compiler_cache_options() {
  [ "${QMX42R_CCACHE:-on}" != off ] && command -v ccache >/dev/null 2>&1 || return 0
  local dir="${QMX42R_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qmx42r/ccache}"
  mkdir -p "$dir" || return 0
  [ -f "$dir/ccache.conf" ] || CCACHE_DIR="$dir" ccache --max-size=10G >/dev/null
  local launcher="/usr/bin/env;CCACHE_DIR=$dir;CCACHE_BASEDIR=$QMX42R_ROOT;CCACHE_NOHASHDIR=true;ccache"
  printf '%s\n' "-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
}

# qmx42r_configure BUILD_DIR [cmake options...]
qmx42r_configure() {
  local dir="$1"
  shift
  local cache_options
  mapfile -t cache_options < <(qmx42r_compiler_cache_options)
  cmake -S "$QMX42R_ROOT" -B "$dir" -G Ninja "${cache_options[@]}" "$@" || return 1
}

# qmx42r_build BUILD_DIR [cmake options...]: configure, then build everything.
qmx42r_build() {
  qmx42r_configure "$@" || return 1
  cmake --build "$1" --parallel "$(nproc)" || return 1
}

# The fuzz targets (tests/fuzz) and where their files live.
QMX42R_FUZZ_TARGETS=(step_file_reader numeric_text sim_settings scpi_session)

# qmx42r_build_fuzz BUILD_DIR: the fuzz build of its own, with clang and
# libFuzzer, holding only the rooms the targets use.
qmx42r_build_fuzz() {
  local dir="$1"
  qmx42r_configure "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQMX42R_BUILD_FUZZ=ON \
    || return 1
  cmake --build "$dir" --parallel "$(nproc)" --target qmx42r_fuzz_targets || return 1
}

# qmx42r_run_fuzz BUILD_DIR TARGET CORPUS_DIR LOG [libFuzzer options...]: runs
# one target from its seeds (tests/fuzz/corpus/TARGET) and CORPUS_DIR, where
# the inputs it finds are kept; an input that fails is saved in
# BUILD_DIR/findings/TARGET/. Exits non-zero on any crash, sanitizer report
# or model mismatch.
qmx42r_run_fuzz() {
  local dir="$1" target="$2" corpus="$3" log="$4"
  shift 4
  local fuzz="$QMX42R_ROOT/tests/fuzz"
  local findings="$dir/findings/$target"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  local options=(-artifact_prefix="$findings/" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096)
  [ -f "$fuzz/$target.dict" ] && options+=(-dict="$fuzz/$target.dict")
  # A step file laid across the 1 MiB window costs ten times a small one:
  # let the fuzzer spend its time on inputs in proportion to their speed.
  [ "$target" = step_file_reader ] && options+=(-entropic_scale_per_exec_time=1)
  # The step file reader takes a 1 MiB window from the heap for every read;
  # zeroing AddressSanitizer's shadow of it by writing rather than by
  # remapping saves most of that allocation's page faults.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}clear_shadow_mmap_threshold=16777216" \
    "$dir/tests/fuzz/fuzz_$target" "${options[@]}" "$@" "$corpus" "$fuzz/corpus/$target" >"$log" 2>&1
}

# qmx42r_fuzz_ci_runs TARGET: executions of TARGET in each run of scripts/test
# (the step file reader's million takes a minute and a half on one idle core).
qmx42r_fuzz_ci_runs() {
  case "$1" in
    step_file_reader) echo 1000000 ;;
    numeric_text) echo 300000 ;;
    sim_settings) echo 150000 ;;
    *) echo 30000 ;;
  esac
}

# qmx42r_fuzz_corpus TARGET: the folder of the corpus that grows from run to
# run, outside the clone so that a new clone or a cleaned build goes on from
# it: $QMX42R_FUZZ_CORPUS/TARGET, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/qmx42r/fuzz-corpus/TARGET. A new one is
# seeded from the repository's minimised corpus (tests/fuzz/corpus/TARGET).
qmx42r_fuzz_corpus() {
  local base="${QMX42R_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/qmx42r/fuzz-corpus}"
  local dir="$base/$1"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir" || return 1
    cp -pR "$QMX42R_ROOT/tests/fuzz/corpus/$1/." "$dir/" || return 1
  fi
  echo "$dir"
}

# qmx42r_corpus_size DIR: "N inputs, K KiB".
qmx42r_corpus_size() {
  echo "$(find "$1" -type f | wc -l) inputs, $(du -sk --apparent-size "$1" | cut -f1) KiB"
}

# qmx42r_fuzz_summary TARGET LOG [CORPUS_SIZE_BEFORE CORPUS_DIR]: one line of
# figures from a run's log, and how the corpus it grew changed.
qmx42r_fuzz_summary() {
  local target="$1" log="$2" before="${3:-}" corpus="${4:-}"
  local runs rate cov
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 |
    sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/')"
  printf '%-18s %12s executions  %8s exec/s  %s' "$target" "${runs:-?}" "${rate:-?}" "${cov:-?}"
  if [ -n "$corpus" ]; then
    printf '  corpus: %s -> %s (%s)' "$before" "$(qmx42r_corpus_size "$corpus")" "$corpus"
  fi
  printf '\n'
}

# The X server the Windows legs run Wine on.
QMX42R_XVFB_SCREEN="-screen 0 1024x900x24 -nolisten tcp"

# qmx42r_wine_prefix BUILD_DIR: makes the Windows build's Wine prefix (or
# copies it from the cache of finished ones), on an X server of its own, and
# ends its programs again; the tests then find it made, outside their time
# limits. It runs beside the Linux tests, whose X servers take the first free
# numbers from 99 on: its own comes from 500 on, so that the two never race
# for one number.
qmx42r_wine_prefix() {
  (cd "$1" && xvfb-run -n 500 -a -s "$QMX42R_XVFB_SCREEN" sh -c \
    'wine/run cmd.exe /c exit 0 </dev/null >/dev/null; made=$?; wine/run --stop; exit $made') && return 0
  echo "FAILED: the Wine prefix of $1 could not be made" >&2
  return 1
}
