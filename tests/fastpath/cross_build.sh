#!/bin/sh
# Builds the module's sources with a cross compiler into a shared object
# linked as the module is (every symbol resolved, the module's exports only),
# for a CPU that has none of the x86 kernels.  Exit 77 (skipped) when the
# cross compiler is not installed.
#
#   cross_build.sh <compiler> <src dir> <out dir> <version script> <source>...
set -eu
cxx=$1 src=$2 out=$3 map=$4
shift 4
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "$cxx is not installed (Debian: g++-aarch64-linux-gnu)"
  exit 77
fi
mkdir -p "$out"
pids=""
objs=""
n=0
for s in "$@"; do
  n=$((n + 1))
  obj="$out/$n.o"
  objs="$objs $obj"
  "$cxx" -std=c++20 -O1 -fPIC -fno-exceptions -fno-rtti -fvisibility=hidden -Wall -Wextra -Werror \
    -DICV_TRANSLIT_PATH='"/nonexistent/cjkv_translit.so.1"' -I"$src" -c "$s" -o "$obj" &
  pids="$pids $!"
done
for p in $pids; do
  wait "$p"
done
# shellcheck disable=SC2086
"$cxx" -shared -o "$out/UTF-8%GB2312.so" $objs -Wl,--version-script="$map" -Wl,--no-undefined -ldl
echo "built $out/UTF-8%GB2312.so from $# sources with $cxx"
