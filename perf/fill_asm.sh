#!/usr/bin/env bash
# Prints the code of FillMatrices at every optimization level of g++ and clang++, so that the
# strided store loop can be read off: two 8-byte stores 8000 bytes apart per inner step
# (add $0x1f40 or an unrolled 0x3e80), the 0.0/4.0 choice inside it, no block set or copy.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for cxx in g++ clang++; do
  for level in -O0 -O1 -O2 -O3 -Os; do
    echo "=== $cxx $level"
    "$cxx" -std=c++20 "$level" -I"$root/src" -c "$root/src/bench/workload.cpp" -o "$work/workload.o"
    objdump -d --no-show-raw-insn -C "$work/workload.o" | awk '/<bench::FillMatrices\(long\)>:/,/^$/'
  done
done
