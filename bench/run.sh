#!/usr/bin/env bash
# Prepares the corpora, builds the benchmark with the bench preset and runs it.
#
#   bench/run.sh [icv_bench options...]     e.g. --rounds 41 --ms 10
#
# Then GB2312 -> UTF-8 with the reverse module against the same peers, on
# the corpora converted to GB2312 (the same options, except --only), measures
# what opening a converter costs (icv_open_bench), compares the command-line
# converter's start-up with iconv(1)'s (startup.sh) and both on a 100 MB file.
#
# BUILD_DIR   build tree (default: the bench preset's, build/bench)
# BENCH_CPU   CPU to pin the benchmark to (default 2; empty: no pinning)
# ICV_KERNEL  the fast path's kernel the module uses (scalar, sse2, ssse3,
#             avx2; default: the best this CPU runs), see docs/performance.md
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
cpu=${BENCH_CPU-2}

# Debian's Chinese manual pages and fortunes are the mixed real text.
missing=()
for pkg in manpages-zh fortunes-zh; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake --preset bench -B "$build" -DICV_TRANSLIT_PATH="$build/translit/cjkv_translit.so.1" \
  -S "$root" >/dev/null
cmake --build "$build"

module="$build/modules/UTF-8%GB2312.so"
python3 "$root/bench/prepare_corpora.py" "$build/corpus" "$module" "$root/corpus"

pin=()
[ -n "$cpu" ] && command -v taskset >/dev/null && pin=(taskset -c "$cpu")
echo
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; $("${CXX:-c++}" --version | head -1)"
"${pin[@]}" "$build/bench/icv_bench" "$build/corpus" --module "$module" "$@"

# GB2312 -> UTF-8 with the reverse module, on the same corpora in GB2312.
python3 "$root/bench/prepare_gb2312_corpora.py" "$build/corpus"
echo
"${pin[@]}" "$build/bench/gb2312_decode_bench" "$build/corpus" --module "$build/modules/GB2312%UTF-8.so" "$@"

# Opening converters: one-shot conversions of short strings and open + close,
# with the transliteration library installed (and held by nothing else) and
# absent.
echo
"${pin[@]}" "$build/bench/icv_open_bench"

# The command-line converter's start-up against iconv(1) on a small file.
echo
"${pin[@]}" "$root/bench/startup.sh" "$build"

# The command-line converters on a 100 MB file: wall time and peak RSS, best
# of three alternating runs each, output to /dev/null (after a check that
# both write the same bytes).
cli="$build/cli/icvconv"
big="$build/corpus/cli_100mb.txt"
if [ -x "$cli" ] && [ -x /usr/bin/time ]; then
  if ! cmp -s <("$cli" -f UTF-8 -t GB2312 "$big") <(iconv -f UTF-8 -t GB2312 "$big"); then
    echo "icvconv and iconv(1) differ on $big" >&2
    exit 1
  fi
  echo
  echo "100 MB file ($(stat -c %s "$big") bytes of mixed real text), UTF-8 -> GB2312, best of 3:"
  echo
  echo "| command | wall s | user s | sys s | peak RSS KB |"
  echo "|---|--:|--:|--:|--:|"
  declare -A best
  for _ in 1 2 3; do
    for cmd in "$cli" iconv; do
      line=$(/usr/bin/time -f "%e %U %S %M" "${pin[@]}" "$cmd" -f UTF-8 -t GB2312 "$big" 2>&1 >/dev/null)
      prev=${best[$cmd]:-}
      if [ -z "$prev" ] || awk -v a="${line%% *}" -v b="${prev%% *}" 'BEGIN{exit !(a<b)}'; then
        best[$cmd]=$line
      fi
    done
  done
  for cmd in "$cli" iconv; do
    read -r wall user sys rss <<<"${best[$cmd]}"
    name=$cmd
    [ "$cmd" = "$cli" ] && name="icvconv"
    echo "| $name -f UTF-8 -t GB2312 | $wall | $user | $sys | $rss |"
  done
else
  echo
  echo "(icvconv not built: no command-line comparison)"
fi
