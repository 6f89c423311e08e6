#!/usr/bin/env bash
# Runs every command that the README and docs/ tell a user to type, as the
# Markdown has it now, so that a changed doc is tested as it stands: the
# indented and sh/bash blocks whose first word is a command, and the inline
# code spans that start with one. NAME stands for each example
# (examples/NAME.cpp) or each demo (tools/demo NAME); prog.cpp for a
# program of one's own (examples/hello.cpp); $HOME/vexa for the installed
# prefix. Everything runs headless (no DISPLAY), in WORK: the tree is seen
# through a folder of links to its parts, so that its tools build into WORK
# and the pictures land there. A command that cannot run here (another
# platform, a build of the whole tree, a server that runs until stopped) is
# named with the reason and the test that covers it; a command that is
# neither run nor named fails the test.
#
#   tests/docs/commands.sh TREE WORK PREFIX
set -euo pipefail
tree=$1 work=$2 prefix=$3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work/root" "$work/home" "$work/tmp"
for f in "$tree"/*; do
  case ${f##*/} in
    build | build-*) ;;
    *) ln -s "$f" "$work/root/${f##*/}" ;;
  esac
done
ln -s "$prefix" "$work/home/vexa"
unset DISPLAY
export HOME=$work/home TMPDIR=$work/tmp PATH=$prefix/bin:$PATH
export VEXA_RUN_CACHE=$work/cache

