#!/usr/bin/env bash
# The test suite built for 32-bit Windows with MinGW-w64 and run under Wine (the tests that load
# the library with dlopen are left out). Needs g++-mingw-w64-i686-posix and wine32:i386.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win32-test
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build" && ctest --output-on-failure -j"$(nproc)"
