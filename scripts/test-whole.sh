#!/usr/bin/env bash
# Runs the test binary whole in one process, in its own order and shuffled
# (both at once), as a check that every test sets up and tears down what it
# uses. Each run's output goes to a log beside the binary; a failing run
# shows its failed tests, its seed and its log.
#   scripts/test-whole.sh BINARY [SEED]     SEED: of the shuffled run (default: random)
set -uo pipefail

binary=${1:?usage: test-whole.sh BINARY [SEED]}
seed=${2:-$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))}
dir=$(dirname "$binary")

"$binary" > "$dir/test-whole.log" 2>&1 &
whole=$!
"$binary" --gtest_shuffle --gtest_random_seed="$seed" > "$dir/test-shuffled.log" 2>&1 &
shuffled=$!

status=0
report() {   # name, pid, log
  if wait "$2"; then
    echo "$1: $(grep -E '^\[  PASSED  \]' "$3" | tail -1)"
  else
    echo "$1: FAILED (log: $3)"
    grep -E '^\[  FAILED  \] .*\(' "$3" | sed 's/^/  /'
    # Where each failed (the first lines after every failure, without the
    # firmware output a message may carry), so that a run's summary says it.
    grep -E -A4 ': Failure$' "$3" | grep -v -E '^(ZEMRCPU|sim): ' | head -40 | sed 's/^/    /'
    grep -qE '^\[  PASSED  \]' "$3" || tail -5 "$3" | sed 's/^/  /'
    status=1
  fi
}
report "zemrcpu_tests whole" "$whole" "$dir/test-whole.log"
report "zemrcpu_tests --gtest_shuffle --gtest_random_seed=$seed" "$shuffled" "$dir/test-shuffled.log"
exit $status
