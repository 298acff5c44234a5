#!/usr/bin/env bash
# The reliability pass, run by .ci/run after the main test workflows:
#   1. every libFuzzer target for ICV_FUZZ_SECONDS (default 60) from its seed
#      corpus, in the `fuzz` preset's build (clang, ASan + UBSan);
#   2. the concurrency tests under ThreadSanitizer (`tsan` preset, label
#      "concurrency");
#   3. valgrind memcheck over a subset of the `test` preset's suite: the
#      reliability tests, the fuzz inputs replayed, and the module tests,
#      whose converters load and unload the transliteration library.
#      ICV_VALGRIND_ALL=1 runs the whole suite instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${ICV_FUZZ_SECONDS:-60}
jobs=$(nproc)
start=$SECONDS
stamp() { echo "-- $1 ($((SECONDS - start)) s)"; }

stamp "fuzz build"
mkdir -p build
cmake --workflow --preset fuzz > build/fuzz-workflow.log 2>&1 || { tail -60 build/fuzz-workflow.log; exit 1; }
fuzz_dir=build/fuzz/fuzz
work=build/fuzz/runs
rm -rf "$work"
status=0
for target in fuzz_converter fuzz_iconvstr fuzz_readers fuzz_translit; do
  [[ -x $fuzz_dir/$target ]] || { echo "missing fuzz target $target"; exit 1; }
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  dict=()
  [[ -f fuzz/${target#fuzz_}.dict ]] && dict=(-dict="fuzz/${target#fuzz_}.dict")
  stamp "fuzzing $target for ${fuzz_seconds} s on $jobs processes"
  if ! "$fuzz_dir/$target" "${dict[@]}" -fork="$jobs" -max_total_time="$fuzz_seconds" \
       -max_len=4200 -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$target/artifacts/" \
       "$work/$target/corpus" "fuzz/corpus/$target" > "$work/$target/log" 2>&1; then
    echo "FAILED: $target; its log and the input that failed:"
    tail -60 "$work/$target/log"
    ls -l "$work/$target/artifacts"
    status=1
  fi
  grep -E '^#[0-9]+: cov' "$work/$target/log" | tail -1 || true
done
((status == 0)) || exit 1

stamp "ThreadSanitizer: concurrency tests"
cmake --preset tsan > /dev/null
cmake --build --preset tsan --target concurrency_test glibc_differential_test
ctest --preset tsan-concurrency

stamp "valgrind memcheck"
if [[ ! -f build/test/CTestTestfile.cmake ]]; then
  cmake --workflow --preset test
fi
valgrind_filter=(-R '^(reliability|module)\.')
[[ ${ICV_VALGRIND_ALL:-0} == 1 ]] && valgrind_filter=()
tests/reliability/valgrind_suite.sh build/test -j "$jobs" "${valgrind_filter[@]}" \
  > build/test/valgrind.log 2>&1 || {
  grep -E 'Failed|tests passed|tests failed' build/test/valgrind.log | tail -40
  echo "valgrind reports: build/test/Testing/Temporary/MemoryChecker.*.log"
  exit 1
}
grep -E 'tests passed' build/test/valgrind.log
stamp "reliability pass done"
