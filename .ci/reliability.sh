#!/usr/bin/env bash
# The reliability pass, run by .ci/run after the main test workflows:
#   1. every libFuzzer target for ICV_FUZZ_SECONDS (default 60) from its seed
#      corpus, in the `fuzz` preset's build (clang, ASan + UBSan);
#   2. the concurrency tests under ThreadSanitizer (`tsan` preset, label
#      "concurrency");
#   3. valgrind memcheck over every test program of the `test` preset's
#      build (each program once with all its cases), the module tests and the
#      concurrency tests among them, whose converters load and unload the
#      transliteration library.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds=${ICV_FUZZ_SECONDS:-60}
jobs=$(nproc)
start=$SECONDS
stamp() { echo "-- $1 ($((SECONDS - start)) s)"; }
# Each stage runs even when an earlier one failed; the pass fails at the end.
failed=()

stamp "fuzz build"
mkdir -p build
cmake --workflow --preset fuzz > build/fuzz-workflow.log 2>&1 || { tail -60 build/fuzz-workflow.log; exit 1; }
fuzz_dir=build/fuzz/fuzz
work=build/fuzz/runs
rm -rf "$work"
for target in fuzz_converter fuzz_iconvstr fuzz_readers fuzz_translit fuzz_simplify fuzz_round_trip \
              fuzz_gconv \
              fuzz_watched; do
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
    failed+=("fuzzing $target")
  fi
  grep -E '^#[0-9]+: cov' "$work/$target/log" | tail -1 || true
done

stamp "ThreadSanitizer: concurrency tests"
cmake --preset tsan > /dev/null
cmake --build --preset tsan --target concurrency_test glibc_differential_test framework_threads_test \
  gconv_threads_test
ctest --preset tsan-concurrency || failed+=("ThreadSanitizer")

stamp "valgrind memcheck"
if [[ ! -f build/test/CTestTestfile.cmake ]]; then
  cmake --workflow --preset test
fi
python3 tests/reliability/valgrind_suite.py build/test -j "$jobs" || failed+=("valgrind")

stamp "reliability pass done"
if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
