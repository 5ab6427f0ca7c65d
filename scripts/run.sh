#!/usr/bin/env bash
# The main job: build the library and the command-line program, then bring up the virtual card
# and print what the library found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" main  # what a fresh machine lacks
build=$root/build/release
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMV2840_TESTS=OFF -DMV2840_BENCHMARKS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" > /dev/null
exec "$build/bin/mv2840" "$@"
