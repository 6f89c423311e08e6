#!/bin/sh
# The AppKit driver's sources through clang in Apple's dialect (Objective-C++
# on the GNU runtime's headers, as far as GNUstep's headers go), with the
# project's warnings as errors: SRC is the source tree.
#   - the core and the GNUstep parts: no warning at all;
#   - the Apple parts whose names GNUstep lacks (setActivationPolicy:,
#     toggleFullScreen:): no warning but that a method is not declared;
#   - the Apple parts on CoreGraphics or CoreAudio, whose headers only a Mac
#     has: not checked here, said so.
set -u
src=$1
command -v clang++ >/dev/null 2>&1 || { echo "skipped: clang++ is not installed"; exit 0; }
command -v gnustep-config >/dev/null 2>&1 || { echo "skipped: GNUstep is not installed"; exit 0; }
gnu=$(gnustep-config --objc-flags | sed 's/-I/-isystem /g; s/-MMD//; s/-MP//')
objc=$(gcc -print-file-name=include)
check() { # FILE EXTRA-FLAGS...
  f=$1; shift
  # shellcheck disable=SC2086
  if clang++ -fsyntax-only -std=c++20 -fobjc-runtime=gcc $gnu -isystem "$objc" -Wall -Wextra -Wpedantic \
      -Wshadow -Werror "$@" -I"$src/vexa" -I"$src/drivers/macos" "$src/drivers/macos/$f"; then
    echo "clean: $f"
  else
    echo "FAILED: $f"; failed=1
  fi
}
failed=0
for f in drvmacos.mm macwindow.mm mackeys.mm gnustep.mm selftest.mm apple/backing.mm apple/quitmenu.mm; do check "$f"; done
for f in apple/activation.mm apple/fullscreen.mm; do check "$f" -Wno-objc-method-access; done
for f in apple/cgpaint.mm apple/coreaudio.mm apple/selfevents.mm; do echo "not checked (a Mac's headers): $f"; done
exit $failed
