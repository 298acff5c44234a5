#!/usr/bin/env bash
# The gconv steps through glibc's iconv(3), side by side with glibc's own
# steps in one run, on every corpus of the benchmark:
#   UTF-8 -> GB2312  ours against glibc's UTF-8 -> UCS-4LE (the same two
#                    steps with glibc's cheapest second one: the floor) and
#                    glibc's own UTF-8 -> GB2312
#   GB2312 -> UTF-8  ours against glibc's own
# then our step from INTERNAL alone, each kernel this CPU runs on the
# INTERNAL form of each corpus (gconv_kernel_bench), and iconv(1) on a 50 MB
# file in both directions, ours against glibc's: the same bytes, and the
# time.
#
#   bench/gconv.sh        (BUILD_DIR: build tree, default build/bench)
#
# Needs the corpora of bench/run.sh (it makes them if they are missing).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
cpu=${BENCH_CPU-2}
pin=()
[ -n "$cpu" ] && command -v taskset >/dev/null && pin=(taskset -c "$cpu")

if [ ! -x "$build/bench/gconv_bench" ] || [ ! -x "$build/bench/gconv_kernel_bench" ]; then
  cmake --preset bench -B "$build" -DICV_TRANSLIT_PATH="$build/translit/cjkv_translit.so.1" \
    -S "$root" >/dev/null
  cmake --build "$build" --target gconv_bench gconv_kernel_bench icv_gconv cjkv_translit icv_module
fi
corpus=$build/corpus
if [ ! -f "$corpus/poems.txt" ]; then
  python3 "$root/bench/prepare_corpora.py" "$corpus" "$build/modules/UTF-8%GB2312.so" "$root/corpus"
fi
[ -f "$corpus/poems.gb2312" ] || python3 "$root/bench/prepare_gb2312_corpora.py" "$corpus"
gconv_dir=$build/gconv-path
bench=$build/bench/gconv_bench

names=()
for f in "$corpus"/*.txt; do
  n=$(basename "$f" .txt)
  case $n in cli_100mb | short_strings) continue ;; esac
  names+=("$n")
done
utf8_files=() gb_files=()
for n in "${names[@]}"; do
  utf8_files+=("$corpus/$n.txt")
  [ -f "$corpus/$n.gb2312" ] && gb_files+=("$corpus/$n.gb2312")
done

run() { # glibc|ours FROM TO FILES...
  local who=$1; shift
  if [ "$who" = ours ]; then
    GCONV_PATH=$gconv_dir "${pin[@]}" "$bench" "$@"
  else
    env -u GCONV_PATH "${pin[@]}" "$bench" "$@"
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run glibc UTF-8 UCS-4LE "${utf8_files[@]}" > "$tmp/floor"
# //IGNORE, as iconv -c: the corpora with characters GB2312 lacks are
# converted whole instead of call by call from one such character to the next.
run glibc UTF-8 GB2312//IGNORE "${utf8_files[@]}" > "$tmp/glibc_gb"
run ours UTF-8 GB2312//IGNORE "${utf8_files[@]}" > "$tmp/ours_gb"
run glibc GB2312 UTF-8 "${gb_files[@]}" > "$tmp/glibc_dec"
run ours GB2312 UTF-8 "${gb_files[@]}" > "$tmp/ours_dec"

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'); iconv(3), 64 KiB output buffer, MB/s of input"
echo
echo "UTF-8 -> GB2312//IGNORE (targets: ours >= 0.9 x the floor, >= 1.4 x glibc's):"
echo
echo "| corpus | bytes | floor: glibc UTF-8 -> UCS-4LE | glibc -> GB2312 | ours | ours / floor | ours / glibc |"
echo "|---|--:|--:|--:|--:|--:|--:|"
paste "$tmp/floor" "$tmp/glibc_gb" "$tmp/ours_gb" | awk '{
  printf "| %s | %d | %.0f | %.0f | %.0f | %.2f%s | %.2f%s |\n", $1, $2, $3, $7, $11,
    $11 / $3, ($11 / $3 >= 0.9 ? "" : " (below)"), $11 / $7, ($11 / $7 >= 1.4 ? "" : " (below)") }'
echo
echo "GB2312 -> UTF-8 (target: ours >= 3 x glibc's):"
echo
echo "| corpus | bytes | glibc | ours | ours / glibc |"
echo "|---|--:|--:|--:|--:|"
paste "$tmp/glibc_dec" "$tmp/ours_dec" | awk '{
  printf "| %s | %d | %.0f | %.0f | %.2f%s |\n", $1, $2, $3, $7, $7 / $3, ($7 / $3 >= 3 ? "" : " (below)") }'

# The step from INTERNAL alone: what of "ours" above is our own work.
echo
echo "INTERNAL -> GB2312//IGNORE, the step's kernels alone (ns per unit; us per corpus):"
echo
"${pin[@]}" "$build/bench/gconv_kernel_bench" "${utf8_files[@]}" > "$tmp/kernels"
kernels=$(awk '{print $3}' "$tmp/kernels" | awk '!seen[$0]++' | tr '\n' ' ')
printf '| corpus | units |'; for k in $kernels; do printf ' %s |' "$k"; done; echo
printf '|---|--:|'; for k in $kernels; do printf -- '--:|'; done; echo
awk -v n="$(echo $kernels | wc -w)" '{
  row = row sprintf(" %.3f; %.2f |", $4, $5); if (++i % n == 0) { printf "| %s | %d |%s\n", $1, $2, row; row = "" } }' \
  "$tmp/kernels"

# iconv(1) on a 50 MB file of mixed real text, both directions.
big=$tmp/50mb.txt
head -c $((50 << 20)) "$corpus/cli_100mb.txt" > "$big.cut"
# Cut at a line end, so that no character is cut in two.
head -n -1 "$big.cut" > "$big"
rm -f "$big.cut"
echo
echo "iconv(1), $(stat -c %s "$big") bytes:"
echo
echo "| direction | glibc s | ours s | same bytes |"
echo "|---|--:|--:|---|"
time_of() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
env -u GCONV_PATH iconv -f UTF-8 -t GB2312 "$big" > "$tmp/glibc.gb"
GCONV_PATH=$gconv_dir iconv -f UTF-8 -t GB2312 "$big" > "$tmp/ours.gb"
env -u GCONV_PATH iconv -f GB2312 -t UTF-8 "$tmp/glibc.gb" > "$tmp/glibc.back"
GCONV_PATH=$gconv_dir iconv -f GB2312 -t UTF-8 "$tmp/glibc.gb" > "$tmp/ours.back"
same_enc=$(cmp -s "$tmp/glibc.gb" "$tmp/ours.gb" && echo yes || echo NO)
same_dec=$(cmp -s "$tmp/glibc.back" "$tmp/ours.back" && echo yes || echo NO)
g=$(time_of env -u GCONV_PATH "${pin[@]}" iconv -f UTF-8 -t GB2312 "$big")
o=$(time_of env GCONV_PATH="$gconv_dir" "${pin[@]}" iconv -f UTF-8 -t GB2312 "$big")
echo "| UTF-8 -> GB2312 | $g | $o | $same_enc |"
g=$(time_of env -u GCONV_PATH "${pin[@]}" iconv -f GB2312 -t UTF-8 "$tmp/glibc.gb")
o=$(time_of env GCONV_PATH="$gconv_dir" "${pin[@]}" iconv -f GB2312 -t UTF-8 "$tmp/glibc.gb")
echo "| GB2312 -> UTF-8 | $g | $o | $same_dec |"
[ "$same_enc" = yes ] && [ "$same_dec" = yes ]
