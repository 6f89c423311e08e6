#!/usr/bin/env bash
# Checks that the cheatsheet lists every function a program may call: every
# function declared in the program part of the header (from its "For
# programs" banner to its "For drivers only" one) must appear in the
# cheatsheet as a call, `NAME(...)`, inside a code span.
#
#   tests/docs/cheatsheet.sh HEADER CHEATSHEET
set -euo pipefail
header=$1 sheet=$2

# The program part, without comments, string literals and [[attributes]].
part=$(awk '/^\/\/ For programs/ { on = 1 } /^\/\/ For drivers only/ { on = 0 } on' "$header" |
  sed -e 's|//.*$||' -e 's/"[^"]*"//g' -e 's/\[\[[^]]*\]\]//g')
[ -n "$part" ] || { echo "FAIL: no program part in $header (its banners moved?)" >&2; exit 1; }
# A declaration: a type, then the name and its parameter list, at the start
# of a line (a statement's continuation lines are indented further).
names=$(printf '%s\n' "$part" |
  grep -oE '^[A-Za-z_][A-Za-z0-9_:<>*& ]*[*& ]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(' |
  sed -E 's/[[:space:]]*\($//; s/.*[*& ]//' | sort -u)
[ -n "$names" ] || { echo "FAIL: no function found in the program part of $header" >&2; exit 1; }

missing=""
for name in $names; do
  grep -qE "\`([^\`]*[^A-Za-z0-9_\`])?$name\(" "$sheet" || missing="$missing $name"
done
if [ -n "$missing" ]; then
  echo "FAIL: $sheet does not list:$missing" >&2
  exit 1
fi
echo "ok: $sheet lists all $(echo $names | wc -w) functions of the program part of $header"
