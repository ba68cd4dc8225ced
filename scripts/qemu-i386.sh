#!/usr/bin/env bash
# Builds the qemu-i386 that runs 32-bit Wine here when the kernel runs no
# 32-bit programs (scripts/wine32 registers it): Debian's own qemu source, the
# version of the machine's qemu-user package, with one patch
# (scripts/patches/qemu-i386-thread-tls.patch: without it every thread of a
# 32-bit Wine process but the newest runs with another thread's data, and a
# program that starts threads, as a Qt window does, soon dies). Only the
# 32-bit x86 user-mode emulator is built, statically linked, so that it runs
# in chroots too, and kept in a cache folder outside the source tree.
#
# Prints the path of the built qemu-i386 (the only line on standard output);
# progress goes to standard error. A later run with the same version, patch
# and options finds the finished build and returns at once. A folder without
# the completion mark (a build that stopped half-way) is never used.
#
#   scripts/qemu-i386.sh             build if needed, print the path
#   scripts/qemu-i386.sh --marker    print the version marker the build
#                                    carries in "qemu-i386 --version"
#   QMX42R_CACHE=/some/dir scripts/qemu-i386.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${QMX42R_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qmx42r}/qemu-i386"
patch_file="$root/scripts/patches/qemu-i386-thread-tls.patch"
# "qemu-i386 --version" of this build names it, so that scripts/wine32 can
# tell it from Debian's.
marker=qmx42r-thread-tls

log() { echo "qemu-i386: $*" >&2; }
die() { echo "qemu-i386: error: $*" >&2; exit 1; }

case "${1:-}" in
  '') ;;
  --marker) echo "$marker"; exit 0 ;;
  *) echo "usage: scripts/qemu-i386.sh [--marker]" >&2; exit 2 ;;
esac

version="$(dpkg-query -W -f='${source:Version}' qemu-user 2>/dev/null)" ||
  die "qemu-user is not installed; this build is of the same version as the machine's qemu-user"
[ -n "$version" ] || die "cannot read the source version of qemu-user"
compiler_version="$(gcc -dumpfullversion 2>/dev/null)" || die "gcc is missing"

# What the build is made of. Changing anything here changes the cache key.
options=(
  --target-list=i386-linux-user
  --static
  --disable-system
  --disable-tools
  --disable-docs
  --disable-werror
  --without-default-features
  "--with-pkgversion=$version $marker"
)
key="$(cat <(printf '%s\n' "$version" "$compiler_version" "${options[@]}") "$patch_file" |
  sha256sum | cut -c1-12)"
source "$root/scripts/build-cache.sh"
if build_cache_open "$cache" "$version" "$key"; then
  echo "$build_prefix/qemu-i386"
  exit 0
fi
prefix=$build_prefix

log "building qemu-i386 $version with the thread patch into $prefix"
started="$(date +%s)"
rm -rf "$prefix"
work="$cache/work"
rm -rf "$work"
mkdir -p "$work"
log "fetching the qemu $version source package"
"$root/scripts/debian-source.sh" qemu "$version" "$work/src" "$work/apt.log" ||
  die "could not fetch and unpack the qemu $version source package"
(cd "$work/src" && patch -p1 --forward --quiet) <"$patch_file" >>"$work/build.log" 2>&1 ||
  { tail -20 "$work/build.log" >&2; die "the thread patch does not apply to qemu $version"; }

log "configuring and building (log: $work/build.log)"
mkdir -p "$work/build"
if ! (cd "$work/build" && "$work/src/configure" "${options[@]}") >>"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  die "qemu's configure step failed; the whole log is $work/build.log"
fi
if ! ninja -C "$work/build" -j "$(nproc)" qemu-i386 >>"$work/build.log" 2>&1; then
  grep -m 20 -B 2 -A 10 'FAILED:' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2
  die "the qemu-i386 build failed; the whole log is $work/build.log"
fi
"$work/build/qemu-i386" --version | grep -q "$marker" ||
  die "the built qemu-i386 does not start or does not name itself $marker"

mkdir -p "$prefix"
cp "$work/build/qemu-i386" "$prefix/qemu-i386"
cp "$patch_file" "$prefix/"
rm -rf "$work"
build_cache_close
log "built in $(($(date +%s) - started)) s"
echo "$prefix/qemu-i386"
