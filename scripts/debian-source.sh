#!/usr/bin/env bash
# Fetches one version of a Debian source package from the machine's own
# Debian mirrors and unpacks it with its Debian patches applied.
#
#   scripts/debian-source.sh PACKAGE VERSION DEST LOG
#
# DEST must not exist yet; it holds the unpacked tree when this succeeds.
# apt's and dpkg-source's output goes to LOG; on failure its end is shown and
# the exit status is non-zero. The system's apt configuration and package
# lists are left exactly as they were: a private deb-src list, made from the
# machine's own Debian sources, with its own lists and cache folders.
set -euo pipefail

[ $# = 4 ] || { echo "usage: scripts/debian-source.sh PACKAGE VERSION DEST LOG" >&2; exit 2; }
package=$1 version=$2 dest=$3 log=$4

die() { tail -20 "$log" >&2 2>/dev/null || true; echo "debian-source: error: $*" >&2; exit 1; }

[ ! -e "$dest" ] || die "$dest exists already"
command -v dpkg-source >/dev/null || die "dpkg-source is missing (Debian package dpkg-dev)"
: >"$log"

# Run as root, apt downloads as its own unprivileged user, which cannot reach
# a folder in root's home: the lists and the download go to a folder of their
# own that it can write, and the files are taken from there.
fetch="$(mktemp -d "${TMPDIR:-/tmp}/qmx42r-source.XXXXXX")"
trap 'rm -rf "$fetch"' EXIT
mkdir -p "$fetch/apt" "$fetch/lists/partial" "$fetch/cache/archives/partial" "$fetch/download"

sources="$fetch/apt/sources.list"
: >"$sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]\+\(.*debian.*\)$/deb-src \1/p' "$f" >>"$sources"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  grep -qi 'debian' "$f" || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$fetch/apt/$(basename "$f")"
done
if [ "$(id -u)" = 0 ] && id -u _apt >/dev/null 2>&1; then
  chmod 755 "$fetch"
  chown -R _apt "$fetch/lists" "$fetch/cache" "$fetch/download"
fi
apt_private=(
  -o "Dir::Etc::SourceList=$sources"
  -o "Dir::Etc::SourceParts=$fetch/apt"
  -o "Dir::State::Lists=$fetch/lists"
  -o "Dir::Cache=$fetch/cache"
)
apt-get -q "${apt_private[@]}" update >>"$log" 2>&1 ||
  die "apt-get update with the private source list failed"
(cd "$fetch/download" && apt-get -q "${apt_private[@]}" source --download-only "$package=$version") \
  >>"$log" 2>&1 || die "could not fetch the $package $version source package"
dsc="$(ls "$fetch/download/${package}_"*.dsc)"
mkdir -p "$(dirname "$dest")"
dpkg-source -x "$dsc" "$dest" >>"$log" 2>&1 || die "dpkg-source could not unpack $dsc"
