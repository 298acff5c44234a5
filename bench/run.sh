#!/usr/bin/env bash
# Prepares the corpora, builds the benchmark with the bench preset and runs it.
#
#   bench/run.sh [icv_bench options...]     e.g. --rounds 31 --ms 50
#
# BUILD_DIR   build tree (default: the bench preset's, build/bench)
# BENCH_CPU   CPU to pin the benchmark to (default 2; empty: no pinning)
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
python3 "$root/bench/prepare_corpora.py" "$build/corpus" "$module" "$root/../shared/corpus"

pin=()
[ -n "$cpu" ] && command -v taskset >/dev/null && pin=(taskset -c "$cpu")
echo
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; $("${CXX:-c++}" --version | head -1)"
"${pin[@]}" "$build/bench/icv_bench" "$build/corpus" --module "$module" "$@"
