#!/usr/bin/env bash
# Runs the grading script of docs/grading.md, as the page shows it, over a
# folder of answers to a small exercise: one right, one whose picture
# differs, one whose output differs, one that does not compile. Each must
# get the line the page describes, and the picture that differs its
# NAME-diff.png.
#
#   tests/docs/grading.sh PAGE WORK BIN    BIN: where vexa-run is
set -euo pipefail
page=$1 work=$2 bin=$3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/answers"
cd "$work"
# The script: the page's one bash block.
awk '/^```bash$/ { on = 1; next } /^```$/ { on = 0 } on' "$page" >grade.sh
[ -s grade.sh ] || fail "no bash block in $page"
chmod +x grade.sh

# The exercise: read n, draw a bar n*20 wide, print n squared.
exercise() { # COLOUR PRINTED
  cat <<CPP
#include "vexa.h"
#include <cstdio>
void vxMain()
{
    int n = 0;
    vx_scanf("%d", &n);
    openWin(320, 200);
    setCol($1);
    fillRect(n * 20, 40, 0, 100);
    std::printf("%d\n", $2);
    wait(100);
}
CPP
}
exercise 0x00FF00 "n * n" >solution.cpp
exercise 0x00FF00 "n * n" >answers/ada.cpp
exercise 0x0000FF "n * n" >answers/ben.cpp
exercise 0x00FF00 "n + n" >answers/dee.cpp
exercise 0x00FF00 "n * n" | sed 's/fillRect/fillrect/' >answers/cy.cpp
echo 3 >input.txt

mkdir -p tmp
export PATH=$bin:$PATH VEXA_RUN_CACHE=$work/cache TMPDIR=$work/tmp
unset DISPLAY
./grade.sh solution.cpp input.txt answers/*.cpp >report.txt 2>&1 || true
cat report.txt
expect() {
  grep -qE "$1" report.txt || fail "the report has no line like '$1'"
}
expect '^PASS answers/ada\.cpp$'
expect '^FAIL answers/ben\.cpp: ben-shot: the last picture differs from .*/expected\.png: 2400 pixels of 64000, the first at \(0, 100\): 0x0000FF, expected 0x00FF00$'
expect '^FAIL answers/cy\.cpp: .*answers/cy\.cpp:9:5: error: .fillrect. was not declared'
expect '^FAIL answers/dee\.cpp: dee-shot: standard output differs from .*/expected\.txt at line 1: "6", expected "9"$'
expect '^1 of 4 passed$'
[ -f ben-diff.png ] || fail "no ben-diff.png"
[ ! -e ada-diff.png ] && [ ! -e dee-diff.png ] || fail "a diff picture of an answer whose picture agrees"
echo "ok: the grading script of $page says what each answer did"
