#!/bin/sh
# Makes the Windows setup program from the zip's folder with NSIS:
#   make_installer.sh MAKENSIS STAGE VERSION ARCH ICON SETUP
# ARCH is win64 or win32. The installer puts exactly the folder's files into
# the installation folder; the uninstaller removes exactly those (a file
# the user put there, such as the maker's QMX42R.dll, stays), so both lists
# are written here from the folder, one line for each file and folder.
set -eu
makensis=$1 stage=$2 version=$3 arch=$4 icon=$5 setup=$6
case "$arch" in win64|win32) ;; *) echo "make_installer.sh: ARCH must be win64 or win32, not '$arch'" >&2; exit 1 ;; esac
[ -f "$stage/qmx42r-tool.exe" ] || { echo "make_installer.sh: no qmx42r-tool.exe in '$stage'" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NSIS takes Windows separators in its paths; the stage's own paths are
# POSIX and may hold no character NSIS would read as syntax. Lines are
# written with printf, whose format alone takes escapes: a name such as
# "\ftd2xx.dll" must reach NSIS as it is.
(cd "$stage" && find . -type f | LC_ALL=C sort) | sed 's|^\./||' >"$work/files"
if grep -q '["$`;]' "$work/files"; then
  echo "make_installer.sh: a file name in '$stage' holds a character NSIS would read as syntax" >&2
  exit 1
fi
{
  current=
  while IFS= read -r file; do
    dir=$(dirname "$file")
    if [ "$dir" != "$current" ]; then
      current=$dir
      [ "$dir" = . ] && dir=
      winDir=$(printf '%s' "$dir" | tr '/' '\\')
      printf '  SetOutPath "$INSTDIR%s"\n' "${winDir:+\\$winDir}"
    fi
    printf '  File "%s"\n' "$stage/$file"
  done <"$work/files"
  printf '  SetOutPath "$INSTDIR"\n'
} >"$work/install-files.nsh"
{
  while IFS= read -r file; do
    printf '  Delete "$INSTDIR\\%s"\n' "$(printf '%s' "$file" | tr '/' '\\')"
  done <"$work/files"
  # Folders deepest first, each removed only when nothing else is left in it.
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | awk '{ print gsub("/", "/") "\t" $0 }' |
    LC_ALL=C sort -rn | cut -f2-) |
    while IFS= read -r dir; do
      printf '  RMDir "$INSTDIR\\%s"\n' "$(printf '%s' "$dir" | tr '/' '\\')"
    done
} >"$work/uninstall-files.nsh"

mkdir -p "$(dirname "$setup")"
"$makensis" -V2 -NOCD -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DARCH=$arch" "-DICON=$icon" "-DOUTFILE=$setup" \
  "-DINSTALL_FILES=$work/install-files.nsh" "-DUNINSTALL_FILES=$work/uninstall-files.nsh" \
  "$here/installer.nsi"
echo "setup: $setup"
