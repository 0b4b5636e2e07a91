#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each and fails
# on any crash, hang or sanitizer report. A target writes its own seed
# frames (ZEMRCPU_FUZZ_SEEDS); what a run finds is kept in BUILD/fuzz-corpus
# for the next run, and the input of a failure in BUILD/fuzz-artifacts.
#   scripts/fuzz.sh BUILD [SECONDS]
set -uo pipefail

build=${1:?usage: fuzz.sh BUILD [SECONDS]}
seconds=${2:-60}
build=$(cd "$build" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

shopt -s nullglob
targets=("$build"/*Fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz target in $build" >&2
  exit 1
fi
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds="$build/fuzz-seeds/$name"
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus" "$artifacts"
  ZEMRCPU_FUZZ_SEEDS="$seeds" "$target" >/dev/null || { echo "$name: writing the seeds failed"; status=1; continue; }
  log="$build/fuzz-$name.log"
  echo "$name: ${seconds}s from $(ls "$seeds" | wc -l) seeds and $(ls "$corpus" | wc -l) kept inputs"
  if "$target" -max_total_time="$seconds" -max_len=20000 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" "$seeds" > "$log" 2>&1; then
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs, no failure"
  else
    echo "$name: FAILED (log: $log, input in $artifacts)"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -20 | sed 's/^/  /'
    status=1
  fi
done
exit $status
