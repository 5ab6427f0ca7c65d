#!/usr/bin/env bash
# Installs the build into a prefix of its own, then builds the consumer program against it twice,
# through find_package(MV2840) and through pkg-config, and runs each build on the virtual card;
# then the installed Python package, which finds the installed library on the library path.
set -euo pipefail
build=$1 work=$2 consumer=$3 cmake=$4 cc=$5 pkgconfig=$6 python=$7
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

# What a user expects to find: the libraries with their SONAME links, both headers, the program,
# the CMake package and the pkg-config files.
libdir=$(dirname "$(find "$prefix" -name mv2840.pc)")/..
for f in bin/mv2840 include/mv2840.h include/mv2840_sim.h; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
for lib in mv2840 mv2840sim; do
  [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.1" ] || { echo "lib$lib.so is not a link to lib$lib.so.1"; exit 1; }
  [ -e "$libdir/lib$lib.so.1" ] || { echo "missing lib$lib.so.1"; exit 1; }
  [ -e "$libdir/pkgconfig/$lib.pc" ] || { echo "missing $lib.pc"; exit 1; }
done
"$prefix/bin/mv2840" info | grep -q 'serial: *2840' || { echo "the installed program did not find the installed library"; exit 1; }

echo "== through find_package(MV2840)"
"$cmake" -S "$consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" > "$work/cmake.log"
"$cmake" --build "$work/cmake" > "$work/cmake-build.log"
"$work/cmake/probe_sim"
# The hardware variant links and loads too; without a driver for the card its bring-up fails.
rc=0
"$work/cmake/probe_card" > "$work/probe_card.log" 2>&1 || rc=$?
[ $rc -eq 1 ] || { echo "the hardware variant should report a failed bring-up (1), not $rc"; cat "$work/probe_card.log"; exit 1; }

echo "== through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/probe_pc" "$consumer/probe.c" $("$pkgconfig" --cflags --libs mv2840sim)
LD_LIBRARY_PATH=$("$pkgconfig" --variable=libdir mv2840sim) "$work/probe_pc"

echo "== the Python package"
env -u MV2840_LIBRARY_DIR PYTHONPATH="$prefix/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" "$python" -c '
import mv2840, sys
with mv2840.Instrument(simulate=True) as card:
    print(card.library)
    assert card.library.found_by == "the system'"'"'s library path", card.library.found_by
    assert card.serial_number == 2840
    assert mv2840.__file__.startswith(sys.argv[1]), mv2840.__file__
' "$prefix"
echo "install tree usable through CMake, pkg-config and Python"