# FILE<TAB>COMMAND for every command of the pages.
commands() {
  local f
  for f in "$tree/README.md" "$tree"/docs/*.md; do
    awk -v page="${f#"$tree"/}" '
      function cmd(line) {
        if (line ~ /^(tools\/|vexa-run|cmake|emcmake|g\+\+|export|sudo|cpack|wine|printf|\.\/|build[\/\\]|VEXA_[A-Z_]*=)/)
          print page "\t" line
      }
      /^```/ { if (fence) fence = 0; else { fence = 1; shell = ($0 ~ /^```(sh|bash)$/) } ; next }
      fence { if (shell && $0 !~ /^#/) { if (!script) cmd($0); script = 1 } ; next }
      { script = 0 }
      /^    [^ ]/ && blank { block = 1 }
      /^$/ { blank = 1; block = 0; next }
      { blank = 0 }
      block { line = substr($0, 5); sub(/[ ]+#.*$/, "", line); cmd(line); next }
      {
        s = $0
        while (match(s, /`[^`]+`/)) {
          span = substr(s, RSTART + 1, RLENGTH - 2)
          s = substr(s, RSTART + RLENGTH)
          if (span ~ /^(tools\/[a-z-]+ |vexa-run |printf |\.\/[a-z]+\.sh )/) cmd(span)
        }
      }' "$f"
  done | awk -F'\t' '!seen[$2]++'
}

list() { sed -n 's/^set(vexa_'"$1"' \(.*\))$/\1/p' "$tree/$2/CMakeLists.txt"; }
examples=$(list examples examples)
demos=$(list demos demos)
[ -n "$examples" ] && [ -n "$demos" ] || fail "no list of the examples or the demos"

ran=0
# run DIR COMMAND [INPUT]: the command, in DIR, must succeed.
run() {
  local dir=$1 command=$2 log
  log=$work/log.$((ran += 1))
  (cd "$dir" && eval "$command") </dev/null >"$log" 2>&1 || { cat "$log" >&2; fail "in $dir: $command"; }
  echo "ran: $command"
}
# A program's run left its picture.
pictured() {
  [ -f "$1" ] || fail "$2 left no $1"
}

cp "$tree/examples/hello.cpp" "$work/prog.cpp"
mkdir -p "$work/project"
cp "$tree/examples/hello.cpp" "$work/project/hello.cpp"
# The README's project: its first cmake block.
awk '/^```cmake$/ { on = 1; next } /^```$/ { if (on) exit } on' "$tree/README.md" >"$work/project/CMakeLists.txt"

seen=""
while IFS=$'\t' read -r page command; do
  case $command in
    "tools/run examples/NAME.cpp")
      for n in $examples; do
        run "$work/root" "rm -f $n.png; ${command//NAME/$n}"
        pictured "$work/root/$n.png" "tools/run examples/$n.cpp"
      done ;;
    "tools/demo NAME")
      for n in $demos; do
        run "$work/root" "${command//NAME/$n}"
        pictured "$work/root/build/demo/out/$n.png" "tools/demo $n"
      done ;;
    "tools/demo [NAME]") run "$work/root" "tools/demo" ;;
    "tools/demo [NAME] [OPTION]...") run "$work/root" "tools/demo tumbler --ms 500" ;;
    "tools/run prog.cpp [OPTION]...") run "$work" "root/tools/run prog.cpp" && pictured "$work/prog.png" "$command" ;;
    "tools/run --html examples/"*)
      n=${command##*/}
      n=${n%.cpp}
      run "$work/root" "$command"
      pictured "$work/root/$n.html" "$command" ;;
    "printf "*"| tools/run prog.cpp") run "$work" "${command/tools\/run/root/tools/run}" ;;
    "printf "*"| tools/run examples/"*) run "$work/root" "$command" ;;
    "vexa-run prog.cpp") run "$work" "$command" ;;
    "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=\$HOME/vexa" | "cmake --build build")
      [ "$page" = README.md ] || { echo "not here: $command ($page: a build of the whole tree; outside_install)"; continue; }
      run "$work/project" "$command" ;;
    "export PKG_CONFIG_PATH="*) export PKG_CONFIG_PATH=${prefix}/lib/pkgconfig; echo "ran: $command" ;;
    "g++ hello.cpp "*"pkg-config"*) run "$work/project" "$command" ;;
    "g++ prog.cpp "*"pkg-config"* | "g++ -O2 -flto prog.cpp "*"pkg-config"*) run "$work" "PKG_CONFIG_PATH=$prefix/lib/pkgconfig $command" ;;
    "./grade.sh "*) echo "elsewhere: $command (docs_grading runs the page's script)" ;;
    "tools/run --html FILE.cpp") echo "elsewhere: $command (the README's tools/run --html examples/catch.cpp runs here; web_test loads the pages)" ;;
    "vexa-run --html")
      if (cd "$work" && vexa-run --html prog.cpp) 2>"$work/html.err"; then fail "vexa-run --html succeeded"; fi
      grep -q "tools/run --html FILE.cpp" "$work/html.err" || fail "vexa-run --html: $(cat "$work/html.err")"
      echo "ran: $command (it says to use the tree's tools/run)" ;;
    "vexa-run --watch"* | "tools/run --watch"*) echo "elsewhere: $command (it runs until stopped; outside_watch runs it in a window)" ;;
    "cmake --preset install && cmake --build --preset install" | "cmake --install build/install"*)
      echo "not here: $command ($page: a build of the whole tree; outside_install builds the preset, installs and packs it)" ;;
    "cmake -S . -B build && cmake --build build -j" | "cmake --install build"* | "cmake -S . -B build" | \
      "cmake --build build -j"* | "sudo cmake --install build" | "build/demos/"* | "cpack "*)
      echo "not here: $command ($page: a build of the whole tree; outside_install builds, installs and packs it)" ;;
    *MinGW* | *"build\\"* | "cmake --build build --config Release" | *mingw-i686* | "cmake --build build-win32 -j" | "wine "*)
      echo "not here: $command ($page: a Windows build; wine_test and outside_cross)" ;;
    "emcmake "* | "cmake --build build-web" | "tools/demo --web"*)
      echo "not here: $command ($page: a web build or a server that runs until stopped; web_test)" ;;
    "tools/render-docs"*) echo "not here: $command ($page: it rewrites the pictures of the tree's docs/)" ;;
    "tools/test"* | "tools/fuzz"* | "tools/bench"* | "VEXA_FUZZ_TRACE="* | "build/fuzz/"*)
      echo "not here: $command ($page: the suite, the fuzzer and the benchmarks themselves)" ;;
    *) fail "$page tells the user to type '$command', which this test neither runs nor names" ;;
  esac
  seen="$seen|$command"
done < <(commands)
for must in "tools/run examples/NAME.cpp" "tools/demo NAME"; do
  case "$seen|" in *"|$must|"*) ;; *) fail "no page tells the user '$must' any more" ;; esac
done
[ -x "$work/project/build/hello-shot" ] && [ -x "$work/project/hello-shot" ] ||
  fail "the README's project and pkg-config commands left no hello-shot"
echo "ok: every command of the README and docs/ ran or is named ($ran runs)"
