#!/bin/sh
# install_test.sh BUILD_DIR
# Installs the build into a fresh prefix: the installed gconv directory
# works as GCONV_PATH as it is, and so does a directory whose
# gconv-modules.d/ holds only the installed icv-gb2312.conf (what the
# system-wide opt-in copies into the system's directory).
set -u
build=$1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" > "$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
dir=$(find "$tmp/prefix" -type d -path '*/icv/gconv' | head -n 1)
[ -n "$dir" ] && [ -f "$dir/gconv-modules" ] && [ -f "$dir/ICV-EUC-CN.so" ] && [ -f "$dir/icv-gb2312.conf" ] ||
  { echo "no gconv directory with module, gconv-modules and icv-gb2312.conf under $tmp/prefix"; find "$tmp/prefix"; exit 1; }
mkdir -p "$tmp/system/gconv-modules.d"
cp "$dir/icv-gb2312.conf" "$tmp/system/gconv-modules.d/"
status=0
for path in "$dir" "$tmp/system"; do
    # The installed module, not the build tree's: the build tree's is gone
    # from this process's view once its directory is not on GCONV_PATH.
    got=$(printf '\344\270\255' | GCONV_PATH=$path LD_DEBUG=files iconv -f UTF-8 -t GB2312 2>"$tmp/debug" | od -An -tx1 | tr -d ' \n')
    grep -q "file=$dir/ICV-EUC-CN.so" "$tmp/debug" || { echo "GCONV_PATH=$path: the installed module was not loaded"; status=1; }
    [ "$got" = d6d0 ] || { echo "GCONV_PATH=$path: UTF-8 -> GB2312 gave '$got'"; status=1; }
    got=$(printf '\326\320' | GCONV_PATH=$path iconv -f GB2312 -t UTF-8 | od -An -tx1 | tr -d ' \n')
    [ "$got" = e4b8ad ] || { echo "GCONV_PATH=$path: GB2312 -> UTF-8 gave '$got'"; status=1; }
done
[ $status = 0 ] && echo "installed module works through $dir and through its .conf"
exit $status
