#!/usr/bin/env bash
# The test suite built for 32-bit Windows with MinGW-w64 and run under Wine. Needs
# g++-mingw-w64-i686-posix, wine and wine32:i386 (and llvm for the import library of Microsoft's
# linker). Wine runs in a prefix of its own under the build folder, with the null display driver,
# so that windows and message boxes work without a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" windows  # what a fresh machine lacks
build=$root/build/win32-test
jobs=$(nproc)
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml=" # no .NET or HTML engine to install into the prefix
mkdir -p "$build"
if [ ! -f "$WINEPREFIX/.mv2840-ready" ]; then
  echo "== wine prefix"
  wineboot --init > /dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null
  wineserver -w
  touch "$WINEPREFIX/.mv2840-ready"
fi
# One Wine server for the whole run, ended when the script ends. Its background processes are
# started here, away from the pipes of the test runs: one that held a pipe open would keep the
# run that started it from ending.
wineserver -p 2> /dev/null || true  # one may be running already
trap 'wineserver -k > /dev/null 2>&1 || true' EXIT
wine cmd /c exit < /dev/null > /dev/null 2>&1 || true
echo "== win32 build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"$jobs"
echo "== win32 tests"
# A failed test is run once more: now and then (about once in 1500 runs, with many Wine processes
# at once) a Wine process dies of a Unix segmentation fault at its exit, after its test has
# passed. A fault that shows every time still fails.
cd "$build" && ctest --output-on-failure -j"$jobs" --repeat until-pass:2
