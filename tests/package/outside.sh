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
#            installed vexa-run; names: the runner on awkward file names and
#            in awkward surroundings; options: a project's own options in its
#            Windows build; cross: find_package in a build for Windows;
#            nodpkg: tools/run where dpkg and apt are absent; assets: a
#            program's files found beside its source, and vexa-run's checks;
#            watch: vexa-run --watch in a window of a private Xvfb.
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

# A native build of a project of one's own makes its programs' NAME.exe (with
# the MinGW-w64 cross compiler) and web pages (with emcc) only when asked.
have_mingw() { command -v i686-w64-mingw32-g++ >/dev/null; }
have_emcc() { command -v emcc >/dev/null; }
expect_no_other_builds() {
  [ ! -e "$1/win32" ] || fail "$1/win32: a Windows build nobody asked for"
  [ ! -e "$1/web" ] || fail "$1/web: a web build nobody asked for"
  echo "ok: no Windows or web build unasked"
}
expect_exe() {
  [ -f "$1/win32/bin/prog.exe" ] || fail "no $1/win32/bin/prog.exe: the Windows build of the project is missing"
  echo "ok: $1/win32/bin/prog.exe"
}

# The messages of the configure and build logs of DIR that nobody should see.
expect_no_stray_warnings() {
  if grep -n -E "VEXA_WIN32_OF_NATIVE|Manually-specified variables were not used" "$1"/*.log >&2; then
    fail "stray warnings in $1"
  fi
}

# must_fail_naming_vxMain LOG: the failed build's log names vxMain.
must_fail_naming_vxMain() {
  grep -q "vxMain" "$1" || { cat "$1" >&2; fail "a program with main in place of vxMain failed without naming vxMain"; }
  echo "ok: a program with main in place of vxMain is told about vxMain: $(grep -m1 vxMain "$1")"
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
  # The README's install route: the preset `install`, in this test's own
  # build folder instead of the tree's.
  (cd "$src" && cmake --preset install -B "$work/build") >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring vexa"; }
  cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "building vexa"; }
  cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log"
  for f in include/vexa/vexa.h lib/libvexa.a lib/libvexa-shot.a lib/libvexa-x11.a \
    lib/cmake/vexa/vexaConfig.cmake lib/pkgconfig/vexa.pc lib/pkgconfig/vexa-shot.pc \
    lib/pkgconfig/vexa-x11.pc bin/vexa-run share/doc/vexa/README.md share/doc/vexa/docs/cheatsheet.md \
    share/doc/vexa/examples/hello.cpp share/doc/vexa/examples/$name.cpp; do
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
  expect_no_other_builds "$d/build"
  expect_no_stray_warnings "$d"
  # Asking for a driver vexa does not have is an error of find_package that
  # names the drivers there are.
  sed -i 's/COMPONENTS shot/COMPONENTS shot nosuchdriver/' "$d/CMakeLists.txt"
  if cmake -S "$d" -B "$d/build2" -DCMAKE_PREFIX_PATH="$work/prefix" >"$d/missing.log" 2>&1; then
    fail "find_package(vexa COMPONENTS nosuchdriver) succeeded"
  fi
  # CMake wraps the message: its lines are read as one.
  tr -s ' \n' '  ' <"$d/missing.log" >"$d/missing.txt"
  grep -q "no component 'nosuchdriver'" "$d/missing.txt" && grep -Eq "shot, x11, wayland, macos and win32 \(here: shot, x11(, wayland)?(, macos)?\)" "$d/missing.txt" ||
    { cat "$d/missing.log" >&2; fail "the message for an unknown component does not name it and the valid ones"; }
  echo "ok: an unknown component is refused: $(grep -o "no component.*)" "$d/missing.txt")"
  # A driver that is installed but cannot link here (Xlib not found) is
  # missing, and the message names the drivers there are.
  sed -i 's/COMPONENTS shot nosuchdriver/COMPONENTS shot x11/' "$d/CMakeLists.txt"
  if cmake -S "$d" -B "$d/build3" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON \
    >"$d/nox11.log" 2>&1; then
    fail "find_package(vexa COMPONENTS x11) succeeded without Xlib"
  fi
  tr -s ' \n' '  ' <"$d/nox11.log" >"$d/nox11.txt"
  grep -Eq "the x11 driver is not installed, or what it links is not found here \(the drivers here: shot(, wayland)?(, macos)?\)" "$d/nox11.txt" ||
    { cat "$d/nox11.log" >&2; fail "the message for a missing component does not name the drivers there are"; }
  echo "ok: a missing component is refused, naming the drivers there are"
  # A program with main in place of vxMain, on the package's driver.
  m=$work/find_package_main
  project find_package "$m"
  cp "$src/tests/package/main.cpp" "$m/prog.cpp"
  cmake -S "$m" -B "$m/build" -DCMAKE_PREFIX_PATH="$work/prefix" >"$m/configure.log" 2>&1 ||
    { cat "$m/configure.log" >&2; fail "configuring $m"; }
  if cmake --build "$m/build" --target prog-shot >"$m/build.log" 2>&1; then fail "a program with main and no vxMain linked"; fi
  must_fail_naming_vxMain "$m/build.log"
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
  for drv in shot x11; do
    # shellcheck disable=SC2046
    if g++ "$src/tests/package/main.cpp" -o "$d/main" $(pkg-config --cflags --libs vexa-$drv) 2>"$d/main-$drv.log"; then
      fail "a program with main and no vxMain linked on vexa-$drv"
    fi
    must_fail_naming_vxMain "$d/main-$drv.log"
  done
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
  # The Windows build asked for: it must use the same fetched copy.
  asked=()
  have_mingw && asked+=(-DVEXA_WIN32=ON)
  cmake_build "$d" -DVEXA_GIT="file://$repo" "${asked[@]}"
  "$d/build/prog-shot" "${shot_args[@]}" --png "$d/prog.png"
  same "$d/prog.png"
  if have_mingw; then
    expect_exe "$d/build"
    [ ! -e "$d/build/win32/_deps/vexa-src" ] || fail "the Windows build fetched vexa again ($d/build/win32/_deps/vexa-src)"
  fi
  [ ! -e "$d/build/web" ] || fail "$d/build/web: a web build nobody asked for"
  expect_no_stray_warnings "$d"
  ;;
subdir)
  d=$work/subdir
  project subdir "$d"
  # The path to vexa typed, and both other builds asked for.
  asked=()
  have_mingw && asked+=(-DVEXA_WIN32=ON)
  have_emcc && asked+=(-DVEXA_WEB=ON)
  cp "$src/tests/package/main.cpp" "$d/"
  cmake_build "$d" -DVEXA_SOURCE_DIR:PATH="$src" "${asked[@]}"
  "$d/build/prog-shot" "${shot_args[@]}" --png "$d/prog.png"
  same "$d/prog.png"
  if have_mingw; then expect_exe "$d/build"; fi
  if have_emcc; then
    for f in prog.html prog.js prog.wasm; do
      [ -f "$d/build/web/bin/$f" ] || fail "no $d/build/web/bin/$f: the web build of the project is missing"
    done
    echo "ok: $d/build/web/bin/prog.html"
  fi
  expect_no_stray_warnings "$d"
  # A program with main in place of vxMain, natively and for the web.
  if cmake --build "$d/build" --target mainprog-shot >"$d/main.log" 2>&1; then fail "mainprog-shot linked"; fi
  must_fail_naming_vxMain "$d/main.log"
  if have_emcc; then
    if cmake --build "$d/build/web" --target mainprog >"$d/web-main.log" 2>&1; then fail "the web mainprog linked"; fi
    must_fail_naming_vxMain "$d/web-main.log"
  fi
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
  grep -q "$name.png  the last picture" "$d/first.err" || fail "the picture is not named: $(cat "$d/first.err")"
  [ ! -s "$d/first.out" ] || fail "standard output is not the program's alone: $(cat "$d/first.out")"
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
  if grep -q "$name.png  the last picture" "$d/help.out"; then fail "--help reported pictures: $(cat "$d/help.out")"; fi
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
options)
  # The project's own options, one untyped and one typed, and a typed path
  # to vexa, reach its Windows build: the .exe holds the text of each option.
  have_mingw || fail "options: needs the MinGW-w64 cross compiler (g++-mingw-w64-i686)"
  d=$work/options
  rm -rf "$d"
  mkdir -p "$d"
  cp "$src/tests/package/options/CMakeLists.txt" "$src/tests/package/options/size.cpp" "$d/"
  cmake_build "$d" -Dvexa_DIR:PATH="$work/prefix/lib/cmake/vexa" -DBIG=ON -DTALL:BOOL=ON -DVEXA_WIN32=ON
  "$d/build/prog-shot" --ms 10 2>"$d/shot.err"
  grep -q '640x400' "$d/shot.err" || fail "the native program did not get the options: $(cat "$d/shot.err")"
  [ -f "$d/build/win32/bin/prog.exe" ] || fail "no $d/build/win32/bin/prog.exe"
  for option in BIG TALL; do
    grep -qa "vexa-option $option " "$d/build/win32/bin/prog.exe" || fail "prog.exe was built without $option"
  done
  expect_no_stray_warnings "$d"
  echo "ok: BIG and TALL reached the Windows build"
  # A changed option reaches it too, on the next build.
  cmake "$d/build" -DBIG=OFF >"$d/reconfigure.log" 2>&1 || { cat "$d/reconfigure.log" >&2; fail "reconfiguring $d"; }
  cmake --build "$d/build" -j 4 >"$d/rebuild.log" 2>&1 || { cat "$d/rebuild.log" >&2; fail "rebuilding $d"; }
  if grep -qa "vexa-option BIG " "$d/build/win32/bin/prog.exe"; then fail "-DBIG=OFF did not reach the Windows build"; fi
  grep -qa "vexa-option TALL " "$d/build/win32/bin/prog.exe" || fail "prog.exe lost TALL"
  echo "ok: -DBIG=OFF reached the Windows build on the next build"
  ;;
cross)
  # COMPONENTS in a build for Windows with vexa's toolchain file: x11 is
  # not found there, which is no error unless the package is REQUIRED.
  have_mingw || fail "cross: needs the MinGW-w64 cross compiler (g++-mingw-w64-i686)"
  d=$work/cross
  project cross "$d"
  cp "$src/tests/package/main.cpp" "$d/main.cpp"
  cross=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -Dvexa_DIR="$work/prefix/lib/cmake/vexa")
  cmake_build "$d" "${cross[@]}"
  [ -f "$d/build/bin/prog.exe" ] || fail "no $d/build/bin/prog.exe"
  grep -q "a build for Windows has no x11 driver" "$d/configure.log" || fail "x11 was not reported not found"
  echo "ok: COMPONENTS x11 in a build for Windows: prog.exe, and x11 reported not found"
  if cmake --build "$d/build" --target mainprog >"$d/main.log" 2>&1; then fail "mainprog.exe linked"; fi
  must_fail_naming_vxMain "$d/main.log"
  if cmake -S "$d" -B "$d/build-required" "${cross[@]}" -DVEXA_REQUIRED=ON >"$d/required.log" 2>&1; then
    fail "find_package(vexa CONFIG REQUIRED COMPONENTS x11) succeeded in a build for Windows"
  fi
  tr -s ' \n' '  ' <"$d/required.log" >"$d/required.txt"
  grep -q "has no x11 driver (the drivers here: win32)" "$d/required.txt" ||
    { cat "$d/required.log" >&2; fail "REQUIRED COMPONENTS x11 failed without naming the drivers there are"; }
  echo "ok: REQUIRED COMPONENTS x11 fails there, naming win32"
  ;;
names)
  # The installed runner on file names that a shell would take for more than
  # a name, and in awkward surroundings. No name may run a command (the
  # crafted ones would create PWNED).
  d=$work/names
  rm -rf "$d"
  mkdir -p "$d/tmp"
  unset DISPLAY
  run=$work/prefix/bin/vexa-run
  export VEXA_RUN_CACHE=$d/cache
  cd "$d"
  names=('$(touch PWNED).cpp' '`touch PWNED`.cpp' 'a;touch PWNED;b.cpp' "it's \"quoted\".cpp" '*.cpp'
    $'new\nline.cpp' 'with  spaces.cpp' '-x.cpp' '--png.cpp')
  for n in "${names[@]}"; do
    cp "$prog" "./$n"
    base=${n%.cpp}
    "$run" "$n" "${shot_args[@]}" >"$d/out" 2>"$d/err" || { cat "$d/err" >&2; fail "vexa-run '$n'"; }
    [ ! -e PWNED ] || fail "the file name '$n' ran a command"
    same "$d/$base.png"
    grep -qF "  $base.png  the last picture" "$d/err" || fail "'$n': its picture is not named: $(cat "$d/err")"
    rm -f -- "./$n" "./$base.png" "./$base.gif"
  done
  [ -z "$(find "$d" -name PWNED)" ] || fail "a file name ran a command"
  echo "ok: no file name ran a command"
  # Names up to the longest a file may have (243 bytes before .cpp, the first
  # whose cache name PLAIN-KEY would pass 255, and 251): the cache's name
  # stays within a file name's limit.
  for len in 247 255; do
    n=$(head -c $((len - 4)) /dev/zero | tr '\0' 'l').cpp
    cp "$prog" "./$n"
    "$run" "$n" "${shot_args[@]}" >"$d/out" 2>"$d/err" || { cat "$d/err" >&2; fail "vexa-run on a name of $len bytes"; }
    same "$d/${n%.cpp}.png"
    rm -f -- "./$n" "./${n%.cpp}.png" "./${n%.cpp}.gif"
  done
  echo "ok: names of 247 and 255 bytes"
  # --record wherever it stands among the driver's options; a driver's
  # option's value is not taken for the runner's.
  cp "$prog" "$d/rec.cpp"
  "$run" rec.cpp --ms 100 --record anim.gif --seed 5 >"$d/out" 2>"$d/err" || { cat "$d/err" >&2; fail "--record after --ms"; }
  [ -f "$d/anim.gif" ] && [ ! -e "$d/rec.gif" ] || fail "--record after --ms: $(ls "$d")"
  printf '10 move 1 1\n' >"$d/--record"
  "$run" rec.cpp --ms 100 --input --record >"$d/out" 2>"$d/err" || { cat "$d/err" >&2; fail "--input --record"; }
  [ -f "$d/rec.gif" ] || fail "--input --record took the script's name for the runner's option: $(ls "$d")"
  rm -f -- "$d/rec.cpp" "$d/rec.png" "$d/rec.gif" "$d/anim.gif" "$d/--record"
  echo "ok: --record among the driver's options"
  # A symbolic link names the program's outputs after itself.
  mkdir -p "$d/link"
  cp "$prog" "$d/link/target.cpp"
  ln -s target.cpp "$d/link/shown.cpp"
  (cd "$d/link" && "$run" shown.cpp "${shot_args[@]}" >out 2>err) || fail "vexa-run through a link: $(cat "$d/link/err")"
  [ -f "$d/link/shown.png" ] && [ ! -e "$d/link/target.png" ] || fail "a link's outputs: $(ls "$d/link")"
  grep -q 'window "shown-shot"' "$d/link/err" || fail "a link's window: $(cat "$d/link/err")"
  echo "ok: a link's outputs and window are named after the link"
  # No HOME, no XDG_CACHE_HOME and no VEXA_RUN_CACHE: a private cache in TMPDIR.
  cp "$prog" "$d/home.cpp"
  env -u HOME -u XDG_CACHE_HOME -u VEXA_RUN_CACHE TMPDIR="$d/tmp" "$run" home.cpp "${shot_args[@]}" >/dev/null 2>"$d/err" ||
    { cat "$d/err" >&2; fail "vexa-run without HOME"; }
  [ -d "$d/tmp/vexa-run-$(id -u)" ] || fail "without HOME the cache is not in TMPDIR: $(ls "$d/tmp")"
  same "$d/home.png"
  echo "ok: no HOME"
  # A compiler that fails without a word, and one that is not there.
  cp "$prog" "$d/cxx.cpp"
  for cxx in false /nonexistent/c++; do
    if CXX=$cxx "$run" cxx.cpp >/dev/null 2>"$d/err"; then fail "CXX=$cxx succeeded"; fi
    grep -q "vexa-run: .*$cxx" "$d/err" || fail "CXX=$cxx fails without saying so: $(cat "$d/err")"
    echo "ok: CXX=$cxx: $(cat "$d/err" | tail -1)"
  done
  # main in place of vxMain.
  cp "$src/tests/package/main.cpp" "$d/main.cpp"
  if "$run" main.cpp >/dev/null 2>"$d/main.log"; then fail "vexa-run main.cpp succeeded"; fi
  grep -q "defines main(); a vexa program defines vxMain()" "$d/main.log" || fail "no hint for main: $(cat "$d/main.log")"
  must_fail_naming_vxMain "$d/main.log"
  # Two runs of the same new file at once each build it and succeed.
  cp "$prog" "$d/twice.cpp"
  "$run" twice.cpp "${shot_args[@]}" >/dev/null 2>"$d/err1" &
  first=$!
  "$run" twice.cpp "${shot_args[@]}" >/dev/null 2>"$d/err2" || { cat "$d/err2" >&2; fail "the second of two runs at once"; }
  wait $first || { cat "$d/err1" >&2; fail "the first of two runs at once"; }
  same "$d/twice.png"
  echo "ok: two runs of one file at once"
  ;;
nodpkg)
  # tools/run where dpkg and apt are absent, on a new build of vexa: with
  # everything it needs present it works; with a command missing it says
  # which, and what provides it, and installs nothing.
  d=$work/nodpkg
  rm -rf "$d"
  mkdir -p "$d/bin" "$d/bin-noxdpyinfo" "$d/out"
  IFS=: read -r -a dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    for f in "$dir"/*; do
      c=${f##*/}
      case $c in dpkg*|apt*) continue ;; esac
      [ -x "$f" ] && [ ! -d "$f" ] && [ ! -e "$d/bin/$c" ] || continue
      ln -s "$f" "$d/bin/$c"
      [ "$c" = xdpyinfo ] || ln -s "$f" "$d/bin-noxdpyinfo/$c"
    done
  done
  cp "$prog" "$d/$name.cpp"
  unset DISPLAY
  cd "$d/out"
  PATH=$d/bin VEXA_RUN_BUILD=$d/vexa VEXA_RUN_CACHE=$d/cache \
    "$src/tools/run" "$d/$name.cpp" "${shot_args[@]}" >"$d/run.out" 2>"$d/run.err" ||
    { cat "$d/run.err" >&2; fail "tools/run without dpkg and apt"; }
  same "$d/out/$name.png"
  echo "ok: tools/run without dpkg and apt"
  (cd "$src" && PATH=$d/bin bash -c '. tools/deps.sh && vexa_install_deps "$vexa_test_packages"') ||
    fail "what the tests need is here, but deps.sh says otherwise without dpkg"
  echo "ok: the tests' needs are found without dpkg"
  if PATH=$d/bin-noxdpyinfo VEXA_RUN_BUILD=$d/vexa2 VEXA_RUN_CACHE=$d/cache2 \
    "$src/tools/run" "$d/$name.cpp" >"$d/missing.out" 2>"$d/missing.err"; then
    fail "tools/run succeeded with xdpyinfo missing and no apt"
  fi
  grep -q "missing: x11-utils (xdpyinfo)" "$d/missing.err" || fail "the message does not say what is missing: $(cat "$d/missing.err")"
  if grep -q "installing" "$d/missing.err"; then fail "tried to install without apt: $(cat "$d/missing.err")"; fi
  echo "ok: $(cat "$d/missing.err")"
  # Two first runs at once share one build of vexa, and both succeed.
  PATH=$d/bin VEXA_RUN_BUILD=$d/vexa3 VEXA_RUN_CACHE=$d/cache3 \
    "$src/tools/run" "$d/$name.cpp" "${shot_args[@]}" >/dev/null 2>"$d/first.err" &
  first=$!
  PATH=$d/bin VEXA_RUN_BUILD=$d/vexa3 VEXA_RUN_CACHE=$d/cache3 \
    "$src/tools/run" "$d/$name.cpp" "${shot_args[@]}" >/dev/null 2>"$d/second.err" ||
    { cat "$d/second.err" >&2; fail "the second of two first runs at once"; }
  wait $first || { cat "$d/first.err" >&2; fail "the first of two first runs at once"; }
  [ "$(cat "$d/first.err" "$d/second.err" | grep -c "building vexa")" = 1 ] ||
    fail "two first runs at once did not share one build: $(cat "$d/first.err" "$d/second.err")"
  echo "ok: two first runs at once share one build of vexa"
  ;;
