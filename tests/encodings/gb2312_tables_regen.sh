#!/bin/sh
# Re-runs the table generator into a temporary file and compares it with the
# committed tables.  Usage: gb2312_tables_regen.sh <python3> <generator> <committed .cpp>
set -u
python=$1
generator=$2
committed=$3

if ! command -v "$python" >/dev/null 2>&1; then
    echo "gb2312_tables_regen: python3 not found ('$python'); cannot check the generated tables" >&2
    exit 1
fi

tmp=$(mktemp "${TMPDIR:-/tmp}/gb2312_tables.XXXXXX") || exit 1
trap 'rm -f "$tmp"' EXIT

"$python" "$generator" -o "$tmp" || {
    echo "gb2312_tables_regen: the generator failed" >&2
    exit 1
}
if ! diff -u "$committed" "$tmp"; then
    echo "gb2312_tables_regen: $committed differs from the generator's output;" >&2
    echo "regenerate it with: python3 tools/gen_gb2312_tables.py -o src/encodings/gb2312_tables.cpp" >&2
    exit 1
fi
