#!/usr/bin/env bash
# Edit to new picture with tools/run --watch, against compiling the file
# alone. A program under --watch in a window of the X server at $DISPLAY is
# edited five times (its colour and the title it sets once its window is
# painted); each time from the write of the file to the new window's title
# (setTitle after openWin: the new picture is on screen) is timed. Against:
# five compiles of the same file alone, as the runner compiles it. Medians,
# and their ratio beside the goal.
#
#   bench/watch_bench.sh      (tools/bench runs it with its Xvfb)
set -euo pipefail
tree=$(cd -- "$(dirname -- "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill "$watcher" 2>/dev/null || true; wait "$watcher" 2>/dev/null || true; rm -rf "$work"' EXIT
export VEXA_RUN_CACHE=$work/cache
cd "$work"
now() { date +%s%N; }
program() { # COLOUR TITLE
  printf '#include "vexa.h"\nvoid vxMain()\n{\n    openWin(320, 200);\n    setCol(%s);\n    fillRect(320, 200, 0, 0);\n    wait(0);\n    setTitle("%s");\n    wait(-1);\n}\n' "$1" "$2" >prog.cpp
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The file compiled alone, as the runner compiles it: C++20 at -O2 with the
# flags and libraries of its install's pkg-config file.
program 0xFF0000 alone
"$tree/tools/run" prog.cpp --frames 1 >/dev/null 2>&1 # vexa itself, once
export PKG_CONFIG_PATH=${VEXA_RUN_BUILD:-$tree/build/run}/prefix/lib/pkgconfig
read -r -a flags <<<"$(pkg-config --cflags --libs vexa-x11)"
alone=$(for i in 1 2 3 4 5; do
  t0=$(now)
  c++ -std=c++20 -O2 prog.cpp -o alone "${flags[@]}"
  echo $((($(now) - t0) / 1000000))
done | median)

# Edit to picture under --watch.
program 0x000000 v0
"$tree/tools/run" --watch prog.cpp >/dev/null 2>"$work/watch.err" &
watcher=$!
title_shown() { # TITLE: a window of that title exists
  xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\""
}
for (( t = 0; t < 600; ++t )); do
  title_shown v0 && break
  sleep 0.05
done
title_shown v0 || { cat "$work/watch.err" >&2; echo "watch_bench: the program's window never came" >&2; exit 1; }
edit=$(for i in 1 2 3 4 5; do
  sleep 0.5
  t0=$(now)
  program "0x0000$((i * 40))" "v$i"
  until title_shown "v$i"; do sleep 0.005; done
  echo $((($(now) - t0) / 1000000))
done | median)
echo "edit to new picture (tools/run --watch, X11): $edit ms; the file built alone: $alone ms;" \
  "ratio $(awk -v a="$edit" -v b="$alone" 'BEGIN { printf "%.2f", a / b }')x (goal <= 1.3x)"
