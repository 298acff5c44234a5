#!/bin/sh
# icvconv given a module directory whose module file was cut short (a copy
# or an install that stopped) says so and exits 1, whether the directory
# comes from --module-path or from ICV_MODULE_PATH; it is not killed by the
# loader touching what the file lacks.
#   truncated_module_cli_test.sh ICVCONV MODULE_FILE
set -eu
icvconv=$1
module=$2
tmp=$(mktemp -d /tmp/icv-truncated-module-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

for size in 1000 4096 30000 100000; do
    dir="$tmp/$size"
    mkdir "$dir"
    head -c "$size" "$module" >"$dir/UTF-8%GB2312.so"
    for how in option environment; do
        status=0
        if [ "$how" = option ]; then
            printf 'a' | "$icvconv" --module-path="$dir" -f UTF-8 -t GB2312 \
                >"$tmp/out" 2>"$tmp/err" || status=$?
        else
            printf 'a' | ICV_MODULE_PATH="$dir" "$icvconv" -f UTF-8 -t GB2312 \
                >"$tmp/out" 2>"$tmp/err" || status=$?
        fi
        [ "$status" -eq 1 ] || { cat "$tmp/err"; fail "$size bytes ($how): exit status $status, not 1"; }
        grep -q "is not a complete module" "$tmp/err" ||
            { cat "$tmp/err"; fail "$size bytes ($how): no word of the module being incomplete"; }
        [ ! -s "$tmp/out" ] || fail "$size bytes ($how): output written"
    done
done
echo "icvconv refuses the module cut at 1000, 4096, 30000 and 100000 bytes: $(head -n 1 "$tmp/err")"