assets)
  # A picture beside the program's source is found by vexa-run from any
  # directory, one in the current directory first; and a check (--expect)
  # passes through it, exit status and all.
  d=$work/assets
  rm -rf "$d"
  mkdir -p "$d/prog" "$d/elsewhere"
  cp "$src/examples/sprite.cpp" "$src/examples/ship.png" "$d/prog/"
  unset DISPLAY
  export VEXA_RUN_CACHE=$d/cache
  run=$work/prefix/bin/vexa-run
  # The reference: the example of vexa's own build, its ship copied beside it (ASSETS).
  (cd "$d" && "${ref%/*}/sprite-shot" "${shot_args[@]}" --png "$d/sprite-ref.png" 2>"$d/ref.err") ||
    { cat "$d/ref.err" >&2; fail "sprite-shot of vexa's own build"; }
  cd "$d/elsewhere"
  "$run" ../prog/sprite.cpp "${shot_args[@]}" --expect "$d/sprite-ref.png" >"$d/out" 2>"$d/err" ||
    { cat "$d/err" >&2; fail "vexa-run ../prog/sprite.cpp did not draw what sprite-shot draws"; }
  grep -q "as expected: $d/sprite-ref.png" "$d/err" || fail "no check was said: $(cat "$d/err")"
  [ ! -e sprite.png ] || fail "a check wrote sprite.png"
  echo "ok: ship.png beside the source is found from another directory"
  # A ship of another picture here is found first: the check then fails.
  cp "$src/tests/fuzz/image_corpus/palette2-trns.png" ship.png
  if "$run" ../prog/sprite.cpp "${shot_args[@]}" --expect "$d/sprite-ref.png" >"$d/out" 2>"$d/err"; then
    fail "the current directory's ship.png was not the one loaded: $(cat "$d/err")"
  fi
  grep -q "the last picture differs from $d/sprite-ref.png: " "$d/err" || fail "no difference said: $(cat "$d/err")"
  [ -f sprite-diff.png ] || fail "no sprite-diff.png in the current directory"
  echo "ok: the current directory comes first, and a failed check says so: $(grep -m1 differs "$d/err")"
  # No ship anywhere: loadImage names the file as the program gave it.
  rm ship.png "$d/prog/ship.png"
  "$run" ../prog/sprite.cpp "${shot_args[@]}" >"$d/out" 2>"$d/err" || true
  grep -q "loadImage: ship.png: no such file" "$d/err" || fail "a missing ship: $(cat "$d/err")"
  echo "ok: $(grep -m1 loadImage "$d/err")"
  ;;
