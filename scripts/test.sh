#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUNNER_SANITIZE=ON -DRUNNER_BENCH=OFF >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
cd "$build"
status=0
ctest --output-on-failure -j "$(nproc)" || status=$?
if [ "$status" -ne 0 ]; then
  # The failed tests once more, one at a time: whether they fail alone too,
  # and the first lines of each failure last, where a shortened log keeps them.
  ctest --rerun-failed --output-on-failure -j 1 >rerun.log 2>&1 || true
  df -h . /tmp | tail -n +2 || true
  echo "Run again alone:"
  grep -E "Test +#[0-9]+: .*(Passed|Failed|Exception|Timeout)" rerun.log || true
  grep -E -A2 "(Failure|ERROR: AddressSanitizer|runtime error)" rerun.log | grep -v "^--$" | cut -c1-300 | head -n 40 || true
fi
exit "$status"
