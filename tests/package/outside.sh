#!/usr/bin/env bash
# Builds vexa as a user does, outside its tree, and runs an outside one-file
# program by every route a user has; each time the program's picture must be
# the one the same program draws in vexa's own build.
#
#   tests/package/outside.sh STEP WORK SOURCE PROGRAM REFERENCE
#
# STEP       install: configure, build and install vexa into WORK/prefix, and
#            record the reference picture (the other steps need it first);
#            find_package, pkg-config, fetch, subdir: build PROGRAM outside by
#            that route and compare; run: the runner, tools/run and the
#            installed vexa-run.
# WORK       a directory of the test's own (the steps share it)
# SOURCE     the vexa source tree
# PROGRAM    the one-file program (a .cpp of examples/)
# REFERENCE  the same program built in vexa's own tree, on the headless driver
set -euo pipefail
step=$1 work=$2 src=$3 prog=$4 ref=$5
name=$(basename "$prog" .cpp)
shot_args=(--ms 1000)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# same PNG: the picture PNG shows the same as the reference.
same() {
  cmp -s "$1" "$work/ref.png" || fail "$1 differs from what $name draws in vexa's own build ($work/ref.png)"
  echo "ok: $1 is the picture of vexa's own build"
}

# A fresh outside project in DIR from tests/package/ROUTE, with the program
# as prog.cpp.
project() {
  rm -rf "$2"
  mkdir -p "$2"
  [ -n "$1" ] && cp "$src/tests/package/$1/CMakeLists.txt" "$2/"
  cp "$prog" "$2/prog.cpp"
}

# With the MinGW-w64 cross compiler, a native build of the project makes
# its programs' NAME.exe too.
expect_exe() {
  if command -v i686-w64-mingw32-g++ >/dev/null; then
    [ -f "$1/win32/bin/prog.exe" ] || fail "no $1/win32/bin/prog.exe: the Windows build of the project is missing"
    echo "ok: $1/win32/bin/prog.exe"
  fi
}

cmake_build() { # DIR ARGS...: configure and build the project in DIR
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; fail "configuring $dir"; }
  cmake --build "$dir/build" -j 4 >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; fail "building $dir"; }
}

case $step in
install)
  rm -rf "$work"
  mkdir -p "$work"
  "$ref" "${shot_args[@]}" --png "$work/ref.png"
  cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVEXA_EXAMPLES=OFF -DVEXA_WIN32=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring vexa"; }
  cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "building vexa"; }
  cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log"
  for f in include/vexa/vexa.h lib/libvexa.a lib/libvexa-shot.a lib/libvexa-x11.a \
    lib/cmake/vexa/vexaConfig.cmake lib/pkgconfig/vexa.pc lib/pkgconfig/vexa-shot.pc \
    lib/pkgconfig/vexa-x11.pc bin/vexa-run; do
    [ -e "$work/prefix/$f" ] || fail "cmake --install left out $f"
  done
  # The Debian package holds the same files, under /usr.
  if command -v dpkg-deb >/dev/null; then
    (cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
    deb=$(ls "$work"/build/vexa_*.deb)
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$work/deb.list"
    (cd "$work/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/prefix.list"
    diff "$work/prefix.list" "$work/deb.list" >&2 || fail "the Debian package $deb holds other files than the install"
    echo "ok: $deb holds the installed files"
  fi
  # Nothing of the build tree is needed any more.
  rm -rf "$work/build"
  echo "ok: installed into $work/prefix"
  ;;
find_package)
  d=$work/find_package
  project find_package "$d"
  cmake_build "$d" -DCMAKE_PREFIX_PATH="$work/prefix"
  "$d/build/prog-shot" "${shot_args[@]}" --png "$d/prog.png"
  same "$d/prog.png"
  expect_exe "$d/build"
  # Asking for a driver that is not installed is an error of find_package.
  sed -i 's/COMPONENTS shot/COMPONENTS shot nosuchdriver/' "$d/CMakeLists.txt"
  if cmake -S "$d" -B "$d/build2" -DCMAKE_PREFIX_PATH="$work/prefix" >"$d/missing.log" 2>&1; then
    fail "find_package(vexa COMPONENTS nosuchdriver) succeeded"
  fi
  echo "ok: a missing component is refused"
  ;;
pkg-config)
  d=$work/pkg-config
  project "" "$d"
  export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig
  # shellcheck disable=SC2046
  g++ "$d/prog.cpp" -o "$d/prog-shot" $(pkg-config --cflags --libs vexa-shot)
  "$d/prog-shot" "${shot_args[@]}" --png "$d/prog.png"
  same "$d/prog.png"
  # shellcheck disable=SC2046
  g++ "$d/prog.cpp" -o "$d/prog" $(pkg-config --cflags --libs vexa-x11)
  echo "ok: linked on the X11 driver"
  ;;
