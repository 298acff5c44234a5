#!/usr/bin/env bash
# Many files converted in place, whole processes side by side in one
# hyperfine run each:
#
#   1. 500 small files (700 characters of UTF-8 Chinese, about 1.9 KB, each):
#      icvconv --in-place (-j 1, and -j 4), recode utf8..gb2312, and the
#      shell loop of iconv -o into a temporary file and mv;
#   2. 40 large files (7.2 MB each): icvconv --in-place -j 1 against -j 4;
#   3. a tree of 1000 files of 2 to 21 KB, 50 to a directory, as find lists
#      them: icvconv --in-place (-j 1, and -j 4) and recode.
#
# Each run starts from a fresh copy of the tree (hyperfine --prepare, which
# also syncs, so that no run pays for the copy's writeback).
#
#   bench/in_place.sh [hyperfine options...]       e.g. -r 30
#
# ICVCONV  the program (default: the release preset's, build/release/cli/icvconv)
# BEFORE   another build of it, timed in the same runs (e.g. one of the last commit)
# WORK     where the trees are made (default: a directory under $TMPDIR or /tmp;
#          the file system under test)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
icvconv=${ICVCONV:-$root/build/release/cli/icvconv}
if [ ! -x "$icvconv" ]; then
  (cd "$root" && cmake --workflow --preset release >&2)
fi
for tool in hyperfine recode iconv python3; do
  command -v "$tool" >/dev/null || { echo "in_place.sh: needs $tool (apt-get install $tool)" >&2; exit 1; }
done

work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/icvconv-in-place.XXXXXX")}
mkdir -p "$work"
trap 'rm -rf "$work/small" "$work/large" "$work/tree" "$work/run"' EXIT

# The corpus's text that GB2312 has, cut into files.
python3 - "$root/corpus/zh_cn.txt" "$work" <<'EOF'
import os, sys
text = open(sys.argv[1], encoding="utf-8").read()
text = text.encode("gb2312", errors="ignore").decode("gb2312")
work = sys.argv[2]
for name, count, chars in [("small", 500, 700), ("large", 40, 2800000)]:
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    for i in range(count):
        start = (i * 997) % max(1, len(text) - 700)
        piece = (text[start:] + text) * (chars // len(text) + 1)
        with open(os.path.join(d, "f%03d.txt" % i), "w", encoding="utf-8") as f:
            f.write(piece[:chars])
for i in range(1000):
    d = os.path.join(work, "tree", "d%02d" % (i // 50))
    os.makedirs(d, exist_ok=True)
    chars = [700, 1500, 3000, 7000][i * 7 % 4]
    start = (i * 997) % (len(text) - chars)
    with open(os.path.join(d, "f%02d.html" % (i % 50)), "w", encoding="utf-8") as f:
        f.write((text + text)[start:start + chars])
EOF

run=$work/run
fresh() { echo "rm -rf $run && cp -r $work/$1 $run && sync"; }
before=${BEFORE:-}
# The other build's commands, if one is given.
before_small=() before_large=()
if [ -n "$before" ]; then
  before_small=(-n "before: icvconv --in-place" "sh -c 'exec $before --in-place -f UTF-8 -t GB2312 $run/*'")
  for j in 1 4; do
    before_large+=(-n "before: icvconv --in-place -j $j"
                   "sh -c 'exec $before --in-place -j $j -f UTF-8 -t GB2312 $run/*'")
  done
fi

echo "== 500 small files: $(du -sh "$work/small" | cut -f1)"
hyperfine -N -w 3 -r 20 "$@" --prepare "sh -c '$(fresh small)'" \
  -n "icvconv --in-place" "sh -c 'exec $icvconv --in-place -f UTF-8 -t GB2312 $run/*'" \
  -n "icvconv --in-place -j 4" "sh -c 'exec $icvconv --in-place -j 4 -f UTF-8 -t GB2312 $run/*'" \
  "${before_small[@]}" \
  -n "recode utf8..gb2312" "sh -c 'exec recode utf8..gb2312 $run/*'" \
  -n "shell loop of iconv -o" \
  "sh -c 'for f in $run/*; do iconv -f UTF-8 -t GB2312 -o \"\$f.tmp\" \"\$f\" && mv \"\$f.tmp\" \"\$f\"; done'"

tree_files="\$(find $run -type f | sort)"
before_tree=()
if [ -n "$before" ]; then
  before_tree=(-n "before: icvconv --in-place" "sh -c 'exec $before --in-place -f UTF-8 -t GB2312 $tree_files'")
fi
echo "== a tree of 1000 files in 20 directories: $(du -sh "$work/tree" | cut -f1)"
hyperfine -N -w 3 -r 20 "$@" --prepare "sh -c '$(fresh tree)'" \
  -n "icvconv --in-place" "sh -c 'exec $icvconv --in-place -f UTF-8 -t GB2312 $tree_files'" \
  -n "icvconv --in-place -j 4" "sh -c 'exec $icvconv --in-place -j 4 -f UTF-8 -t GB2312 $tree_files'" \
  "${before_tree[@]}" \
  -n "recode utf8..gb2312" "sh -c 'exec recode utf8..gb2312 $tree_files'"

echo "== 40 large files: $(du -sh "$work/large" | cut -f1), $(nproc) CPUs"
hyperfine -N -w 1 -r 10 "$@" --prepare "sh -c '$(fresh large)'" \
  -n "icvconv --in-place -j 1" "sh -c 'exec $icvconv --in-place -j 1 -f UTF-8 -t GB2312 $run/*'" \
  -n "icvconv --in-place -j 4" "sh -c 'exec $icvconv --in-place -j 4 -f UTF-8 -t GB2312 $run/*'" \
  "${before_large[@]}" \
  -n "recode utf8..gb2312" "sh -c 'exec recode utf8..gb2312 $run/*'"
