#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and the address and undefined-behaviour
# sanitizers: the free-form input reader, and the report's folder reader. Runs each for a bounded
# time from its seed corpus. Exits non-zero on any finding.
# Usage: run-fuzz.sh [seconds for each target] (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/malvorine-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

Build() {  # target, sources...
  local target="$1"
  shift
  clang++ -std=c++20 -O1 -g -Wall -Wextra -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" -I"$work/generated" "$@" -o "$work/$target" -lquadmath -lpthread -ldl
}

# The version header the report's formats print, as the build writes it.
cmake -DSOURCE_DIR="$root" -DOUTPUT="$work/generated/version/version.hpp" -DVERSION=fuzz \
  -P "$root/cmake/version-header.cmake"

# The free-form reader, the units it reads through, and what they report failures with.
Build freeform_fuzz "$root/tests/fuzz/freeform_fuzz.cpp" "$root"/src/recio/*.cpp \
  "$root"/src/runtime/*.cpp "$root"/src/platform/posix/*.cpp
# The report's folder reader alone: its read room and the model at the room's root (not main).
report_sources=("$root"/src/report/read/*.cpp)
for source in "$root"/src/report/*.cpp; do
  [[ "$(basename "$source")" == main.cpp ]] || report_sources+=("$source")
done
Build folder_fuzz "$root/tests/fuzz/folder_fuzz.cpp" "${report_sources[@]}"

mkdir -p "$work/freeform_fuzz.corpus" "$work/folder_fuzz.corpus"
cp "$root"/tests/fuzz/corpus/* "$work/freeform_fuzz.corpus/"
# The folder reader's seeds: each recorded run folder, its four files parted by a byte 0xFF.
for folder in "$root"/tests/report/fixtures/*/; do
  seed="$work/folder_fuzz.corpus/$(basename "$folder")"
  for file in OUTPUT.DAT PLOT_DATA.DAT INPUT.DAT MACHINE.json; do
    [[ -e "$folder/$file" ]] || break
    [[ "$file" == OUTPUT.DAT ]] || printf '\xff' >>"$seed"
    cat "$folder/$file" >>"$seed"
  done
done

cd "$work"
status=0
Fuzz() {  # target, dictionary, longest input
  local target="$1" result=0
  # The corpus copy grows in the temporary folder only; a finding is written there as crash-*,
  # printed below, and makes the script fail.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "./$target" -max_total_time="$seconds" -max_len="$3" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -dict="$2" -artifact_prefix="$work/$target-" \
      "$work/$target.corpus" >"$work/$target.log" 2>&1 || result=$?
  echo "== $target"
  grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|Dictionary:)' "$work/$target.log" || true
  if ((result != 0)); then tail -n 100 "$work/$target.log"; else tail -n 12 "$work/$target.log"; fi
  for finding in "$work/$target"-crash-* "$work/$target"-leak-* "$work/$target"-timeout-* \
                 "$work/$target"-oom-*; do
    [[ -e "$finding" ]] || continue
    echo "finding: $(basename "$finding"): $(od -An -c "$finding" | head -c 400)"
    result=1
  done
  ((result == 0)) || status=1
}
Fuzz freeform_fuzz "$root/tests/fuzz/freeform.dict" 4096
Fuzz folder_fuzz "$root/tests/fuzz/folder.dict" 65536
exit "$status"
