#!/bin/sh
# runpath_check.sh against programs linked with known RUNPATHs: it must
# reject each bad one and accept each good one.
#   runpath_check_test.sh CHECKER CC
set -u
checker=$1
cc=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/runpath-check-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
printf 'int main(void) { return 0; }\n' >"$tmp/main.c"
failures=0
n=0
# verdict|tag (new: DT_RUNPATH, old: DT_RPATH)|path
while IFS='|' read -r verdict tag runpath; do
    n=$((n + 1))
    dir="$tmp/case$n"
    mkdir -p "$dir"
    dtags=--enable-new-dtags
    [ "$tag" = old ] && dtags=--disable-new-dtags
    "$cc" -o "$dir/prog" "$tmp/main.c" "-Wl,-rpath,$runpath" "-Wl,$dtags" ||
        { echo "FAIL: cannot link with RUNPATH '$runpath'"; exit 1; }
    if sh "$checker" "$dir" >"$dir/log" 2>&1; then got=accepted; else got=rejected; fi
    if [ "$got" = "$verdict" ]; then
        echo "ok: $tag '$runpath' $got"
    else
        echo "FAIL: $tag '$runpath' $got, expected $verdict"; cat "$dir/log"
        failures=$((failures + 1))
    fi
done <<'CASES'
rejected|new|/usr/lib:
rejected|new|:/usr/lib
rejected|new|/usr/lib::/opt/lib
rejected|new|lib
rejected|new|./lib
rejected|new|../lib
rejected|new|$ORIGINAL/lib
rejected|old|/usr/lib:
rejected|old|lib
accepted|new|/usr/lib
accepted|new|/usr/lib:/opt/lib
accepted|new|$ORIGIN/../lib
accepted|new|$ORIGIN
accepted|old|/usr/lib
CASES
[ "$failures" -eq 0 ]
