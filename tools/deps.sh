# Sourced by the tools: installs, with apt-get, whichever of the packages the
# build and the tests need is missing. Needs root (or sudo) only when
# something is missing.

# What building and running the programs needs (the headless and X11 drivers).
vexa_build_packages="cmake make g++ libpng-dev libx11-dev libxext-dev libxrender-dev x11-utils"
# What the call fuzzer needs besides: clang and its libFuzzer.
vexa_fuzz_packages="$vexa_build_packages clang libclang-rt-14-dev"
# What building the web programs needs besides: Emscripten.
vexa_web_packages="$vexa_build_packages emscripten"
# What the tests need besides: GoogleTest, giflib to read back the GIFs the
# headless driver writes, an X server, the Windows cross compiler and Wine to
# run its programs, xdotool to send them keys and clicks, Emscripten, and
# Chromium to load the web programs (npm installs what drives it:
# vexa_install_npm), and the call fuzzer's clang.
vexa_test_packages="$vexa_build_packages git pkg-config libgtest-dev libgmock-dev libgif-dev xvfb xdotool g++-mingw-w64-i686 wine wine32:i386
  emscripten chromium nodejs clang libclang-rt-14-dev"
# What the benchmarks need besides (SDL2's software renderer is the peer the
# library's drawing is measured against, and SDL2 the peer of the latency
# from a key press, sent through XTest, to the screen).
vexa_bench_packages="$vexa_build_packages libbenchmark-dev libsdl2-dev libxtst-dev xvfb emscripten chromium nodejs"

# The packages of the list given that are not installed.
vexa_missing() {
  local p missing=""
  for p in $1; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo $missing
}

# vexa_install_deps LIST: installs the packages of LIST that are missing.
vexa_install_deps() {
  local missing sudo=""
  missing=$(vexa_missing "$1")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null; then sudo="sudo"; else
      echo "vexa: missing packages: $missing; install them as root (apt-get install $missing)" >&2
      return 1
    fi
  fi
  echo "vexa: installing $missing" >&2
  case " $missing " in *:i386*)
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 ;;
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
