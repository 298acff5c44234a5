#!/usr/bin/env bash
# Characters GB2312 lacks as XML decimal references, side by side in one run:
# the module through the framework and ICU's escape callback in one process
# (references_bench), then Python's str.encode("gb2312",
# errors="xmlcharrefreplace") on the same text, and the ratio of ours to it.
#
#   bench/references.sh [references_bench options...]   e.g. --rounds 41
#
# BUILD_DIR, BENCH_CPU as for bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
cpu=${BENCH_CPU-2}

cmake --preset bench -B "$build" -DICV_TRANSLIT_PATH="$build/translit/cjkv_translit.so.1" \
  -S "$root" >/dev/null
cmake --build "$build" --target references_bench icv_module
python3 "$root/bench/prepare_corpora.py" "$build/corpus" "$build/modules/UTF-8%GB2312.so" \
  "$root/corpus"

pin=()
[ -n "$cpu" ] && command -v taskset >/dev/null && pin=(taskset -c "$cpu")
table=$("${pin[@]}" "$build/bench/references_bench" "$build/corpus" "$@")
echo "$table"
echo
"${pin[@]}" python3 - "$build/corpus" "$table" <<'PY'
import re, sys, time
corpus_dir, table = sys.argv[1], sys.argv[2]
print("| corpus | Python xmlcharrefreplace MB/s | ours MB/s | ours/Python |")
print("|---|--:|--:|--:|")
for name, label in [("unmapped5.txt", "5% chars GB2312 lacks"),
                    ("wiki_txt_raw.txt", "zh_cn.txt as is (0.3% unmapped)")]:
    data = open(corpus_dir + "/" + name, "rb").read()
    best = float("inf")
    for _ in range(15):
        t = time.perf_counter()
        data.decode("utf-8").encode("gb2312", errors="xmlcharrefreplace")
        best = min(best, time.perf_counter() - t)
    py = len(data) / best / 1e6
    ours = float(re.search(r"^\| " + re.escape(label) + r" \| \d+ \| (\d+)", table, re.M).group(1))
    print("| %s | %.0f | %.0f | %.2fx |" % (label, py, ours, ours / py))
PY
