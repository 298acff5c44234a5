#!/bin/sh
# The framework library exports its icvf_ API and nothing else: in
# particular no name of the C library's iconv (iconv_open, iconv, ...).
set -eu
lib=$1
names=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//')
[ -n "$names" ] || { echo "no exported names in $lib"; exit 1; }
bad=$(printf '%s\n' "$names" | grep -v -e '^icvf_' -e '^ICVF_1\.0$' || true)
if [ -n "$bad" ]; then
    echo "exported besides icvf_*:"
    printf '%s\n' "$bad"
    exit 1
fi
for want in icvf_open icvf_open_flags icvf_open_with icvf_convert icvf_control \
            icvf_close icvf_convert_string icvf_error; do
    printf '%s\n' "$names" | grep -qx "$want" || { echo "missing: $want"; exit 1; }
done
echo "exports: $(printf '%s\n' "$names" | grep -c '^icvf_') icvf_ names, nothing else"
