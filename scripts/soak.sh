#!/usr/bin/env bash
# The soak, outside the test suite: continuous measuring on the virtual card, then loading and
# unloading the library many times, under AddressSanitizer with UndefinedBehaviorSanitizer and
# the leak check; then the loads again in the plain build, where the heap in use must not grow
# at all. Arguments: measurements and loads (defaults 20000 and 300).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/test-sanitize
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV2840_SANITIZE=ON > /dev/null
cmake --build "$build" -j"$(nproc)" --target soak
"$build/bin/soak" "${1:-20000}" "${2:-300}"
plain=$root/build/test-plain
cmake -S "$root" -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV2840_SANITIZE=OFF > /dev/null
cmake --build "$plain" -j"$(nproc)" --target soak
"$plain/bin/soak" 100 "${2:-300}"
