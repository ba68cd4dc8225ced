#!/bin/sh
# Writes a help2man include section "COMMANDS" with every subcommand of a
# program, taken from its own --help: the subcommands listed under
# "Subcommands:" in PROGRAM --help, and for each its usage, description,
# arguments and options from PROGRAM SUBCOMMAND --help (without its
# "-h,--help" line and the exit codes, which the main help already gives).
# Usage: help2man_commands.sh PROGRAM OUTPUT
set -eu
program=$1
output=$2

commands=$("$program" --help | awk '
  /^Subcommands:/ { in_list = 1; next }
  in_list && /^  [a-z]/ { print $1; next }
  in_list && !/^  / { in_list = 0 }')
[ -n "$commands" ] || { echo "$program --help lists no subcommands" >&2; exit 1; }

tmp="$output.tmp"
{
  echo "[COMMANDS]"
  for command in $commands; do
    "$program" "$command" --help > "$tmp.help"
    # The first line is the description, then the usage; then "Positionals:"
    # and "Options:" blocks of "  NAME[ TYPE][ REQUIRED]   description".
    awk -v command="$command" '
      # Text for roff: backslashes and hyphens escaped, a leading dot or
      # quote kept from being read as a request.
      function roff(s) {
        gsub(/\\/, "\\e", s)
        gsub(/-/, "\\-", s)
        if (s ~ /^[.\047]/) s = "\\&" s
        return s
      }
      NR == 1 { description = $0; next }
      /^Usage: / {
        sub(/^Usage: /, "")
        printf ".SS \"%s\"\n%s\n", roff($0), roff(description)
        usage_seen = 1
        next
      }
      /^Exit codes:/ { exit }
      /^Positionals:$/ { block = "arguments"; next }
      /^Options:$/ { block = "options"; next }
      /^$/ { block = ""; next }
      block != "" && /^  / {
        line = substr($0, 3)
        at = match(line, /   +/)
        if (at == 0) { term = line; text = "" }
        else { term = substr(line, 1, at - 1); text = substr(line, at + RLENGTH) }
        if (term == "-h,--help") next
        sub(/ REQUIRED$/, "", term)
        n = split(term, word, " ")
        if (block == "arguments") {
          term = "\\fI" roff(word[1]) "\\fR"
        } else {
          term = "\\fB" roff(word[1]) "\\fR"
          if (n > 1) term = term " \\fIVALUE\\fR"
        }
        printf ".TP\n%s\n%s\n", term, roff(text)
      }
      END { if (!usage_seen) { print "no usage in the help of " command > "/dev/stderr"; exit 1 } }
    ' "$tmp.help"
  done
} > "$tmp"
rm -f "$tmp.help"
mv "$tmp" "$output"
