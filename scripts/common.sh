# Shared by scripts/run and scripts/test: install what is missing, configure
# and build. Source it; it defines functions only.

QMX42R_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build, the tests, the simulated-unit demo and the
# Debian package of the tool (scripts/package) need.
QMX42R_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic locales
  xvfb xauth xdotool x11-utils imagemagick
  dpkg-dev lintian desktop-file-utils librsvg2-bin man-db file
)

qmx42r_install_packages() {
  local missing=()
  local pkg
  for pkg in "${QMX42R_PACKAGES[@]}"; do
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

# qmx42r_configure BUILD_DIR [cmake options...]
qmx42r_configure() {
  local dir="$1"
  shift
  cmake -S "$QMX42R_ROOT" -B "$dir" -G Ninja "$@" || return 1
}

# qmx42r_build BUILD_DIR [cmake options...]: configure, then build everything.
qmx42r_build() {
  qmx42r_configure "$@" || return 1
  cmake --build "$1" --parallel "$(nproc)" || return 1
}
