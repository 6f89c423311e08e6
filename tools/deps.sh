# Sourced by the tools: makes sure that what the build and the tests need is
# here. What each Debian package below provides is checked directly (a
# command, a header the compiler finds, a file), so the tools work wherever
# that is present, with or without dpkg and apt. What is missing is installed
# with apt-get where there is one (as root, or with sudo); elsewhere the tools
# say what is missing and stop.

# What building and running the programs needs (the headless, X11 and
# Wayland drivers, libdecor's plugin that draws a window's decoration where
# the compositor draws none; the header-only image decoders for loadImage).
vexa_build_packages="cmake make g++ libpng-dev libstb-dev libx11-dev libxext-dev libxrender-dev libasound2-dev x11-utils
  pkg-config libwayland-dev libxkbcommon-dev libdecor-0-dev libdecor-0-plugin-1-cairo"
# What the call fuzzer needs besides: clang and its libFuzzer, the 32-bit
# C and C++ libraries for its 32-bit build (tools/fuzz --32), and valgrind,
# which looks for pixels of the image decoder left uninitialised.
vexa_fuzz_packages="$vexa_build_packages clang libclang-rt-14-dev g++-multilib valgrind"
# What building the web programs needs besides: Emscripten.
vexa_web_packages="$vexa_build_packages emscripten"
# What the tests need besides: GoogleTest, giflib to read back the GIFs the
# headless driver writes, an X server, the Windows cross compilers (32- and
# 64-bit) and Wine to run their programs, xdotool to send them keys and clicks, Emscripten, and
# Chromium to load the web programs (npm installs what drives it:
# vexa_install_npm), the call fuzzer's clang, and the 32-bit libraries and
# GoogleTest's source for the 32-bit build of the library's tests; weston,
# headless, with libweston's headers for the Wayland test's inject module;
# and GNUstep (its Objective-C++, make's gnustep-config, AppKit's headers and
# its X backend) for the AppKit driver's build and tests.
vexa_test_packages="$vexa_build_packages git pkg-config libgtest-dev libgmock-dev libgif-dev xvfb xauth xdotool g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64
  emscripten chromium nodejs clang libclang-rt-14-dev g++-multilib googletest weston libweston-10-dev wayland-protocols
  gobjc++ gnustep-make libgnustep-gui-dev gnustep-back0.29"
# What the benchmarks need besides (SDL2's software renderer is the peer the
# library's drawing is measured against, and SDL2 the peer of the latency
# from a key press, sent through XTest, to the screen).
vexa_bench_packages="$vexa_build_packages pkg-config libbenchmark-dev libsdl2-dev libxtst-dev xvfb emscripten chromium nodejs weston wayland-protocols"

# vexa_provides PACKAGE: what shows that the package's part is here, as
# "command NAME", "header NAME", "file PATH..." (any one of the paths),
# "fuzzer" (clang's libFuzzer) or "m32" (g++ links 32-bit programs). A
# package not named here is asked of dpkg, where there is one.
vexa_provides() {
  case $1 in
    cmake|make|git|pkg-config|xdotool|xauth|wine|chromium|npm|valgrind) echo "command $1" ;;
    g++) echo "command g++" ;;
    g++-multilib) echo "m32" ;;
    libpng-dev) echo "header png.h" ;;
    libx11-dev) echo "header X11/Xlib.h" ;;
    libxext-dev) echo "header X11/extensions/XShm.h" ;;
    x11-utils) echo "command xdpyinfo" ;;
    libgtest-dev) echo "header gtest/gtest.h" ;;
    libgmock-dev) echo "header gmock/gmock.h" ;;
    libgif-dev) echo "header gif_lib.h" ;;
    googletest) echo "file /usr/src/googletest/CMakeLists.txt" ;;
    libasound2-dev) echo "header alsa/asoundlib.h" ;;
    libstb-dev) echo "header stb/stb_image.h" ;;
    libxrender-dev) echo "header X11/extensions/Xrender.h" ;;
    libxtst-dev) echo "header X11/extensions/XTest.h" ;;
    libbenchmark-dev) echo "header benchmark/benchmark.h" ;;
    libwayland-dev) echo "header wayland-client.h" ;;
    libxkbcommon-dev) echo "header xkbcommon/xkbcommon.h" ;;
    libdecor-0-dev) echo "file /usr/include/libdecor-0/libdecor.h" ;;
    libdecor-0-plugin-1-cairo)
      local arch
      for arch in x86_64-linux-gnu aarch64-linux-gnu i386-linux-gnu arm-linux-gnueabihf; do
        printf '%s ' "/usr/lib/$arch/libdecor/plugins-1/libdecor-cairo.so"
      done | sed 's/^/file /' ;;
    weston) echo "command weston" ;;
    libweston-10-dev) echo "file /usr/include/libweston-10/libweston/libweston.h" ;;
    wayland-protocols) echo "file /usr/share/wayland-protocols/stable/xdg-shell/xdg-shell.xml" ;;
    gobjc++) echo "file /usr/lib/gcc/x86_64-linux-gnu/12/cc1objplus" ;;
    gnustep-make) echo "command gnustep-config" ;;
    libgnustep-gui-dev) echo "file /usr/include/GNUstep/AppKit/AppKit.h" ;;
    gnustep-back0.29) echo "file /usr/lib/GNUstep/Bundles/libgnustep-back-029.bundle /usr/lib/GNUstep/Bundles/libgnustep-cairo-029.bundle" ;;
    libsdl2-dev) echo "header SDL2/SDL.h" ;;
    xvfb) echo "command Xvfb" ;;
    g++-mingw-w64-i686) echo "command i686-w64-mingw32-g++" ;;
    g++-mingw-w64-x86-64) echo "command x86_64-w64-mingw32-g++" ;;
    wine64) echo "file /usr/lib/wine/wine64" ;;
    wine32:i386) echo "file /usr/lib/wine/wine /usr/lib/i386-linux-gnu/wine/wine" ;;
    emscripten) echo "command emcc" ;;
    nodejs) echo "command node" ;;
    clang) echo "command clang++" ;;
    libclang-rt-*-dev) echo "fuzzer" ;;
    *) echo "package $1" ;;
  esac
}

