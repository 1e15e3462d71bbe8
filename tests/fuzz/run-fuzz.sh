#!/usr/bin/env bash
# Builds the free-form input fuzz target with clang's libFuzzer and the address and
# undefined-behaviour sanitizers, and runs it for a bounded time from the seed corpus.
# Exits non-zero on any finding. Usage: run-fuzz.sh [seconds] (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/freeform-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The reader, the units it reads through, and what they report failures with.
sources=("$root/tests/fuzz/freeform_fuzz.cpp" "$root"/src/recio/*.cpp "$root"/src/runtime/*.cpp
         "$root"/src/platform/posix/*.cpp)
clang++ -std=c++20 -O1 -g -Wall -Wextra -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" \
  "${sources[@]}" -o "$work/freeform_fuzz" -lquadmath -lpthread -ldl

mkdir "$work/corpus"
cp "$root"/tests/fuzz/corpus/* "$work/corpus/"
cd "$work"
# The corpus copy grows in the temporary folder only; a finding is written there as crash-*,
# printed below, and makes the script fail.
status=0
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ./freeform_fuzz -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$root/tests/fuzz/freeform.dict" -artifact_prefix="$work/" \
    "$work/corpus" >"$work/fuzz.log" 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|Dictionary:)' "$work/fuzz.log" || true
if ((status != 0)); then tail -n 100 "$work/fuzz.log"; else tail -n 12 "$work/fuzz.log"; fi
for finding in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
  [[ -e "$finding" ]] || continue
  echo "finding: $(basename "$finding"): $(od -An -c "$finding" | head -c 400)"
  status=1
done
exit "$status"
