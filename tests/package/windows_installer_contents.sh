#!/usr/bin/env bash
# The setup program read as a file (7-Zip lists and unpacks NSIS installers),
# without running it: it is an NSIS installer of the zip's architecture, and
# it holds exactly the zip's files, byte for byte, under the same names, and
# its uninstaller.
# Usage: windows_installer_contents.sh SETUP.exe ZIP
set -euo pipefail
setup=$1
zip=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

7z l -slt "$setup" >"$work/listing.txt" || { echo "7z cannot read $setup" >&2; exit 1; }
grep -qx 'Type = Nsis' "$work/listing.txt" || fail "$setup is not an NSIS installer"
case "$(basename "$zip")" in
  *-win64.zip) grep -q '^SubType = .*64-bit' "$work/listing.txt" || fail "the win64 setup program is not a 64-bit NSIS one" ;;
  *) ! grep -q '^SubType = .*64-bit' "$work/listing.txt" || fail "the win32 setup program is a 64-bit NSIS one" ;;
esac
# The installed files (the NSIS plug-ins it runs are not installed).
sed -n 's/^Path = //p' "$work/listing.txt" | tail -n +2 | grep -v '^\$PLUGINSDIR/' | sort -u >"$work/setup-files.txt"

unzip -q "$zip" -d "$work/zip"
folder=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d | head -n 1)
(cd "$folder" && find . -type f | sed 's|^\./||' | sort) >"$work/zip-files.txt"
echo uninstall.exe >>"$work/zip-files.txt"
sort -o "$work/zip-files.txt" "$work/zip-files.txt"
if ! diff -u "$work/zip-files.txt" "$work/setup-files.txt"; then
  fail "the setup program's files (+) differ from the zip's and uninstall.exe (-)"
fi

7z x -y -o"$work/setup" "$setup" >/dev/null || fail "7z cannot unpack $setup"
while IFS= read -r file; do
  [ "$file" = uninstall.exe ] && continue
  cmp -s "$folder/$file" "$work/setup/$file" || fail "$file differs from the zip's"
done <"$work/zip-files.txt"

[ "$failures" = 0 ] || exit 1
echo "$(basename "$setup"): $(($(wc -l <"$work/setup-files.txt") - 1)) files as in $(basename "$zip"), and uninstall.exe"
