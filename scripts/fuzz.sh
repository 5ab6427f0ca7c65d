#!/usr/bin/env bash
# Builds the two fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a fixed number of executions over its corpus in fuzz/corpus/<target>.
# New inputs go to a scratch corpus; an input that crashes, hangs or leaks is written into the
# target's corpus (crash-..., timeout-..., leak-...), where every later run replays it, and the
# script fails. Arguments: executions of fuzz_exports and of fuzz_driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" fuzz  # what a fresh machine lacks
build=$root/build/fuzz
runs_exports=${1:-2500}
runs_driver=${2:-6000}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV2840_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1" \
  -DMV2840_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_exports fuzz_driver
status=0
for target in exports driver; do
  runs=$runs_exports
  [ "$target" = driver ] && runs=$runs_driver
  corpus=$root/fuzz/corpus/$target
  scratch=$(mktemp -d)
  echo "== fuzz_$target: $runs executions"
  start=$(date +%s)
  if ! "$build/bin/fuzz_$target" -runs="$runs" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$corpus/" "$scratch" "$corpus" > "$scratch.log" 2>&1; then
    status=1
    tail -n 40 "$scratch.log"
  fi
  elapsed=$(( $(date +%s) - start ))
  grep -E "^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done" "$scratch.log" || true
  echo "   $elapsed s"
  rm -rf "$scratch" "$scratch.log"
done
exit $status
