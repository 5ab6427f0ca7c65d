#!/usr/bin/env bash
# The Debian package: a release build installed under /usr, packed by CPack into build/package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/package
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMV2840_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr > /dev/null
cmake --build "$build" -j"$(nproc)" > /dev/null
cd "$build" && cpack -G DEB