watch)
  # vexa-run --watch in a window of a private X server: an edit opens the
  # new program's window where the old one was moved to, a change that does
  # not compile leaves the old one running and shows the compiler's first
  # error, the file's own line first.
  command -v Xvfb >/dev/null || fail "watch: needs Xvfb (xvfb)"
  command -v xdotool >/dev/null || fail "watch: needs xdotool"
  d=$work/watch
  rm -rf "$d"
  mkdir -p "$d"
  cd "$d"
  export VEXA_RUN_CACHE=$d/cache
  prog() { printf '#include "vexa.h"\nvoid vxMain()\n{\n    openWin(160, 20);\n    wait(0);\n    setTitle("%s");\n    wait(-1);\n}\n' "$1" >prog.cpp; }
  prog first
  cat >watch.sh <<'SH'
set -u
titled() { for i in $(seq 400); do xwininfo -root -tree | grep -qF "\"$1\"" && return 0; sleep 0.05; done; return 1; }
"$1" --watch prog.cpp 2>watch.err >/dev/null &
watcher=$!
trap 'kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null' EXIT
at() { xwininfo -root -tree | grep -F "\"$1\"" | awk '{print $NF}'; }
titled first || { echo "no first window"; exit 1; }
# Moved by the user (no window manager here: straight to the place).
xdotool windowmove "$(xwininfo -root -tree | grep -F '"first"' | awk '{print $1}')" 37 53
for i in $(seq 100); do [ "$(at first)" = +37+53 ] && break; sleep 0.05; done
[ "$(at first)" = +37+53 ] || { echo "the first window did not move: $(at first)"; exit 1; }
sed -i 's/first/second/' prog.cpp
titled second || { echo "no second window"; exit 1; }
xwininfo -root -tree | grep -qF '"first"' && { echo "the first window is still there"; exit 1; }
[ "$(at second)" = +37+53 ] || { echo "the second window is at $(at second), not where the first was (+37+53)"; exit 1; }
sed -i 's/wait(0);/wait(0)/' prog.cpp
for i in $(seq 200); do grep -q "does not compile" watch.err && break; sleep 0.05; done
sleep 0.3
xwininfo -root -tree | grep -qF '"second"' || { echo "a change that does not compile ended the program"; exit 1; }
echo ok
SH
  # A private server on a free display, which it names once it accepts
  # connections (a display chosen by number could be another test's).
  mkfifo displayfd
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>displayfd 2>xvfb.log &
  xvfb=$!
  read -r -t 30 number <displayfd || { kill "$xvfb"; fail "watch: Xvfb did not start: $(cat xvfb.log)"; }
  result=$(DISPLAY=":$number" bash watch.sh "$work/prefix/bin/vexa-run" 2>&1) || true
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
  [ "$result" = ok ] || { cat watch.err >&2; fail "vexa-run --watch: $result"; }
  grep -q "prog.cpp:5:12: error" watch.err || fail "the first error is not the file's own line: $(cat watch.err)"
  [ "$(grep -m1 -n "prog.cpp:5" watch.err | cut -d: -f1)" -lt "$(grep -n "does not compile" watch.err | cut -d: -f1)" ] ||
    fail "the file's line does not come first: $(cat watch.err)"
  echo "ok: --watch opened the new window where the old one was (+37+53), and kept the program through a change that does not compile: $(grep -m1 "prog.cpp:5" watch.err)"
  ;;
*)
  fail "unknown step $step"
  ;;
esac
