#!/usr/bin/env bash
# icvconv --simplify against OpenCC's opencc -c t2s.json on the same file of
# real traditional Chinese, as whole processes (hyperfine -N, all commands in
# one run), and the simplification stage alone in MB/s.
#
#   bench/simplify.sh [FILE]
#
# FILE defaults to the zh_TW manual pages of manpages-zh, decompressed and
# joined (5.7 MB).  BUILD_DIR: build tree (default: the bench preset's).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}

for cmd in hyperfine opencc python3; do
  command -v "$cmd" >/dev/null || { echo "simplify.sh needs $cmd" >&2; exit 1; }
done

cmake --preset bench -B "$build" -DICV_TRANSLIT_PATH="$build/translit/cjkv_translit.so.1" \
  -S "$root" >/dev/null
cmake --build "$build"

file=${1:-$build/corpus/zh_tw_man.txt}
if [ $# -eq 0 ]; then
  mkdir -p "$build/corpus"
  python3 - "$file" <<'PY'
import gzip, pathlib, sys
pages = sorted(p for p in pathlib.Path("/usr/share/man/zh_TW").rglob("*.gz") if not p.is_symlink())
pathlib.Path(sys.argv[1]).write_bytes(b"".join(gzip.decompress(p.read_bytes()) for p in pages))
PY
fi
bytes=$(stat -c %s "$file")
cli="$build/cli/icvconv"

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
echo "file: $file, $bytes bytes"
echo
"$build/bench/simplify_bench" "$file"
echo
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 3 --min-runs 10 --export-json "$json" \
  "$cli -s --simplify --unconvertible=replace -f UTF-8 -t GB2312 $file" \
  "opencc -c t2s.json -i $file" \
  "$cli -s --unconvertible=replace -f UTF-8 -t GB2312 $file"
echo
python3 - "$json" "$bytes" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
print("| command | mean ms | MB/s |")
print("|---|--:|--:|")
for r in runs:
    print(f"| {r['command']} | {r['mean'] * 1e3:.1f} | {size / r['mean'] / 1e6:.1f} |")
print()
print(f"icvconv --simplify is {runs[1]['mean'] / runs[0]['mean']:.1f} times as fast as opencc")
PY
