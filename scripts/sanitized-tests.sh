#!/usr/bin/env bash
# Runs the tests of a sanitizer build (ctest: each test a process of its own)
# and fails on any sanitizer report. Every process writes its reports to
# files in BUILD/sanitizer/, the firmware binary that tests start as a child
# included, so that no report passes unseen in a child's output.
#   scripts/sanitized-tests.sh BUILD [JOBS]
set -uo pipefail

build=${1:?usage: sanitized-tests.sh BUILD [JOBS]}
jobs=${2:-$(nproc)}
reports="$(cd "$build" && pwd)/sanitizer"
rm -rf "$reports"
mkdir -p "$reports"

export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tsan.supp"

(cd "$build" && ctest --output-on-failure -j "$jobs")
status=$?
shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo "sanitizer reports in $reports:"
  for f in "${found[@]}"; do
    echo "== $f"
    head -80 "$f"
  done
  status=1
fi
[ $status -eq 0 ] && echo "no sanitizer report"
exit $status