# vexa_present PACKAGE: whether what the package provides is here.
vexa_present() {
  local what
  read -r -a what <<<"$(vexa_provides "$1")"
  case ${what[0]} in
    command) command -v "${what[1]}" >/dev/null 2>&1 ;;
    header)
      command -v g++ >/dev/null 2>&1 &&
        printf '#include <%s>\n' "${what[1]}" | g++ -E -x c++ - >/dev/null 2>&1 ;;
    file)
      local f
      for f in "${what[@]:1}"; do [ -e "$f" ] && return 0; done
      return 1 ;;
    fuzzer)
      # libFuzzer's runtime beside clang's others, in either layout.
      local dir
      command -v clang++ >/dev/null 2>&1 || return 1
      dir=$(clang++ -print-runtime-dir 2>/dev/null) || return 1
      [ -e "$dir/libclang_rt.fuzzer-$(uname -m).a" ] || [ -e "$dir/libclang_rt.fuzzer.a" ] ;;
    m32)
      command -v g++ >/dev/null 2>&1 &&
        printf 'int main() {}\n' | g++ -m32 -x c++ - -o /dev/null >/dev/null 2>&1 ;;
    package)
      command -v dpkg-query >/dev/null 2>&1 &&
        dpkg-query -W -f='${Status}' "${what[1]}" 2>/dev/null | grep -q "install ok installed" ;;
  esac
}

# The packages of the list given whose part is not here.
vexa_missing() {
  local p missing=""
  for p in $1; do
    vexa_present "$p" || missing="$missing $p"
  done
  echo $missing
}

# What the packages of the list provide, for a message.
vexa_describe() {
  local p out=""
  for p in $1; do
    out="$out${out:+, }$p ($(vexa_provides "$p" | sed -e 's/^file \([^ ]*\).*/\1/' -e 's/^fuzzer$/libFuzzer for clang/' \
      -e 's/^m32$/32-bit C++ libraries/' -e 's/^package .*/the package itself/' -e 's/^\(command\|header\) //'))"
  done
  echo "$out"
}

# vexa_install_deps LIST: installs the packages of LIST whose part is
# missing, with apt-get; without apt-get, says what is missing and fails.
vexa_install_deps() {
  local missing sudo=""
  missing=$(vexa_missing "$1")
  [ -z "$missing" ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "vexa: missing: $(vexa_describe "$missing"); install them with this system's package manager" >&2
    return 1
  fi
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "vexa: missing: $(vexa_describe "$missing"); install them as root (apt-get install $missing)" >&2
      return 1
    fi
  fi
  echo "vexa: installing $missing" >&2
  case " $missing " in *:i386*)
    if command -v dpkg >/dev/null 2>&1 && ! dpkg --print-foreign-architectures | grep -qx i386; then
      $sudo dpkg --add-architecture i386
    fi ;;
  esac
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
}

# vexa_install_npm DIR: installs the npm packages of DIR/package-lock.json,
# exactly as locked, unless that lock file is what is installed already.
vexa_install_npm() {
  local dir=$1
  if cmp -s "$dir/package-lock.json" "$dir/node_modules/.vexa-lock" 2>/dev/null; then return 0; fi
  # Some builds of Node.js bring npm with them and conflict with Debian's.
  command -v npm >/dev/null || vexa_install_deps npm || return 1
  echo "vexa: installing the npm packages of $dir" >&2
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) &&
    cp "$dir/package-lock.json" "$dir/node_modules/.vexa-lock"
}
