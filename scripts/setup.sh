#!/usr/bin/env bash
# Installs, from Debian's packages, what a fresh machine lacks for one of the jobs:
#   main     building the library and running the command-line program (scripts/run.sh)
#   tests    the whole Linux test suite (scripts/test.sh)
#   windows  the 32-bit Windows build and its tests under Wine (scripts/test-win32.sh)
#   fuzz     the fuzz targets (scripts/fuzz.sh)
# Nothing is installed when nothing is missing. Installing takes root (or sudo); without it the
# script names the packages and fails.
set -euo pipefail
missing=()
need() { missing+=("$@"); }
for job in "$@"; do
  case $job in
    main | tests)
      command -v cmake > /dev/null || need cmake
      command -v g++ > /dev/null || need g++
      command -v make > /dev/null || need make
      # pciutils' library: the hardware variant reaches real cards through it.
      [ -n "$(find /usr/include -path '*/pci/pci.h' -print -quit 2> /dev/null)" ] || need libpci-dev
      [ -f /usr/include/CLI/CLI.hpp ] || need libcli11-dev
      [ -f /usr/include/cairo/cairo.h ] || need libcairo2-dev
      command -v pkg-config > /dev/null || need pkgconf
      ;;&
    tests)
      [ -f /usr/include/benchmark/benchmark.h ] || need libbenchmark-dev
      command -v nm > /dev/null || need binutils
      [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
      [ -f /usr/include/gmock/gmock.h ] || need libgmock-dev
      [ -x /usr/bin/python3 ] || need python3
      /usr/bin/python3 -c 'import numpy' 2> /dev/null || need python3-numpy
      /usr/bin/python3 -c 'import pytest' 2> /dev/null || need python3-pytest
      ;;
    windows)
      # MinGW-w64, Wine for 32-bit programs, and llvm-dlltool for the import library of
      # Microsoft's linker.
      command -v i686-w64-mingw32-g++-posix > /dev/null || need g++-mingw-w64-i686-posix
      command -v wine > /dev/null || need wine
      [ -x /usr/lib/wine/wine ] || need wine32:i386
      command -v llvm-dlltool > /dev/null || need llvm
      ;;
    fuzz)
      command -v clang++ > /dev/null || need clang
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a > /dev/null 2>&1 || need libclang-rt-dev
      ;;
    main) ;;
    *) echo "setup.sh: unknown job '$job' (main, tests, windows, fuzz)" >&2; exit 2 ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo > /dev/null; then
    sudo=(sudo -n)  # never waits for a password
  else
    echo "setup.sh: missing packages, to be installed as root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
case " ${missing[*]} " in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386 ;;
esac
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
