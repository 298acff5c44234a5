#!/bin/sh
# differential_test.sh DRIVER GCONV_DIR TRANSLIT_LIBRARY [FILTER [GB2312_NAME]]
# Runs the call-by-call driver once through glibc's own steps (no
# GCONV_PATH) and once through ours (GCONV_PATH=GCONV_DIR), on the same
# inputs; the outputs must be the same but for the line that says whose
# steps converted.  GB2312_NAME: the name that GCONV_DIR gives our GB2312
# input (a chain configuration's own).
set -u
driver=$1 dir=$2 lib=$3 filter=${4-} name=${5-}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
env -u GCONV_PATH "$driver" gen "$lib" > "$tmp/scenarios" || { echo "cannot make the inputs"; exit 1; }
env -u GCONV_PATH "$driver" run "$lib" "$tmp/scenarios" "$filter" > "$tmp/glibc" || { echo "driver failed without GCONV_PATH"; exit 1; }
GCONV_PATH=$dir ICV_TEST_GB2312_NAME=$name "$driver" run "$lib" "$tmp/scenarios" "$filter" > "$tmp/ours" || { echo "driver failed with GCONV_PATH"; exit 1; }
head -n 1 "$tmp/glibc" | grep -qx 'steps: glibc' || { echo "without GCONV_PATH: $(head -n 1 "$tmp/glibc")"; exit 1; }
head -n 1 "$tmp/ours" | grep -qx 'steps: ours' || { echo "with GCONV_PATH=$dir: $(head -n 1 "$tmp/ours"), not ours"; exit 1; }
calls=$(grep -c '^in=' "$tmp/ours")
[ "$calls" -gt 0 ] || { echo "the driver made no calls"; exit 1; }
if [ "$(tail -n +2 "$tmp/glibc" | cksum)" != "$(tail -n +2 "$tmp/ours" | cksum)" ]; then
    echo "through our steps iconv(3) answered differently; the first scenarios that differ:"
    awk 'NR==FNR { a[FNR]=$0; next }
         /^##/ { h=$0 }
         FNR > 1 && a[FNR] != $0 { print h; print "  glibc: " substr(a[FNR], 1, 240); print "  ours:  " substr($0, 1, 240); if (++n == 8) exit }' \
        "$tmp/glibc" "$tmp/ours"
    exit 1
fi
echo "$calls calls, the same through both"