fetch)
  # A git repository of the source tree as it is (committed or not).
  repo=$work/repo
  rm -rf "$repo"
  mkdir -p "$repo"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$repo")
  else
    (cd "$src" && find . -path ./build -prune -o -type f -print0 | xargs -0 cp --parents -t "$repo")
  fi
  git -C "$repo" init -q -b main
  git -C "$repo" add -A
  git -C "$repo" -c user.name=test -c user.email=test@localhost commit -q -m "vexa"
  d=$work/fetch
  project fetch "$d"
  cmake_build "$d" -DVEXA_GIT="file://$repo"
  "$d/build/prog-shot" "${shot_args[@]}" --png "$d/prog.png"
  same "$d/prog.png"
  expect_exe "$d/build"
  ;;
subdir)
  d=$work/subdir
  project subdir "$d"
  cmake_build "$d" -DVEXA_SOURCE_DIR="$src"
  "$d/build/prog-shot" "${shot_args[@]}" --png "$d/prog.png"
  same "$d/prog.png"
  expect_exe "$d/build"
  ;;
run)
  d=$work/run
  rm -rf "$d"
  mkdir -p "$d/out"
  cp "$prog" "$d/$name.cpp"
  export VEXA_RUN_BUILD=$d/vexa VEXA_RUN_CACHE=$d/cache
  unset DISPLAY
  cd "$d/out"
  # First run: builds vexa and the program; the options reach the program.
  "$src/tools/run" "$d/$name.cpp" "${shot_args[@]}" >"$d/first.out" 2>"$d/first.err" ||
    { cat "$d/first.err" >&2; fail "tools/run $name.cpp"; }
  grep -q "building $name" "$d/first.err" || fail "the first run did not build $name: $(cat "$d/first.err")"
  grep -q "in 1000 ms" "$d/first.err" || fail "--ms 1000 did not reach the program: $(cat "$d/first.err")"
  grep -q "$name.png  the last picture" "$d/first.out" || fail "the picture is not named: $(cat "$d/first.out")"
  same "$d/out/$name.png"
  # Second run: nothing is built again.
  start=$(date +%s%N)
  "$src/tools/run" "$d/$name.cpp" "${shot_args[@]}" >"$d/second.out" 2>"$d/second.err" ||
    { cat "$d/second.err" >&2; fail "second tools/run"; }
  took=$((($(date +%s%N) - start) / 1000000))
  if grep -q "building" "$d/second.err"; then fail "the second run built again: $(cat "$d/second.err")"; fi
  echo "ok: the second run built nothing and took $took ms"
  same "$d/out/$name.png"
  # A changed file is built again.
  touch "$d/$name.cpp"
  "$src/tools/run" "$d/$name.cpp" "${shot_args[@]}" >/dev/null 2>"$d/third.err"
  grep -q "building $name" "$d/third.err" || fail "a changed file was not built again"
  echo "ok: a changed file is built again"
  # The options' help: no picture is reported.
  "$src/tools/run" "$d/$name.cpp" --help >"$d/help.out" 2>&1 || fail "--help"
  if grep -q "the last picture" "$d/help.out"; then fail "--help reported pictures: $(cat "$d/help.out")"; fi
  echo "ok: --help reports no picture"
  # A file that does not compile: the compiler's own message, and no run.
  printf '#include "vexa.h"\nvoid vxMain()\n{\n    setPix(1, 2);\n}\n' >"$d/broken.cpp"
  if "$src/tools/run" "$d/broken.cpp" >"$d/broken.out" 2>"$d/broken.err"; then
    fail "a file that does not compile ran"
  fi
  grep -q "broken.cpp:4:.*error" "$d/broken.err" || fail "no compiler error for broken.cpp:4: $(cat "$d/broken.err")"
  [ ! -e "$d/out/broken.png" ] || fail "broken.png was written"
  echo "ok: the compiler's error is shown and nothing runs"
  # The installed runner does the same.
  rm -f "$name.png"
  VEXA_RUN_CACHE=$d/cache2 "$work/prefix/bin/vexa-run" "$d/$name.cpp" "${shot_args[@]}" >/dev/null 2>"$d/installed.err" ||
    { cat "$d/installed.err" >&2; fail "installed vexa-run"; }
  same "$d/out/$name.png"
  ;;
*)
  fail "unknown step $step"
  ;;
esac
