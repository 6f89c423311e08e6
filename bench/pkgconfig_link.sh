#!/usr/bin/env bash
# The time a consumer's plain pkg-config build of a one-file program takes,
#   g++ hello.cpp -o hello $(pkg-config --cflags --libs vexa-x11)
# against the same command on a vexa built without link-time optimisation
# (plain static libraries), and against the -lto flavour, which leaves the
# optimisation to the program and so runs it over the library at every link.
# The median of RUNS builds each, in turn; the ratio is the time divided by
# the plain build's (at most 1.5x is the goal of the plain flavour).
#
#   bench/pkgconfig_link.sh PREFIX PLAIN_PREFIX PROGRAM.cpp [RUNS]
#
# PREFIX: vexa installed as a Release build is (link-time code beside the
# machine code); PLAIN_PREFIX: installed without link-time optimisation.
set -euo pipefail
prefix=$1 plain=$2 prog=$3 runs=${4:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median_ms PKGCONFIG_DIR PACKAGE: the median wall time of the build, in ms.
median_ms() {
  local flags times=() t0 t1
  flags=$(PKG_CONFIG_PATH=$1 pkg-config --cflags --libs "$2")
  for ((i = 0; i < runs; ++i)); do
    t0=$(date +%s%N)
    # shellcheck disable=SC2086 # the flags are words
    g++ "$prog" -o "$work/prog" $flags
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

base=$(median_ms "$plain/lib/pkgconfig" vexa-x11)
fast=$(median_ms "$prefix/lib/pkgconfig" vexa-x11)
lto=$(median_ms "$prefix/lib/pkgconfig" vexa-x11-lto)
ratio() { awk -v a="$1" -v b="$base" 'BEGIN { printf "%.2fx", a / b }'; }
echo "pkg-config build of $(basename "$prog"), median of $runs:"
printf '  %-44s %6s ms  %s\n' "plain static libraries (no link-time code)" "$base" "1.00x (baseline)"
printf '  %-44s %6s ms  %s  (goal <= 1.50x)\n' "vexa-x11" "$fast" "$(ratio "$fast")"
printf '  %-44s %6s ms  %s\n' "vexa-x11-lto (the optimiser at every link)" "$lto" "$(ratio "$lto")"
