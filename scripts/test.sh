#!/usr/bin/env bash
# The whole test suite, twice: once plainly and once under AddressSanitizer with
# UndefinedBehaviorSanitizer, halting on the first error; then the Python package's tests on the
# plain build's libraries (Debian's python3 with python3-numpy and python3-pytest). Exits
# non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" tests  # what a fresh machine lacks
jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
# Line tables are debug information enough for a test build's backtraces, and the sanitized build
# is optimised less: together they halve its compile time, at a few seconds more of testing.
for variant in plain sanitize; do
  build=$root/build/test-$variant
  sanitize=OFF
  flags="-O2 -g1"
  [ "$variant" = sanitize ] && sanitize=ON && flags="-O1 -g1"
  echo "== $variant build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV2840_SANITIZE=$sanitize \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" > /dev/null
  cmake --build "$build" -j"$jobs"
  echo "== $variant tests"
  (cd "$build" && ctest --output-on-failure -j"$jobs") || status=1
done
echo "== python tests"
MV2840_LIBRARY_DIR=$root/build/test-plain/lib /usr/bin/python3 -m pytest -q -p no:cacheprovider \
  "$root/python/tests" || status=1
exit $status
