#!/usr/bin/env bash
# Runs the tests of a configured and built tree under valgrind memcheck:
#   valgrind_suite.sh <build dir> [ctest arguments, e.g. -L label, -R regex, -j N]
# Any invalid access, use of uninitialised memory or leak (definite, indirect
# or possible) makes the test fail; valgrind's reports land in
# <build dir>/Testing/Temporary/MemoryChecker.<n>.log.
set -euo pipefail
build=${1:?usage: valgrind_suite.sh <build dir> [ctest arguments]}
shift
valgrind=$(command -v valgrind) || { echo "valgrind not found" >&2; exit 2; }
options=(
  --error-exitcode=1
  --leak-check=full
  --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible
  --num-callers=30
  --suppressions="$(cd "$(dirname "$0")" && pwd)/valgrind.supp"
)
exec ctest --test-dir "$build" -T memcheck --output-on-failure \
  --overwrite "MemoryCheckCommand=$valgrind" \
  --overwrite "MemoryCheckCommandOptions=${options[*]}" \
  "$@"
