#!/usr/bin/env bash
# Whole-process start-up: icvconv as installed against iconv(1), both on
# examples/sample.txt, output to /dev/null.  hyperfine runs one command's
# runs back to back, so the comparison is made of batches whose order is
# reversed every other batch; the table gives the median of the batches'
# medians, with their quartiles.
#
#   bench/startup.sh <build dir> [batches]      (default 12 batches of 40 runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
batches=${2:-12}
if ! command -v hyperfine >/dev/null; then
  echo "(hyperfine not installed: no start-up comparison)"
  exit 0
fi

# An install of this build: icvconv with the framework compiled in, the
# module in the prefix's module directory, the library at ICV_TRANSLIT_PATH.
# (cmake warns that the library goes to ICV_TRANSLIT_PATH, outside the
# prefix: that is where the converters look for it.)
prefix="$build/startup-prefix"
cmake --install "$build" --prefix "$prefix" >"$build/startup-install.log" 2>&1 ||
  { cat "$build/startup-install.log"; exit 1; }
sample="$root/examples/sample.txt"
ours="$prefix/bin/icvconv -f UTF-8 -t GB2312 $sample"
theirs="iconv -f UTF-8 -t GB2312 $sample"
cmp -s <($ours) <($theirs) || { echo "icvconv and iconv(1) differ on $sample" >&2; exit 1; }

runs="$build/startup-runs"
rm -rf "$runs" && mkdir -p "$runs"
for ((i = 0; i < batches; i++)); do
  order=("$ours" "$theirs")
  ((i % 2)) && order=("$theirs" "$ours")
  hyperfine -N --warmup 10 -r 40 --export-json "$runs/$i.json" "${order[@]}" >/dev/null 2>&1
done

echo "Start-up on $(basename "$sample") ($(stat -c %s "$sample") bytes), $batches batches of 40 runs:"
echo
python3 - "$runs" "$ours" "$theirs" <<'PY'
import json, pathlib, statistics, sys
runs, ours, theirs = sys.argv[1:]
medians = {}
for f in pathlib.Path(runs).glob("*.json"):
    for r in json.loads(f.read_text())["results"]:
        medians.setdefault(r["command"], []).append(r["median"] * 1e3)
print("| command | ms, median of batch medians | p25-p75 |")
print("|---|--:|--:|")
for name, cmd in (("icvconv -f UTF-8 -t GB2312 (installed)", ours), ("iconv -f UTF-8 -t GB2312", theirs)):
    v = sorted(medians[cmd])
    print(f"| {name} | {statistics.median(v):.3f} | {v[len(v) // 4]:.3f}-{v[3 * len(v) // 4]:.3f} |")
PY
