#!/usr/bin/env bash
# Compares the functions a shared library exports with those its headers declare.
set -euo pipefail
lib=$1
shift
want=$(sed -n 's/.*MV2840_CALL \([A-Za-z_0-9]*\)(.*/\1/p' "$@" | sort -u)
have=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBR]$/ {print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exports of $lib differ from the headers:"
  diff <(echo "$want") <(echo "$have") || true
  exit 1
fi
echo "$(echo "$want" | wc -l) exports match"
